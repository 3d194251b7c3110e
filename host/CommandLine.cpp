#include "host/CommandLine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/GameCommand.h"
#include "host/PluginLoader.h"
#include "host/ReportTurn.h"
#include "host/RunCommand.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"

namespace {

const char MainHelp[] =
    "Usage: zelp [--home DIR] [--plugin PATH] COMMAND [ARGUMENTS]\n"
    "\n"
    "The reference host of the Postrider transport plug-in: keeps the settings of your games,\n"
    "loads the plug-in, and prints what it reports, one line per notification.\n"
    "\n"
    "Commands:\n"
    "  game set NAME KEY=VALUE...   store settings of a game (creates the game)\n"
    "  game show NAME               print a game's settings, one KEY=VALUE per line\n"
    "  game remove NAME             forget a game\n"
    "  game list                    print the names of all games\n"
    "  run [--for SECONDS] [--check]\n"
    "                               load the plug-in and serve it for a while\n"
    "  help [COMMAND]               print this text, or the help of a command\n"
    "\n"
    "Options:\n"
    "  --home DIR      where zelp keeps its state; default $ZELP_HOME, else ~/.zelp\n"
    "  --plugin PATH   the plug-in to load; default $ZELP_PLUGIN, else libPostrider.so beside\n"
    "                  the zelp executable\n"
    "  -h, --help      print this text; `zelp COMMAND --help` describes one command\n"
    "\n"
    "The home holds games/ (one settings file per game), turns/ (the last report turn accepted\n"
    "per game), registry/ (the plug-in's registry), and reports/ and letters/ (the default\n"
    "folders for every game's reports and letters). `zelp run --help` tells how zelp answers\n"
    "the plug-in's questions, and how it reads the turn number of a report.\n"
    "\n"
    "Errors are printed on standard error as one line starting with \"zelp: \"; the exit status\n"
    "is 0 on success, 1 on a failure and 2 for a bad command line.\n";

const char GameHelp[] =
    "Usage: zelp [--home DIR] game set NAME KEY=VALUE...\n"
    "       zelp [--home DIR] game show NAME\n"
    "       zelp [--home DIR] game remove NAME\n"
    "       zelp [--home DIR] game list\n"
    "\n"
    "Each game has a settings map that the plug-in reads when a run starts and writes back when\n"
    "it ends (keys such as TRNMode, Race, Password, Reports, Letters, Direct, PortDirect).\n"
    "\n"
    "  set      stores the keys; each argument is split at its first \"=\", so a value may hold\n"
    "           \"=\" and may be empty. A new game is created. Other keys stay as they are.\n"
    "  show     prints the map, one KEY=VALUE per line, keys in byte order. Backslashes and\n"
    "           control bytes are escaped (\\\\ \\n \\r \\t \\xNN), so every entry is one line.\n"
    "  remove   deletes the game's settings and its remembered report turn.\n"
    "  list     prints every game's name, one per line, escaped the same way.\n"
    "\n"
    "A name may hold any bytes (blanks, \"/\", quotes, UTF-8); put \"--\" before a name that\n"
    "begins with \"-\". A settings file with lines zelp cannot read gives a warning naming the\n"
    "file and line; the good lines are kept, and before zelp rewrites such a file it keeps the\n"
    "old one as FILE.bak (or FILE.bak.N). Change settings while no run goes on: a run writes\n"
    "the maps back when it ends, and keeps a file changed meanwhile as a backup the same way.\n";

const char RunHelp[] =
    "Usage: zelp [--home DIR] [--plugin PATH] run [--for SECONDS] [--check]\n"
    "\n"
    "Loads the plug-in, hands it every game (Init, then its settings with OnRestore), asks for an\n"
    "immediate check of all games with --check, and serves the plug-in's messages for SECONDS\n"
    "(a number, fractions allowed) or, without --for, until SIGINT (Ctrl-C) or SIGTERM. Then it\n"
    "takes back every game's settings (OnSave), writes them to the home, and stops and unloads\n"
    "the plug-in. The plug-in keeps its connection settings in the registry key\n"
    "HKEY_CURRENT_USER\\Software\\Zelp\\Transport, stored below HOME/registry. A game that\n"
    "the plug-in has never saved starts from the plug-in's defaults, with HOME/reports and\n"
    "HOME/letters as its folders, and the keys set with `zelp game set` on top.\n"
    "\n"
    "Every notification is printed on standard output as one line, at once:\n"
    "  status TEXT                      state N\n"
    "  sent KEY=VALUE;...               received KEY=VALUE;...\n"
    "  query race GAME -> ANSWER        query password GAME -> *****\n"
    "  query reports GAME -> FOLDER     query letters GAME -> FOLDER\n"
    "  query direct GAME -> HOST:PORT   query report-turn PATH -> N\n"
    "Control bytes and backslashes in values are escaped (\\n \\r \\t \\xNN \\\\); in the maps of\n"
    "sent and received, \";\" is written \\x3B. Passwords are never printed.\n"
    "\n"
    "Answers come from the game's settings: Race, Password, Reports, Letters, Direct and\n"
    "PortDirect. When a setting is empty: no race, no password, the folders HOME/reports and\n"
    "HOME/letters (created when missing), and the direct server the plug-in already had.\n"
    "\n"
    "Report turns: the turn of a report is the first number that follows the word \"turn\" (any\n"
    "case, not the end of a longer word) in the first 200 lines of the file, with only blanks,\n"
    "tabs and : # = . - between them. When the file has none, the report belongs to the one game\n"
    "whose reports folder holds it, and its turn is the next after the last turn zelp accepted\n"
    "for that game (0 for its first). When no single game holds that folder, the report is\n"
    "refused (-1) and the plug-in leaves it under its temporary name.\n";

std::optional<std::string> TakeValue(const std::string& word, const char* option,
                                     const std::vector<std::string>& words, size_t& i)
{
    const std::string name = option;
    if (word == name) {
        if (i + 1 >= words.size())
            throw ZelpError::Usage(name + " needs a value");
        return words[++i];
    }
    if (word.rfind(name + "=", 0) == 0)
        return word.substr(name.size() + 1);
    return std::nullopt;
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

double ParseSeconds(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 1e9)
        throw ZelpError::Usage("run: --for needs a number of seconds from 0 to 1000000000, not \"" +
                               TextEscape::Escape(text) + "\"");
    return seconds;
}

} // namespace

