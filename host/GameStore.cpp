/*
 * Keeps each game's settings in a "<stem>.game" file and its last report turn in a separate file
 * named by the stem alone. Load remembers the bytes it read, and Save compares them with the file
 * on disk. A file that was removed meanwhile is not written back, and a file that changed or
 * parsed with problems is backed up before it is overwritten. Passwords pass through the password
 * store on each save and removal, so stored references that are no longer used are forgotten.
 */
#include "host/GameStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>

#include "host/AtomicFile.h"
#include "host/GameFileName.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"

namespace {

const std::string GameSuffix = ".game";

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

GameStore::GameStore(const ZelpHome& home, std::ostream& warnings)
    : m_home(home), m_warnings(warnings), m_passwords(warnings)
{
}

void GameStore::Warn(const std::string& text) const
{
    m_warnings << "zelp: warning: " << text << std::endl;
}

std::string GameStore::PathOf(const std::string& name) const
{
    // Encode throws a usage error for an empty or overlong name, so every path-taking method can
    // throw.
    return m_home.Games() + "/" + GameFileName::Encode(name) + GameSuffix;
}

std::string GameStore::TurnPathOf(const std::string& name) const
{
    return m_home.Turns() + "/" + GameFileName::Encode(name);
}

std::vector<std::string> GameStore::List() const
{
    std::vector<std::string> names;
    // A home that does not exist yet means no games, not an error.
    if (!m_home.Exists())
        return names;
    DIR* folder = ::opendir(m_home.Games().c_str());
    if (folder == nullptr) {
        if (errno == ENOENT)
            return names;
        throw ZelpError("cannot read " + m_home.Games() + ": " + std::strerror(errno));
    }
    // readdir returns null both at the end and on error; clearing errno before each call is the
    // only way to tell them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string file = entry->d_name;
        // Temporary files and backups end otherwise and are not games.
        if (!EndsWith(file, GameSuffix))
            continue;
        const std::optional<std::string> name =
            GameFileName::Decode(std::string_view(file).substr(0, file.size() - GameSuffix.size()));
        if (name)
            names.push_back(*name);
        else
            Warn(m_home.Games() + "/" + TextEscape::Escape(file) + ": not a file name zelp makes; ignored");
        errno = 0;
    }
    // errno is saved before closedir, which may change it.
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        throw ZelpError("cannot read " + m_home.Games() + ": " + std::strerror(error));
    // std::string ordering sorts by byte value, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<GameStore::Game> GameStore::Load(const std::string& name) const
{
    const std::string path = PathOf(name);
    if (!m_home.Exists())
        return std::nullopt;
    std::optional<std::string> bytes = AtomicFile::Read(path);
    if (!bytes)
        return std::nullopt;
    SettingsFile::Parsed parsed = SettingsFile::Parse(*bytes);
    for (const SettingsFile::Problem& problem : parsed.problems)
        Warn(path + ":" + std::to_string(problem.line) + ": " + problem.message);
    Game game;
    game.name = name;
    game.content = std::move(parsed.content);
    game.loadedBytes = std::move(bytes);
    // Parse problems are warned about but not fatal. Save then backs up the file before replacing
    // it.
    game.clean = parsed.problems.empty();
    return game;
}

GameStore::Game GameStore::Create(const std::string& name)
{
    // The result is discarded: the call is made only for its throw.
    GameFileName::Encode(name);   // refuses a name no file can hold, before anything is done
    Game game;
    game.name = name;
    return game;
}

bool GameStore::Save(Game& game) const
{
    const std::string path = PathOf(game.name);
    const std::optional<std::string> current = AtomicFile::Read(path);
    // The game was loaded from a file that is now gone. Writing would bring back a game that was
    // just removed, so Save declines.
    if (game.loadedBytes && !current) {
        Warn("game \"" + TextEscape::Escape(game.name) + "\" was removed meanwhile; its settings are not written back");
        return false;
    }
    const SettingsFile::Content onDisk = current ? SettingsFile::Parse(*current).content : SettingsFile::Content();
    // The password store receives both the new entries and those on disk. It returns the entries
    // that are actually written, plus stale references that are forgotten only once the write has
    // succeeded.
    PasswordStore::Protected kept = m_passwords.Protect(game.name, game.content.entries, onDisk.entries);
    SettingsFile::Content written = game.content;
    written.entries = std::move(kept.entries);
    const std::string bytes = SettingsFile::Serialize(written);
    // Nothing to change: the disk already holds these bytes, so there is no write and no backup,
    // and the game is marked as in step with the disk.
    if (current && *current == bytes) {
        game.loadedBytes = bytes;
        game.clean = true;
        return true;
    }
    // Covers a new game whose file appeared meanwhile too: loadedBytes is empty, so it differs
    // from current and the file is backed up.
    if (current && (!game.clean || current != game.loadedBytes)) {
        const std::string backup = AtomicFile::KeepBackup(path);
        Warn(path + (game.clean ? " changed on disk meanwhile" : " did not read cleanly") +
             "; its earlier content is kept in " + backup);
    }
    AtomicFile::Write(path, bytes);
    game.loadedBytes = bytes;
    game.clean = true;
    // Forgetting comes after Write, so a write that throws leaves the old references still in
    // place.
    m_passwords.Forget(kept.stale);
    return true;
}

bool GameStore::Remove(const std::string& name) const
{
    if (!m_home.Exists())
        return false;
    // Read before removing, so the passwords the file referred to can still be found afterwards.
    const std::optional<std::string> bytes = AtomicFile::Read(PathOf(name));
    const bool removed = AtomicFile::Remove(PathOf(name));
    // The turn file goes only when the settings file did; a missing settings file leaves any turn
    // file alone.
    if (removed)
        AtomicFile::Remove(TurnPathOf(name));
    if (removed && bytes)
        m_passwords.Forget(PasswordStore::References(SettingsFile::Parse(*bytes).content.entries));
    return removed;
}

std::optional<uint32_t> GameStore::LastTurn(const std::string& name) const
{
    const std::string path = TurnPathOf(name);
    const std::optional<std::string> bytes = AtomicFile::Read(path);
    if (!bytes)
        return std::nullopt;
    std::string_view text = *bytes;
    // One trailing newline is allowed, matching what SetLastTurn writes: "12\n" reads as 12.
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    uint32_t turn = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), turn);
    // Empty text, a sign, blanks, trailing bytes or a value above uint32_t (from_chars reports it
    // as out of range) are all refused with a warning.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        Warn(path + ": not a turn number; ignored");
        return std::nullopt;
    }
    return turn;
}

void GameStore::SetLastTurn(const std::string& name, uint32_t turn) const
{
    AtomicFile::Write(TurnPathOf(name), std::to_string(turn) + "\n");
}
