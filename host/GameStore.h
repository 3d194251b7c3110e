// The games of a home: one settings file per game in HOME/games/ (named by GameFileName, format
// SettingsFile) and the last accepted report turn per game in HOME/turns/.
//
// Loading never loses data: a file with bad lines yields every good line, and each bad line is
// reported as "zelp: warning: FILE:LINE: ..." on the warnings stream. Saving replaces the file
// atomically; before it replaces a file that did not read cleanly, or one that changed on disk
// since it was loaded (another zelp), it keeps the earlier file as a backup (AtomicFile) and
// says so. A game whose file disappeared since it was loaded (removed by the user meanwhile) is
// not brought back. File system failures throw ZelpError. Passwords go through PasswordStore:
// the file keeps a reference where the keyring holds one, while Game keeps the password itself.
//
// Not thread-safe: one store per thread (zelp uses it from its main thread only).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/PasswordStore.h"
#include "host/SettingsFile.h"
#include "host/ZelpHome.h"

class GameStore {
public:
    struct Game {
        std::string name;
        SettingsFile::Content content;
        // What the file held when loaded (nothing for a new game), and whether it read cleanly.
        std::optional<std::string> loadedBytes;
        bool clean = true;
    };

    GameStore(const ZelpHome& home, std::ostream& warnings);

    // Names of all games, in byte order. Files in games/ that are not ours are warned about.
    std::vector<std::string> List() const;
    // Nothing when the game does not exist.
    std::optional<Game> Load(const std::string& name) const;
    // A new, empty game (not yet on disk).
    static Game Create(const std::string& name);
    // False only when the game's file was removed since it was loaded (nothing is written then).
    bool Save(Game& game) const;
    // False when the game did not exist.
    bool Remove(const std::string& name) const;

    // The last report turn accepted for a game, if any.
    std::optional<uint32_t> LastTurn(const std::string& name) const;
    void SetLastTurn(const std::string& name, uint32_t turn) const;

    std::string PathOf(const std::string& name) const;
    PasswordStore& Passwords() const { return m_passwords; }

private:
    std::string TurnPathOf(const std::string& name) const;
    void Warn(const std::string& text) const;

    const ZelpHome& m_home;
    std::ostream& m_warnings;
    mutable PasswordStore m_passwords;
};
