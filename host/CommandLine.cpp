/*
 * Turns zelp's argument words into one command run and returns that command's exit code. Execute
 * first consumes global options up to the first word that does not begin with "-" and configures
 * EventPrinter; that word selects the command. Most commands first ask WantsHelp, listing their
 * value-taking options, then parse their own words and build the matching command object with
 * Home() and, where needed, the plugin chosen from m_plugin. Home() reads m_home, so no command
 * object may be built before the global options are parsed. Bad arguments throw ZelpError::Usage.
 */
#include "host/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

#include "host/ConvertCommand.h"
#include "host/DialupCommand.h"
#include "host/EventPrinter.h"
#include "host/FetchCommand.h"
#include "host/ModemCommand.h"
#include "host/NetCommand.h"
#include "host/SettingsCommand.h"
#include "host/GameCommand.h"
#include "host/HelpText.h"
#include "host/InboxCommand.h"
#include "host/OutboxCommand.h"
#include "host/PluginLoader.h"
#include "host/GamesCommand.h"
#include "host/RunCommand.h"
#include "host/SendArguments.h"
#include "host/SendCommand.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"

namespace {

// Accepts both "--opt VALUE" and "--opt=VALUE" and returns nullopt for any other word. For words
// {"--for", "5"} at i = 0 it returns "5" and leaves i at 1, so the caller's ++i steps past the
// value. "--for=" yields an empty value.
std::optional<std::string> TakeValue(const std::string& word, const char* option,
                                     const std::vector<std::string>& words, size_t& i)
{
    const std::string name = option;
    if (word == name) {
        if (i + 1 >= words.size())
            throw ZelpError::Usage(name + " needs a value");
        return words[++i];
    }
    // rfind with position 0 is a prefix test: it matches only at the start of the word.
    if (word.rfind(name + "=", 0) == 0)
        return word.substr(name.size() + 1);
    return std::nullopt;
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// The first line of a file descriptor, without its line end (a password typed or piped in).
std::string ReadLine(int fd, const char* what)
{
    std::string line;
    for (;;) {
        char c = 0;
        // Reading one byte at a time consumes nothing past the newline from the descriptor.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ZelpError(std::string("cannot read ") + what + " from the standard input: " + std::strerror(errno));
        // End of input also ends the line, so an empty or unterminated input gives what was read
        // so far.
        if (got == 0 || c == '\n')
            break;
        if (line.size() >= 4096)
            throw ZelpError(std::string("cannot read ") + what + " from the standard input: the line is too long");
        line += c;
    }
    // Drops a single trailing carriage return, so a CRLF line gives the same text as an LF line.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Whether the words ask for help: a help option before "--", not taken as the value of one of
// `valueOptions` (so `send G --id 1 --body --help` sends the text "--help").
bool WantsHelp(const std::vector<std::string>& words, std::initializer_list<const char*> valueOptions = {})
{
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--")
            return false;
        if (IsHelp(words[i]))
            return true;
        const bool takesValue = std::any_of(valueOptions.begin(), valueOptions.end(),
                                            [&](const char* option) { return words[i] == option; });
        // Skips the word after a value option, so that word is never taken as a help request. Only
        // the exact spelling counts; "--body=--help" is a single word that is not a help option.
        if (takesValue)
            ++i;
    }
    return false;
}

// The operands of a command that takes no options: every word, after an optional "--".
std::vector<std::string> Operands(const std::string& command, const std::vector<std::string>& words)
{
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (const std::string& word : words) {
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first operand position rejects a leading "-" (a lone "-" included). Once one
        // operand is collected, later words such as "-x" pass as operands.
        if (!optionsEnded && operands.empty() && !word.empty() && word[0] == '-')
            throw ZelpError::Usage(command + ": unknown option \"" + TextEscape::Escape(word) +
                                   "\" (see zelp " + command + " --help)");
        operands.push_back(word);
    }
    return operands;
}

double ParseSeconds(const std::string& text, const char* command = "run")
{
    char* end = nullptr;
    // strtod accepts forms such as "1.5" and "1e3", and skips leading blanks. The end check
    // rejects trailing text such as "5s".
    const double seconds = std::strtod(text.c_str(), &end);
    // The explicit empty check is needed because, for "", end equals both the start and the end of
    // the text. isfinite rules out "inf" and "nan", which the comparisons alone would not.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 1e9)
        throw ZelpError::Usage(std::string(command) + ": --for needs a number of seconds from 0 to 1000000000, not \"" +
                               TextEscape::Escape(text) + "\"");
    return seconds;
}

} // namespace

CommandLine::CommandLine(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

std::string CommandLine::Home() const { return ZelpHome::Choose(m_home); }

int CommandLine::Execute(std::ostream& out, std::ostream& err)
{
    std::vector<std::string> words = m_arguments;
    size_t i = 0;
    EventPrinter::Style style = EventPrinter::Style::Readable;
    EventPrinter::Level level = EventPrinter::Level::Normal;
    // A later -q or -v overrides an earlier one. An empty word is not an option, so it ends this
    // loop and then fails as an unknown command.
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A help option among the global options prints the general help before any command is
        // looked at.
        if (IsHelp(word)) {
            out << HelpText::For("");
            return 0;
        }
        if (auto home = TakeValue(word, "--home", words, i))
            m_home = *home;
        else if (auto plugin = TakeValue(word, "--plugin", words, i))
            m_plugin = *plugin;
        else if (word == "--porcelain")
            style = EventPrinter::Style::Porcelain;
        else if (word == "-q" || word == "--quiet")
            level = EventPrinter::Level::Quiet;
        else if (word == "-v" || word == "--verbose")
            level = EventPrinter::Level::Verbose;
        else if (!word.empty() && word[0] == '-')
            throw ZelpError::Usage("unknown option \"" + TextEscape::Escape(word) + "\" (see zelp --help)");
        else
            break;
    }
    if (i == words.size())
        throw ZelpError::Usage("no command given (see zelp --help)");
    // Configured before any command runs, so all of its events use the chosen style and level.
    EventPrinter::Configure(style, level);

    const std::string command = words[i];
    std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    if (command == "help") {
        std::string topic;
        for (const std::string& word : rest)
            topic += (topic.empty() ? "" : " ") + word;
        out << HelpText::For(topic);
        return 0;
    }
    // game checks for help itself, because its help scan stops at "--" instead of skipping option
    // values.
    if (command == "game")
        return RunGame(std::move(rest), out, err);
    if (command == "run") {
        // The listed value options let a value such as "--help" after "--for" be taken as the
        // value and not as a help request.
        if (WantsHelp(rest, {"--for"})) {
            out << HelpText::For(command);
            return 0;
        }
        return RunRun(rest, err);
    }
    if (command == "fetch") {
        if (WantsHelp(rest, {"--for"})) {
            out << HelpText::For(command);
            return 0;
        }
        return RunFetch(rest, err);
    }
    if (command == "games") {
        if (WantsHelp(rest, {"--for", "--join", "--player", "--password"})) {
            out << HelpText::For(command);
            return 0;
        }
        return RunGames(rest, err);
    }
    if (command == "send") {
        if (WantsHelp(rest, {"--id", "--turn", "--body", "--body-file", "--timeout"})) {
            out << HelpText::For(command);
            return 0;
        }
        SendArguments::Parsed parsed = SendArguments::Parse(rest, true);
        // Anything already buffered on C stdout is written out before the FILE* is handed to the
        // command.
        std::fflush(stdout);
        SendCommand send(Home(), PluginLoader::Choose(m_plugin), std::move(parsed), stdout, err);
        return send.Run();
    }
    if (command == "dialup") {
        if (WantsHelp(rest, {"--user", "--password", "--phone", "--domain"})) {
            out << HelpText::For(command);
            return 0;
        }
        return RunDialup(rest, out);
    }
    if (command == "modem") {
        if (WantsHelp(rest, {"--port", "--speed", "--init", "--dial"})) {
            out << HelpText::For(command);
            return 0;
        }
        return RunModem(rest, out);
    }
    if (command == "settings") {
        if (WantsHelp(rest, {"--screenshot"})) {
            out << HelpText::For(command);
            return 0;
        }
        std::optional<std::string> screenshots;
        std::vector<std::string> names;
        // "--screenshot" may repeat, and the last one wins. Words beginning with "--" that it does
        // not know are rejected, while single-dash words are taken as names.
        for (size_t k = 0; k < rest.size(); ++k) {
            if (auto folder = TakeValue(rest[k], "--screenshot", rest, k))
                screenshots = *folder;
            else if (rest[k] == "--")
                names.insert(names.end(), rest.begin() + static_cast<std::ptrdiff_t>(k) + 1, rest.end()), k = rest.size();
            else if (rest[k].rfind("--", 0) == 0)
                throw ZelpError::Usage("settings: unknown option \"" + TextEscape::Escape(rest[k]) + "\"");
            else
                names.push_back(rest[k]);
        }
        if (names.size() != 1)
            throw ZelpError::Usage("settings: needs exactly one GAME (see zelp settings --help)");
        SettingsCommand settings(Home(), PluginLoader::Choose(m_plugin), out, err);
        return settings.Run(names.front(), screenshots);
    }
    if (command == "net") {
        if (WantsHelp(rest)) {
            out << HelpText::For(command);
            return 0;
        }
        // "set" hands every later word to NetCommand unparsed, while "show" must stand alone.
        if (rest.empty() || (rest.front() != "show" && rest.front() != "set"))
            throw ZelpError::Usage("net: needs show or set (see zelp net --help)");
        NetCommand net(Home(), out);
        if (rest.front() == "show") {
            if (rest.size() != 1)
                throw ZelpError::Usage("net show: takes no arguments");
            return net.Show();
        }
        return net.Set(std::vector<std::string>(rest.begin() + 1, rest.end()));
    }
    if (command == "inbox") {
        if (WantsHelp(rest)) {
            out << HelpText::For(command);
            return 0;
        }
        const std::vector<std::string> operands = Operands(command, rest);
        if (operands.size() > 1)
            throw ZelpError::Usage("inbox: takes at most one GAME");
        InboxCommand inbox(Home(), out, err);
        return inbox.Inbox(operands.empty() ? std::nullopt : std::optional<std::string>(operands.front()));
    }
    if (command == "show") {
        if (WantsHelp(rest, {"--from", "--game"})) {
            out << HelpText::For(command);
            return 0;
        }
        std::optional<CyrillicText::Encoding> from;
        std::optional<std::string> game;
        std::vector<std::string> operands;
        for (size_t k = 0; k < rest.size(); ++k) {
            if (auto name = TakeValue(rest[k], "--from", rest, k)) {
                from = CyrillicText::Named(*name);
                // CyrillicText::Named gives nothing for an unknown name, and that becomes a usage
                // error here.
                if (!from)
                    throw ZelpError::Usage("show: --from takes 1251, koi8-r, 866 or utf-8, not \"" +
                                           TextEscape::Escape(*name) + "\"");
            } else if (auto chosen = TakeValue(rest[k], "--game", rest, k)) {
                game = *chosen;
            } else if (rest[k] == "--") {
                operands.insert(operands.end(), rest.begin() + static_cast<std::ptrdiff_t>(k) + 1, rest.end());
                k = rest.size();
            } else if (rest[k].size() > 1 && rest[k][0] == '-') {
                throw ZelpError::Usage("show: unknown option \"" + TextEscape::Escape(rest[k]) +
                                       "\" (see zelp show --help)");
            } else {
                operands.push_back(rest[k]);
            }
        }
        if (operands.size() != 1)
            throw ZelpError::Usage("show: needs exactly one FILE or TURN (see zelp show --help)");
        InboxCommand inbox(Home(), out, err);
        return inbox.Show(operands.front(), game, from);
    }
    if (command == "outbox" || command == "menu" || command == "convert") {
        if (WantsHelp(rest)) {
            out << HelpText::For(command);
            return 0;
        }
        if (command == "outbox")
            return RunOutbox(rest, out, err);
        const std::vector<std::string> operands = Operands(command, rest);
        ConvertCommand convert(PluginLoader::Choose(m_plugin));
        // Flushes the stream before ConvertCommand writes straight to C stdout, so earlier output
        // on out is not mixed in after it.
        out.flush();
        if (command == "menu") {
            if (!operands.empty())
                throw ZelpError::Usage("menu: takes no arguments");
            return convert.Menu(stdout);
        }
        if (operands.size() != 1)
            throw ZelpError::Usage("convert: needs exactly one ENTRY of the conversion menu (zelp menu lists them)");
        // The conversion reads its input from standard input by descriptor.
        return convert.Convert(operands.front(), STDIN_FILENO, stdout);
    }
    throw ZelpError::Usage("unknown command \"" + TextEscape::Escape(command) + "\" (see zelp --help)");
}

int CommandLine::RunModem(const std::vector<std::string>& words, std::ostream& out)
{
    if (words.empty())
        throw ZelpError::Usage("modem: needs list, add, remove or test (see zelp modem --help)");
    const std::string action = words.front();
    std::vector<std::string> names;
    ModemCommand::Installation installation;
    ModemCommand::Test test;
    bool optionsEnded = false;
    // Options are tied to the action: TakeValue is tried for --port, --speed and --init only under
    // "add", and for --dial only under "test". So "modem test --port X" reports an unknown option.
    // Words after "--", empty words and words without a leading "-" are names.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.empty() || word[0] != '-') {
            names.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (auto port = action == "add" ? TakeValue(word, "--port", words, i) : std::nullopt) {
            installation.port = *port;
        } else if (auto speed = action == "add" ? TakeValue(word, "--speed", words, i) : std::nullopt) {
            // At most seven digits, so stoul cannot overflow; the largest accepted speed is
            // 9999999.
            if (speed->empty() || speed->size() > 7 || speed->find_first_not_of("0123456789") != std::string::npos)
                throw ZelpError::Usage("modem add: --speed needs bits per second, not \"" + TextEscape::Escape(*speed) + "\"");
            installation.speed = std::stoul(*speed);
        } else if (auto init = action == "add" ? TakeValue(word, "--init", words, i) : std::nullopt) {
            const size_t equals = init->find('=');
            // The setting name must be non-empty, but the value may be empty. Repeated --init
            // options are kept in the order given.
            if (equals == std::string::npos || equals == 0)
                throw ZelpError::Usage("modem add: --init needs SETTING=VALUE, not \"" + TextEscape::Escape(*init) + "\"");
            installation.settings.emplace_back(init->substr(0, equals), init->substr(equals + 1));
        } else if (auto number = action == "test" ? TakeValue(word, "--dial", words, i) : std::nullopt) {
            if (number->empty() || number->find_first_not_of("0123456789*#,W@!") != std::string::npos)
                throw ZelpError::Usage("modem test: --dial needs a phone number (digits, * # , W @ !), not \"" +
                                       TextEscape::Escape(*number) + "\"");
            test.number = *number;
        } else if (action == "test" && word == "--pulse") {
            test.pulse = true;
        } else {
            throw ZelpError::Usage("modem " + action + ": unknown option \"" + TextEscape::Escape(word) +
                                   "\" (see zelp modem --help)");
        }
    }
    // The action is checked only after all options are parsed, so a bad option is reported before
    // a bad action.
    ModemCommand modem(Home(), out);
    if (action == "list") {
        if (!names.empty())
            throw ZelpError::Usage("modem list: takes no arguments");
        return modem.List();
    }
    if (action == "add" || action == "remove") {
        if (names.size() != 1)
            throw ZelpError::Usage("modem " + action + ": needs exactly one NAME");
        if (action == "remove")
            return modem.Remove(names.front());
        installation.name = names.front();
        return modem.Add(installation);
    }
    if (action == "test") {
        if (names.size() > 1)
            throw ZelpError::Usage("modem test: takes at most one NAME");
        if (!names.empty())
            test.name = names.front();
        return modem.RunTest(test);
    }
    throw ZelpError::Usage("modem: needs list, add, remove or test, not \"" + TextEscape::Escape(action) + "\"");
}

