/*
 * Run takes the message from the arguments, or with `queued` from the outbox under the arguments'
 * ID, and refuses an unknown or unready game. It stores the message in the outbox unless queued,
 * then starts a PluginSession whose three hooks watch for a matching "sent" report, an error state
 * or a "dropped" status. Only once Start succeeds is the message handed over and the session
 * pumped until one of those, or the deadline, ends it. Finish runs on every path that reaches it,
 * and only a recorded delivery returns normally.
 */
#include "host/SendCommand.h"

#include <chrono>
#include <sstream>

#include "host/GameReadiness.h"
#include "host/PluginSession.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "plugin/HostProtocol.h"

namespace {

// Stream formatting keeps the number short: 120 prints "120" and 2.5 prints "2.5", where
// std::to_string would print "120.000000".
std::string Seconds(double seconds)
{
    std::ostringstream text;
    text << seconds;
    return text.str();
}

} // namespace

SendCommand::SendCommand(std::string homePath, std::string pluginPath, SendArguments::Parsed arguments, FILE* out,
                         std::ostream& err, bool queued)
    : m_homePath(std::move(homePath)),
      m_pluginPath(std::move(pluginPath)),
      m_arguments(std::move(arguments)),
      m_out(out),
      m_err(err),
      m_queued(queued)
{
}

int SendCommand::Run()
{
    // A reference, so the queued case overwrites the arguments' message in place and the hooks
    // below compare against the message actually sent.
    Outbox::Message& message = m_arguments.message;
    // Declared before the session: its hooks may still fire while the session stops.
    bool begun = false;
    bool delivered = false;
    DWORD startState = 0;
    std::string failure;

    // The session is made before the checks because Messages() and Games() come from it.
    PluginSession session(m_homePath, m_pluginPath, m_out, m_err);
    if (m_queued) {
        std::optional<Outbox::Message> waiting = session.Messages().Find(message.id);
        if (!waiting)
            throw ZelpError("no message with the ID \"" + TextEscape::Escape(message.id) +
                            "\" waits in the outbox (zelp outbox lists them)");
        // Only the ID of the arguments is used; game, turn and body all come from the stored
        // message.
        message = *waiting;
    }
    const auto game = session.Games().find(message.game);
    if (game == session.Games().end())
        throw ZelpError("unknown game \"" + TextEscape::Escape(message.game) + "\" (zelp game list shows the games)");
    if (const std::optional<std::string> missing =
            GameReadiness::Missing(message.game, game->second, GameReadiness::Step::Sending))
        throw ZelpError(*missing + (m_queued ? "; the message stays in the outbox" : ""));
    // Stored before the plug-in starts, so a failure from here on leaves the message in the
    // outbox; replace decides what happens to an ID that is already waiting.
    if (!m_queued)
        session.Messages().Add(message, m_arguments.replace);

    const std::string waits = "; the message \"" + TextEscape::Escape(message.id) +
                              "\" waits in the outbox for the next zelp run (zelp outbox lists it)";
    // Compared byte for byte with the plug-in's status text, so the game name is not escaped here.
    const std::string dropped = "Game \"" + message.game + "\" is not registered. The message was dropped.";
    try {
        session.SetHooks({
            [&](const HostWindow::Map& sent) {
                // A report counts only when it carries both GameName and ID and both match, so a
                // sent report for another message is ignored.
                const auto game = sent.find("GameName");
                const auto id = sent.find("ID");
                if (game != sent.end() && id != sent.end() && game->second == message.game && id->second == message.id)
                    delivered = true;
            },
            [&](DWORD state) {
                // Before `begun` each state overwrites startState, so Start's last reported state
                // is the one tested for StateFailed. After that only the first state with
                // StateError is kept.
                if (!begun)
                    startState = state;
                else if ((state & StateError) != 0 && failure.empty())
                    failure = "the plug-in reported a failure (state " + std::to_string(state) + ")";
            },
            [&](const std::string& status) {
                if (begun && status == dropped && failure.empty())
                    failure = "the plug-in dropped it (it does not know the game)";
            },
            {},
        });
        session.Start();
        if ((startState & StateFailed) != 0) {
            failure = "the plug-in did not start (state " + std::to_string(startState) + ")";
        } else {
            begun = true;
            session.HandOver(message);
            // The timeout in seconds becomes a clock duration; for example 120 gives now plus 120
            // s.
            const auto deadline = PluginSession::Clock::now() +
                                  std::chrono::duration_cast<PluginSession::Clock::duration>(
                                      std::chrono::duration<double>(m_arguments.timeout));
            const PluginSession::PumpEnd end =
                session.Pump(deadline, [&] { return delivered || !failure.empty(); });
            // A delivery or a reported failure explains the end by itself. Otherwise the pump's
            // own reason is used, and any other PumpEnd leaves failure empty for the fallback
            // below.
            if (failure.empty() && !delivered) {
                if (end == PluginSession::PumpEnd::Deadline)
                    failure = "no delivery within " + Seconds(m_arguments.timeout) + " seconds";
                else if (end == PluginSession::PumpEnd::Stopped)
                    failure = "zelp was stopped before delivery";
                else if (end == PluginSession::PumpEnd::Failed)
                    failure = "zelp could not wait for the plug-in";
            }
        }
    } catch (const ZelpError& error) {
        // Keeps the original exit status and adds the note that the message still waits.
        throw ZelpError(error.what() + waits, error.ExitStatus());
    }
    // A delivery reported while the plug-in stops counts as well: its outbox file is gone then.
    const int status = session.Finish();
    if (delivered)
        return status;
    if (failure.empty())
        failure = "no report from the plug-in";
    throw ZelpError("message \"" + TextEscape::Escape(message.id) + "\" was not delivered: " + failure +
                    "; it waits in the outbox for the next zelp run (zelp outbox lists it)");
}
