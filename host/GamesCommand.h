// `zelp games`: the new-games list of the game servers, and joining one of its games.
//
// Starts a session of the plug-in (PluginSession) as `zelp run` does, calls BeginAccessNGL with
// the host window and prints every entry the plug-in delivers at once, as "game INDEX TEXT"
// (HostWindow). The servers come from the plug-in's network settings (`zelp net set servers=...
// servers-port=...`), and from the answers to its broadcast.
//
// Without a join it lists for Options::seconds, then calls EndAccessNGL, ends the session and
// returns 0. With Options::join, as soon as an entry of that game arrives (the game is the entry's
// text up to its first "?") it calls LoginToSuspendedGame with the entry's index, the player and
// the password, prints "joined HOST:PORT" and returns 0; a join the server did not welcome, or a
// game that was not announced within the seconds, is one line "zelp: ..." on standard error and
// status 1. SIGINT and SIGTERM end the listing early (status 0 without a join, 1 with one).
//
// Errors before the plug-in runs throw ZelpError. Main thread only.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

class GamesCommand {
public:
    struct Options {
        double seconds = 10;
        std::optional<std::string> join;
        std::string player;
        std::string password;
    };

    GamesCommand(const std::string& homePath, std::string pluginPath, Options options, FILE* out, std::ostream& err);
    int Run();

private:
    std::string m_homePath;
    std::string m_pluginPath;
    Options m_options;
    FILE* m_out;
    std::ostream& m_err;
};