int CommandLine::RunDialup(const std::vector<std::string>& words, std::ostream& out)
{
    if (words.empty())
        throw ZelpError::Usage("dialup: needs list, add, remove, lines, next or log (see zelp dialup --help)");
    const std::string action = words.front();
    DialupCommand dialup(Home(), out);
    if (action == "add") {
        DialupCommand::Entry entry;
        std::vector<std::string> names;
        bool replace = false;
        bool optionsEnded = false;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (optionsEnded || word.empty() || word[0] != '-') {
                names.push_back(word);
            } else if (word == "--") {
                optionsEnded = true;
            } else if (word == "--replace") {
                replace = true;
            } else if (auto user = TakeValue(word, "--user", words, i)) {
                entry.user = *user;
            } else if (auto password = TakeValue(word, "--password", words, i)) {
                // "--password -" takes the first line of standard input as the password, through
                // ReadLine.
                entry.password = *password == "-" ? ReadLine(STDIN_FILENO, "the password") : *password;
            } else if (auto phone = TakeValue(word, "--phone", words, i)) {
                entry.phone = *phone;
            } else if (auto domain = TakeValue(word, "--domain", words, i)) {
                entry.domain = *domain;
            } else {
                throw ZelpError::Usage("dialup add: unknown option \"" + TextEscape::Escape(word) +
                                       "\" (see zelp dialup --help)");
            }
        }
        if (names.size() != 1)
            throw ZelpError::Usage("dialup add: needs exactly one NAME");
        entry.name = names.front();
        return dialup.Add(entry, replace);
    }
    // Every action except "add" takes no options, and Operands rejects a first word beginning with
    // "-".
    const std::vector<std::string> operands =
        Operands("dialup " + action, std::vector<std::string>(words.begin() + 1, words.end()));
    // next passes any number of operands, none included.
    if (action == "next")
        return dialup.Next(operands);
    if (action == "remove") {
        if (operands.size() != 1)
            throw ZelpError::Usage("dialup remove: needs exactly one NAME");
        return dialup.Remove(operands.front());
    }
    if (action == "list" || action == "lines" || action == "log") {
        if (!operands.empty())
            throw ZelpError::Usage("dialup " + action + ": takes no arguments");
        return action == "list" ? dialup.List() : action == "lines" ? dialup.Lines() : dialup.Log();
    }
    throw ZelpError::Usage("dialup: unknown action \"" + TextEscape::Escape(action) +
                           "\"; use list, add, remove, lines, next or log");
}