CommandLine::CommandLine(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

std::string CommandLine::Help(const std::string& topic)
{
    if (topic == "game" || topic.rfind("game ", 0) == 0)
        return GameHelp;
    if (topic == "run")
        return RunHelp;
    return MainHelp;
}

std::string CommandLine::Home() const { return ZelpHome::Choose(m_home); }

int CommandLine::Execute(std::ostream& out, std::ostream& err)
{
    std::vector<std::string> words = m_arguments;
    size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (IsHelp(word)) {
            out << MainHelp;
            return 0;
        }
        if (auto home = TakeValue(word, "--home", words, i))
            m_home = *home;
        else if (auto plugin = TakeValue(word, "--plugin", words, i))
            m_plugin = *plugin;
        else if (!word.empty() && word[0] == '-')
            throw ZelpError::Usage("unknown option \"" + TextEscape::Escape(word) + "\" (see zelp --help)");
        else
            break;
    }
    if (i == words.size())
        throw ZelpError::Usage("no command given (see zelp --help)");

    const std::string command = words[i];
    std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    if (command == "help") {
        std::string topic;
        for (const std::string& word : rest)
            topic += (topic.empty() ? "" : " ") + word;
        out << Help(topic);
        return 0;
    }
    if (command == "game")
        return RunGame(std::move(rest), out, err);
    if (command == "run") {
        for (const std::string& word : rest)
            if (IsHelp(word)) {
                out << RunHelp;
                return 0;
            }
        return RunRun(rest, err);
    }
    throw ZelpError::Usage("unknown command \"" + TextEscape::Escape(command) + "\" (see zelp --help)");
}

int CommandLine::RunGame(std::vector<std::string> words, std::ostream& out, std::ostream& err)
{
    // Help is asked for before "--"; after it every word is a name or a setting.
    for (const std::string& word : words) {
        if (word == "--")
            break;
        if (IsHelp(word)) {
            out << GameHelp;
            return 0;
        }
    }
    if (words.empty())
        throw ZelpError::Usage("game: needs set, show, remove or list (see zelp game --help)");
    const std::string action = words.front();
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 1; i < words.size(); ++i) {
        if (!optionsEnded && words[i] == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && operands.empty() && !words[i].empty() && words[i][0] == '-')
            throw ZelpError::Usage("game " + action + ": unknown option \"" + TextEscape::Escape(words[i]) +
                                   "\" (put -- before a name that begins with \"-\")");
        operands.push_back(words[i]);
    }

    GameCommand games(Home(), out, err);
    if (action == "set") {
        if (operands.size() < 2)
            throw ZelpError::Usage("game set: needs NAME and at least one KEY=VALUE");
        return games.Set(operands.front(), std::vector<std::string>(operands.begin() + 1, operands.end()));
    }
    if (action == "show" || action == "remove") {
        if (operands.size() != 1)
            throw ZelpError::Usage("game " + action + ": needs exactly one NAME");
        return action == "show" ? games.Show(operands.front()) : games.Remove(operands.front());
    }
    if (action == "list") {
        if (!operands.empty())
            throw ZelpError::Usage("game list: takes no arguments");
        return games.List();
    }
    throw ZelpError::Usage("game: unknown action \"" + TextEscape::Escape(action) +
                           "\"; use set, show, remove or list");
}

int CommandLine::RunRun(const std::vector<std::string>& words, std::ostream& err)
{
    RunCommand::Options options;
    for (size_t i = 0; i < words.size(); ++i) {
        if (auto seconds = TakeValue(words[i], "--for", words, i))
            options.seconds = ParseSeconds(*seconds);
        else if (words[i] == "--check")
            options.check = true;
        else
            throw ZelpError::Usage("run: unexpected argument \"" + TextEscape::Escape(words[i]) +
                                   "\" (see zelp run --help)");
    }
    const std::string home = Home();
    const std::string plugin = PluginLoader::Choose(m_plugin);
    RunCommand run(home, plugin, options, stdout, err);
    return run.Run();
}
