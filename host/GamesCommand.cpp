/*
 * Runs the games command: it starts a plug-in session for the games purpose, opens the new-games
 * list on the host window, and pumps messages until a deadline or until the wanted game's entry
 * arrives. A game hook on the window records the index of the first matching entry, and the pump's
 * stop condition reads that same captured value. When a join was asked and the pump did not fail,
 * it logs into that entry and prints the result, or reports on the error stream why not. It then
 * closes the list and finishes the session, in that order, on every path that reaches them.
 */
#include "host/GamesCommand.h"

#include <chrono>
#include <utility>

#include "host/PluginSession.h"
#include "host/TextEscape.h"
#include "platform/CString.h"

GamesCommand::GamesCommand(const std::string& homePath, std::string pluginPath, Options options, FILE* out,
                           std::ostream& err)
    : m_homePath(homePath), m_pluginPath(std::move(pluginPath)), m_options(std::move(options)), m_out(out), m_err(err)
{
}

int GamesCommand::Run()
{
    PluginSession session(m_homePath, m_pluginPath, m_out, m_err);
    session.Start(PluginLoader::Purpose::Games);
    const PluginLoader::DirectoryExports& directory = session.Directory();
    const HWND window = session.Window().Handle();

    std::optional<ULONG_PTR> chosen;
    HostWindow::Hooks hooks;
    // Entries are ignored when no join was asked, once an index is already chosen (so the first
    // match wins), or when the text before the first '?' differs from the join name. A join of
    // "Demo" matches the entry "Demo?x"; text without a '?' is compared whole, since find gives
    // npos.
    hooks.game = [&](ULONG_PTR index, const std::string& text) {
        if (!m_options.join || chosen || text.substr(0, text.find('?')) != *m_options.join)
            return;
        chosen = index;
        // Entries arrive as sent messages, which do not end the pump's wait by themselves.
        PostMessageA(window, WM_NULL, 0, 0);
    };
    session.SetHooks(std::move(hooks));

    // The seconds are a double, so 2.5 becomes two and a half seconds, cast (truncated) to the
    // session clock's tick.
    const auto deadline = PluginSession::Clock::now() + std::chrono::duration_cast<PluginSession::Clock::duration>(
                                                            std::chrono::duration<double>(m_options.seconds));
    directory.BeginAccessNGL(window);
    // The pump returns at the deadline or as soon as an index is chosen; only a Failed end is
    // treated as an error below.
    const PluginSession::PumpEnd end = session.Pump(deadline, [&] { return chosen.has_value(); });

    // A failed pump gives status 1, and then no join is tried.
    int status = end == PluginSession::PumpEnd::Failed ? 1 : 0;
    if (m_options.join && status == 0) {
        const std::string game = TextEscape::Escape(*m_options.join);
        if (!chosen) {
            m_err << "zelp: games: the game \"" << game << "\" was not announced within "
                  << m_options.seconds << " seconds" << std::endl;
            status = 1;
        } else {
            // server and port start empty and are filled in by LoginToSuspendedGame; the index is
            // narrowed to int for its parameter.
            CString name(*m_options.join), player(m_options.player), password(m_options.password), server;
            unsigned int port = 0;
            // A nonzero result means the server welcomed the player.
            if (directory.LoginToSuspendedGame(static_cast<int>(*chosen), name, player, password, server, port) != 0) {
                const std::string where = server.Str() + ":" + std::to_string(port);
                session.Window().Print(EventPrinter::Event{"joined " + TextEscape::Escape(server.Str()) + ":" +
                                                               std::to_string(port),
                                                           *m_options.join, where, {}, {}});
            } else {
                m_err << "zelp: games: joining \"" << game << "\" failed: the server did not welcome the player "
                      << "(a refused password, a closed connection or no answer in time)" << std::endl;
                status = 1;
            }
        }
    }
    // The list is closed even after a failed join, before the session is finished.
    directory.EndAccessNGL();
    const int finished = session.Finish();
    // The command's own failure wins over Finish's result, so a refused join gives 1 even when
    // Finish returns 0.
    return status != 0 ? status : finished;
}
