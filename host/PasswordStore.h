// The passwords of games (the keys PswdPOP3 and Password), kept out of the game files where the
// system allows it. Per key, the game's map says where the password comes from:
//
//   KEYCommand=CMD  zelp runs CMD with /bin/sh whenever it hands the game to the plug-in, and
//                   takes the first line CMD prints (at most CommandLimit; a failure is warned
//                   about and the plug-in gets no password). Nothing of the password is stored.
//   KEYKeyring=ID   the password lies in the desktop keyring (the Secret Service, reached through
//                   libsecret's secret-tool), as the item whose attribute zelp-password is ID.
//   KEY=PASSWORD    in the game's file, as zelp always kept it: where no keyring answers, or
//                   with ZELP_KEYRING=off.
//
// Protect prepares a game's map for its file: a command drops the password itself; a plain
// password moves into the keyring when one answers (the item is written before the file that
// names it, and only when it differs from what the keyring holds) and the file keeps the
// reference; without a keyring it stays plain and one note line says so. Items no file names
// any more are listed, to be cleared once the file is written (Forget). Reveal does the reverse
// for the plug-in: it puts each password the map refers to under its key. The keyring counts as
// absent when no session bus is configured or ZELP_KEYRING=off, and for the rest of the process
// once secret-tool is missing or fails (the notes then say why).
//
// Not thread-safe: one store per thread (zelp uses it from its main thread). Never throws for
// a keyring or command failure; those are warned about on the notes stream.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class PasswordStore {
public:
    using Entries = std::map<std::string, std::string>;

    static constexpr std::chrono::seconds CommandLimit{30};
    // A keyring may ask its user to unlock it first.
    static constexpr std::chrono::seconds KeyringLimit{60};

    explicit PasswordStore(std::ostream& notes);

    // The keys that hold a password.
    static const std::vector<std::string>& Keys();
    // KEYCommand and KEYKeyring of a password key; nothing for any other key.
    static std::vector<std::string> Companions(const std::string& key);
    // Whether `key` is a KEYCommand (a key the user sets, zelp's own and not the plug-in's).
    static bool IsCommand(const std::string& key);
    // Whether the map gives the password of `key` in any of the three ways.
    static bool Given(const Entries& entries, const std::string& key);
    // `key` was just set by the user: a password replaces a command, a command a password.
    static void Assigned(Entries& entries, const std::string& key);

    struct Protected {
        Entries entries;
        std::vector<std::string> stale;   // keyring items to clear once the file is written
    };
    // `before` is what the file held (nothing for a new game).
    Protected Protect(const std::string& game, const Entries& entries, const Entries& before);
    void Forget(const std::vector<std::string>& ids);
    // Every keyring item the map refers to.
    static std::vector<std::string> References(const Entries& entries);

    void Reveal(const std::string& game, Entries& entries);

private:
    bool KeyringUsable();
    void KeyringFailed(const std::string& why);
    std::optional<std::string> Lookup(const std::string& id);
    bool Store(const std::string& id, const std::string& label, const std::string& password);
    void Note(const std::string& text);

    std::ostream& m_notes;
    std::optional<bool> m_keyring;
    std::string m_failure;   // why the keyring stopped answering, for the notes
    bool m_off = false;   // ZELP_KEYRING=off: the user's choice, noted nowhere
    bool m_noted = false;
    // What the keyring holds, as far as this process wrote or read it.
    std::map<std::string, std::string> m_known;
};