int CommandLine::RunOutbox(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string> operands = Operands("outbox", words);
    OutboxCommand outbox(Home(), out, err);
    // No operands, or "list" alone, lists the outbox. "list" with more words falls through to the
    // usage error below.
    if (operands.empty() || (operands.front() == "list" && operands.size() == 1))
        return outbox.List();
    const std::string& action = operands.front();
    if (action == "show" || action == "remove" || action == "retry") {
        if (operands.size() != 2)
            throw ZelpError::Usage("outbox " + action + ": needs exactly one ID");
        if (action == "retry") {
            // Sent as `zelp send` sends, with the message that waits under this ID.
            SendArguments::Parsed parsed;
            // Only the ID is filled in; the extra true passed to SendCommand marks it as a retry
            // of the message that waits under this ID.
            parsed.message.id = operands[1];
            std::fflush(stdout);
            SendCommand send(Home(), PluginLoader::Choose(m_plugin), std::move(parsed), stdout, err, true);
            return send.Run();
        }
        return action == "show" ? outbox.Show(operands[1]) : outbox.Remove(operands[1]);
    }
    if (action == "list")
        throw ZelpError::Usage("outbox list: takes no arguments");
    throw ZelpError::Usage("outbox: unknown action \"" + TextEscape::Escape(action) +
                           "\"; use list, show, retry or remove");
}

