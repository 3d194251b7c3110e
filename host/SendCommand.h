// `zelp send`: hands one message to the plug-in and keeps it running until the message is
// delivered, has failed, or the time limit passes.
//
// In order: refuses an unknown game (before the plug-in is loaded) and a mail game that lacks what
// sending needs (GameReadiness), stores the message in the outbox (refusing an ID that waits
// there already, unless --replace), starts a session (PluginSession), hands the
// message over with Send, and pumps messages until the plug-in reports it sent (a "sent" line
// with its game and ID), reports a state with StateError, or drops it as a game it does not know,
// or until the time limit, SIGINT or SIGTERM. Then the session ends as a run does (settings
// written back, plug-in stopped) and unloaded.
//
// Run() returns 0 when the message was delivered (and so left the outbox). Every other end
// throws ZelpError with one line that says why and that the message waits in the outbox, where
// the next `zelp run` hands it over again; a failure reported by any transfer of the plug-in
// while the message is on its way counts, since the plug-in reports one state for all.
// With `queued` (zelp outbox retry ID) the message is the one waiting in the outbox under the ID
// of the arguments, sent as it is.
// Main thread only; one per process.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "host/SendArguments.h"

class SendCommand {
public:
    SendCommand(std::string homePath, std::string pluginPath, SendArguments::Parsed arguments, FILE* out,
                std::ostream& err, bool queued = false);
    int Run();

private:
    std::string m_homePath;
    std::string m_pluginPath;
    SendArguments::Parsed m_arguments;
    FILE* m_out;
    std::ostream& m_err;
    bool m_queued;
};
