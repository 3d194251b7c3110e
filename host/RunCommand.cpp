/*
 * Carries out `zelp run`. Run builds and starts a PluginSession, then installs an input hook that
 * drains stdin lines gathered by InputReader and passes each to Execute. InputReader is started
 * only after the hooks are set. An optional immediate check and the outbox hand-over come before
 * the pump. Execute splits a line with CommandWords and dispatches it; its ZelpErrors are reported
 * per line, so one bad command does not end the run.
 */
#include "host/RunCommand.h"

#include <chrono>
#include <utility>
#include <vector>
#include <unistd.h>

#include "host/CommandWords.h"
#include "host/InputReader.h"
#include "host/GameReadiness.h"
#include "host/PluginSession.h"
#include "host/SendArguments.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"

const char RunCommand::CommandsHelp[] =
    "commands: check | send GAME --id ID [--turn T] (--body TEXT | --body-file FILE) | cancel | quit | help\n"
    "words: blanks separate them; \"...\" keeps blanks; escapes \\\\ \\\" \\n \\r \\t \\xNN\n";

RunCommand::RunCommand(const std::string& homePath, std::string pluginPath, Options options, FILE* out,
                       std::ostream& err)
    : m_homePath(homePath), m_pluginPath(std::move(pluginPath)), m_options(options), m_out(out), m_err(err)
{
}

void RunCommand::HandOverOutbox(PluginSession& session)
{
    std::vector<Outbox::Message> messages;
    try {
        // If the listing fails, messages stays empty and nothing is handed over.
        messages = session.Messages().List();
    } catch (const ZelpError& error) {
        // The run itself can go on; the messages stay where they are for a later one.
        m_err << "zelp: warning: " << error.what() << "; no waiting message is handed over" << std::endl;
    }
    for (const Outbox::Message& message : messages) {
        if (session.Games().count(message.game) == 0) {
            m_err << "zelp: warning: the message \"" << TextEscape::Escape(message.id)
                  << "\" in the outbox is for the unknown game \"" << TextEscape::Escape(message.game)
                  << "\"; it stays there (zelp outbox remove drops it)" << std::endl;
            continue;
        }
        session.HandOver(message);
    }
}

void RunCommand::Execute(PluginSession& session, const std::string& line)
{
    std::vector<std::string> words = CommandWords::Split(line);
    // rfind('#', 0) == 0 tests whether the first word starts with "#".
    if (words.empty() || words.front().rfind('#', 0) == 0)
        return;
    const std::string command = words.front();
    words.erase(words.begin());
    const auto noArguments = [&] {
        if (!words.empty())
            throw ZelpError::Usage(command + ": takes no arguments");
    };
    if (command == "check") {
        noArguments();
        session.Call().Check();
    } else if (command == "cancel") {
        noArguments();
        session.Call().Cancel();
    } else if (command == "quit") {
        noArguments();
        session.RequestStop();
    } else if (command == "help") {
        std::string text = CommandsHelp;
        // Prints each line of the help without its "\n". The text ends in "\n", so no empty last
        // piece is printed.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            session.Window().Print(text.substr(start, end - start));
    } else if (command == "send") {
        // With false for commandLine, --replace and --timeout count as unknown options, and
        // "--body-file -" is refused because stdin carries the commands.
        SendArguments::Parsed parsed = SendArguments::Parse(words, false);
        const auto game = session.Games().find(parsed.message.game);
        if (game == session.Games().end())
            throw ZelpError("send: unknown game \"" + TextEscape::Escape(parsed.message.game) + "\"");
        // The game's settings are checked before anything is stored, so a game that is not ready
        // leaves the outbox unchanged.
        if (const std::optional<std::string> missing =
                GameReadiness::Missing(parsed.message.game, game->second, GameReadiness::Step::Sending))
            throw ZelpError("send: " + *missing);
        // The message is added to the outbox before it is handed over, like the waiting messages
        // HandOverOutbox passes on.
        session.Messages().Add(parsed.message, parsed.replace);
        session.HandOver(parsed.message);
    } else {
        throw ZelpError::Usage("unknown command \"" + TextEscape::Escape(command) + "\" (type help)");
    }
}

int RunCommand::Run()
{
    PluginSession session(m_homePath, m_pluginPath, m_out, m_err);
    session.Start();

    InputReader input(STDIN_FILENO);
    HostWindow::Hooks hooks;
    hooks.input = [&] {
        for (const InputReader::Line& line : input.Take()) {
            // Lines after a quit are not carried out.
            if (session.StopRequested())
                break;
            try {
                if (line.tooLong)
                    throw ZelpError("a command line longer than " +
                                    std::to_string(InputReader::MaxLine) + " bytes; skipped");
                Execute(session, line.text);
            } catch (const ZelpError& error) {
                m_err << "zelp: " << error.what() << std::endl;
            }
        }
    };
    session.SetHooks(std::move(hooks));
    // Input begins only after the hooks are set, so no line arrives before the hook that handles
    // it.
    input.Start(session.Window().Handle(), HostWindow::InputMessage);

    if (m_options.check)
        session.Call().Check();
    HandOverOutbox(session);

    std::optional<PluginSession::Clock::time_point> deadline;
    // Fractional seconds are kept: 1.5 becomes 1500 ms in the clock's own units.
    if (m_options.seconds)
        deadline = PluginSession::Clock::now() + std::chrono::duration_cast<PluginSession::Clock::duration>(
                                                     std::chrono::duration<double>(*m_options.seconds));
    int status = session.Pump(deadline) == PluginSession::PumpEnd::Failed ? 1 : 0;
    // Finish runs even after a failed pump. A pump failure's 1 takes precedence over Finish's
    // status.
    const int finished = session.Finish();
    return status != 0 ? status : finished;
}
