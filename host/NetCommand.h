// `zelp net show` and `zelp net set KEY=VALUE...`: the plug-in's connection settings, kept in the
// registry below the host's key (HKEY_CURRENT_USER\Software\Zelp\Transport\SK, stored under
// HOME/registry), as the plug-in reads them at its next start.
//
//   connection=lan|dialup    Connection: 1 (always on line) or 0 (through a dial-up entry)
//   dial-entry=NAME          RASEntryName
//   auto-dial=0|1            Param bit 1: dial when a transfer needs the network
//   hang-up=0|1              Param bit 2: hang up a line the plug-in dialled once unused
//   use-proxy=0|1            Param bit 4: web transfers go through the proxy
//   proxy-auth=0|1           Param bit 8: send the proxy credentials (Basic)
//   proxy=HOST:PORT          P1 and P2
//   proxy-user=USER          P3
//   proxy-password=PASSWORD  P4 (stored as plain text, as the plug-in reads it)
//   servers-port=N           ServersPort
//   servers=ADDR,ADDR,...    ServersCnt and Srv.1, Srv.2, ... (empty: no servers)
//
// A running host writes its own copy back when it ends, so change these between runs. A bad key
// or value throws a usage ZelpError before anything is written. Main thread only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class NetCommand {
public:
    NetCommand(const std::string& home, std::ostream& out);
    int Show();
    int Set(const std::vector<std::string>& assignments);

private:
    std::string m_home;
    std::ostream& m_out;
};
