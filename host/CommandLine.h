// zelp's command line: global options and the commands (their help texts: HelpText).
//
//   zelp [--home DIR] [--plugin PATH] [--porcelain] [-q|-v] COMMAND [ARGUMENTS]
//   zelp --help | zelp help [COMMAND] | zelp COMMAND --help
//
// Global options come before the command (also as --home=DIR, --plugin=PATH); --porcelain, -q and
// -v choose how the plug-in's events are printed (EventPrinter::Configure). "--" ends the
// options of a command and lets a name (a game, an ID, a menu entry) begin with "-". Execute()
// runs the command and returns its exit status; a bad command line throws ZelpError with the
// usage status, other failures ZelpError with status 1. Main thread only.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> arguments);
    int Execute(std::ostream& out, std::ostream& err);

private:
    int RunGame(std::vector<std::string> words, std::ostream& out, std::ostream& err);
    int RunRun(const std::vector<std::string>& words, std::ostream& err);
    int RunFetch(const std::vector<std::string>& words, std::ostream& err);
    int RunGames(const std::vector<std::string>& words, std::ostream& err);
    int RunOutbox(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
    int RunDialup(const std::vector<std::string>& words, std::ostream& out);
    int RunModem(const std::vector<std::string>& words, std::ostream& out);
    std::string Home() const;

    std::vector<std::string> m_arguments;
    std::optional<std::string> m_home;
    std::optional<std::string> m_plugin;
};