int CommandLine::RunGame(std::vector<std::string> words, std::ostream& out, std::ostream& err)
{
    // Help is asked for before "--"; after it every word is a name or a setting.
    for (const std::string& word : words) {
        if (word == "--")
            break;
        if (IsHelp(word)) {
            out << HelpText::For("game");
            return 0;
        }
    }
    if (words.empty())
        throw ZelpError::Usage("game: needs set, unset, show, remove, list or keys (see zelp game --help)");
    const std::string action = words.front();
    // Options of set (--force, --mail, --web, --direct) and show (--all) stand anywhere before "--".
    std::vector<std::string> operands;
    bool force = false;
    bool all = false;
    std::optional<GameKeys::Mode> listFor;
    bool optionsEnded = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The first "--" is dropped and ends option parsing; any later "--" becomes an operand.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        // Any word beginning with "-" before "--", a lone "-" included, must be one of this
        // action's options or it is an error.
        if (!optionsEnded && !word.empty() && word[0] == '-') {
            if (action == "set" && word == "--force")
                force = true;
            else if (action == "set" && (word == "--mail" || word == "--web" || word == "--direct"))
                listFor = word == "--mail" ? GameKeys::Mail : word == "--web" ? GameKeys::Web : GameKeys::Direct;
            else if (action == "show" && word == "--all")
                all = true;
            else
                throw ZelpError::Usage("game " + action + ": unknown option \"" + TextEscape::Escape(word) +
                                       "\" (put -- before a name that begins with \"-\")");
            continue;
        }
        operands.push_back(word);
    }

    GameCommand games(Home(), out, err);
    if (action == "set") {
        // A mode option lets set go without settings. "game set G --mail" passes G with an empty
        // KEY=VALUE list and listFor set to Mail.
        if (operands.empty() || (operands.size() < 2 && !listFor))
            throw ZelpError::Usage("game set: needs NAME and at least one KEY=VALUE (or --mail, --web, --direct)");
        return games.Set(operands.front(), std::vector<std::string>(operands.begin() + 1, operands.end()), force,
                         listFor);
    }
    if (action == "unset") {
        if (operands.size() < 2)
            throw ZelpError::Usage("game unset: needs NAME and at least one KEY");
        return games.Unset(operands.front(), std::vector<std::string>(operands.begin() + 1, operands.end()));
    }
    if (action == "show" || action == "remove") {
        if (operands.size() != 1)
            throw ZelpError::Usage("game " + action + ": needs exactly one NAME");
        return action == "show" ? games.Show(operands.front(), all) : games.Remove(operands.front());
    }
    if (action == "list" || action == "keys") {
        if (!operands.empty())
            throw ZelpError::Usage("game " + action + ": takes no arguments");
        return action == "list" ? games.List() : games.Keys();
    }
    throw ZelpError::Usage("game: unknown action \"" + TextEscape::Escape(action) +
                           "\"; use set, unset, show, remove, list or keys");
}

