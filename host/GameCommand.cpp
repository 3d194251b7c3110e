#include "host/GameCommand.h"

#include <map>

#include "host/GameStore.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"

namespace {

ZelpError UnknownGame(const std::string& name)
{
    return ZelpError("unknown game \"" + TextEscape::Escape(name) + "\" (zelp game list shows the games)");
}

} // namespace

GameCommand::GameCommand(std::string homePath, std::ostream& out, std::ostream& err)
    : m_homePath(std::move(homePath)), m_out(out), m_err(err)
{
}

int GameCommand::Set(const std::string& name, const std::vector<std::string>& assignments)
{
    // Check every argument before anything is written, so a typo changes nothing.
    std::map<std::string, std::string> updates;
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos)
            throw ZelpError::Usage("game set: \"" + TextEscape::Escape(assignment) + "\" is not KEY=VALUE");
        if (equals == 0)
            throw ZelpError::Usage("game set: \"" + TextEscape::Escape(assignment) + "\" has an empty key");
        updates[assignment.substr(0, equals)] = assignment.substr(equals + 1);
    }
    GameStore::Create(name);   // refuses an unusable name before the home is touched

    const ZelpHome home(m_homePath, true);
    const GameStore store(home, m_err);
    GameStore::Game game = store.Load(name).value_or(GameStore::Create(name));
    for (auto& [key, value] : updates)
        game.content.entries[key] = std::move(value);
    store.Save(game);
    return 0;
}

int GameCommand::Show(const std::string& name)
{
    GameStore::Create(name);
    const ZelpHome home(m_homePath, false);
    const GameStore store(home, m_err);
    const std::optional<GameStore::Game> game = store.Load(name);
    if (!game)
        throw UnknownGame(name);
    for (const auto& [key, value] : game->content.entries)
        m_out << SettingsFile::EntryLine(key, value) << '\n';
    m_out.flush();
    return 0;
}

int GameCommand::Remove(const std::string& name)
{
    GameStore::Create(name);
    const ZelpHome home(m_homePath, false);
    const GameStore store(home, m_err);
    if (!store.Remove(name))
        throw UnknownGame(name);
    return 0;
}

int GameCommand::List()
{
    const ZelpHome home(m_homePath, false);
    const GameStore store(home, m_err);
    for (const std::string& name : store.List())
        m_out << TextEscape::Escape(name) << '\n';
    m_out.flush();
    return 0;
}
