// `zelp run`: one session of the plug-in (PluginSession) for a given time or until stopped.
//
// After the session has started it reads commands from the standard input (InputReader), asks
// for an immediate check of all games with Options::check, and hands every message waiting in
// the outbox to the plug-in (oldest first; one for a game that no longer exists stays there,
// with a warning). Then it handles messages for the given time, or until SIGINT, SIGTERM or the
// command `quit`; the plug-in's worker checks the games on their own schedule meanwhile. The end
// of the standard input ends the reading of commands, not the run.
//
// Commands, one per line (words split by CommandWords):
//   check                 Check: an immediate check of every game
//   send GAME --id ID [--turn T] (--body TEXT | --body-file FILE)
//                         stores the message in the outbox and hands it over with Send
//   cancel                Cancel: stops every send on its way; the messages stay queued
//   quit                  ends the run
//   help                  prints the commands
// Empty lines and lines that begin with "#" are skipped. A bad command prints one line
// "zelp: ..." on standard error and the run goes on.
//
// Run() returns 0, or 1 when a game's settings could not be written back or waiting failed.
// Errors before the plug-in runs throw ZelpError. Main thread only; one run per process.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

class PluginSession;

class RunCommand {
public:
    struct Options {
        std::optional<double> seconds;   // nothing: until SIGINT, SIGTERM or quit
        bool check = false;
    };

    // What `help` prints, one command per line.
    static const char CommandsHelp[];

    RunCommand(const std::string& homePath, std::string pluginPath, Options options, FILE* out,
               std::ostream& err);
    int Run();

private:
    void HandOverOutbox(PluginSession& session);
    // Carries out one line; throws ZelpError for a bad one.
    void Execute(PluginSession& session, const std::string& line);

    std::string m_homePath;
    std::string m_pluginPath;
    Options m_options;
    FILE* m_out;
    std::ostream& m_err;
};