int CommandLine::RunFetch(const std::vector<std::string>& words, std::ostream& err)
{
    FetchCommand::Options options;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        // Games and "--for" may be mixed in any order before "--", and the last "--for" wins.
        if (optionsEnded || words[i].empty() || words[i][0] != '-')
            options.games.push_back(words[i]);
        else if (words[i] == "--")
            optionsEnded = true;
        else if (auto seconds = TakeValue(words[i], "--for", words, i))
            options.seconds = ParseSeconds(*seconds, "fetch");
        else
            throw ZelpError::Usage("fetch: unknown option \"" + TextEscape::Escape(words[i]) +
                                   "\" (see zelp fetch --help)");
    }
    FetchCommand fetch(Home(), PluginLoader::Choose(m_plugin), std::move(options), stdout, err);
    return fetch.Run();
}

int CommandLine::RunGames(const std::vector<std::string>& words, std::ostream& err)
{
    GamesCommand::Options options;
    std::optional<std::string> player;
    std::optional<std::string> password;
    for (size_t i = 0; i < words.size(); ++i) {
        // games takes no operands, so every word must be one of its four value options.
        if (auto seconds = TakeValue(words[i], "--for", words, i))
            options.seconds = ParseSeconds(*seconds, "games");
        else if (auto game = TakeValue(words[i], "--join", words, i))
            options.join = *game;
        else if (auto name = TakeValue(words[i], "--player", words, i))
            player = *name;
        else if (auto word = TakeValue(words[i], "--password", words, i))
            password = *word;
        else
            throw ZelpError::Usage("games: unexpected argument \"" + TextEscape::Escape(words[i]) +
                                   "\" (see zelp games --help)");
    }
    // --join, --player and --password must come together. An empty --join value, such as
    // "--join=", is refused by the check below.
    if (options.join && (!player || !password))
        throw ZelpError::Usage("games: --join needs --player NAME and --password WORD");
    if (!options.join && (player || password))
        throw ZelpError::Usage("games: --player and --password go with --join GAME");
    if (options.join && options.join->empty())
        throw ZelpError::Usage("games: --join needs a game name");
    // When not joining, player and password are passed as empty strings.
    options.player = player.value_or("");
    options.password = password.value_or("");
    GamesCommand games(Home(), PluginLoader::Choose(m_plugin), std::move(options), stdout, err);
    return games.Run();
}

int CommandLine::RunRun(const std::vector<std::string>& words, std::ostream& err)
{
    RunCommand::Options options;
    for (size_t i = 0; i < words.size(); ++i) {
        // ParseSeconds names "run" in its error message by default.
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
