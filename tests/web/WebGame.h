// The plug-in, loaded through its exports with a test host window, serving web games: the
// connection settings are written to the registry as a host writes them (values "Param" and
// "P1" to "P4" below "SK") and loaded by OnLoadEx. The connection is a permanent one, so the
// dial-up thread grants the network at once.
//
// Lives on the test's thread, which owns the host window; the plug-in is stopped when it goes.
#pragma once

#include <map>
#include <string>

#include "platform/WinTypes.h"
#include "tests/plugin/TestHost.h"

// How the written settings route the web transport (Param bits 4 and 8, P3 and P4).
struct WebGameProxy {
    bool use = false;
    bool authorise = false;
    std::string user = "player";
    std::string password = "secret";
};

class WebGame {
public:
    using Proxy = WebGameProxy;

    explicit WebGame(const Proxy& proxy = {});
    ~WebGame();
    WebGame(const WebGame&) = delete;
    WebGame& operator=(const WebGame&) = delete;

    // Restores `game` as a web game (TRNMode 0) with these settings over the defaults
    // (Days 0, Every 0).
    void Restore(const std::string& game, const std::map<std::string, std::string>& settings);
    void Send(const std::string& game, const std::string& id, const std::string& turn, const std::string& body);

    TestHost host;

private:
    HKEY m_key = nullptr;
};
