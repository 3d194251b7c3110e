/*
 * Carries out the game subcommands on the settings GameStore keeps in the home. Set parses and
 * checks KEY=VALUE pairs, saves them, and can list the keys a connection type uses. Unset, Show,
 * Remove and List read or change stored games, and Keys prints the key descriptions. Each
 * subcommand that takes a name first passes it to GameStore::Create, so an unusable name is
 * refused before the home is opened. Show and the key list print "*****" in place of a set
 * secret's value.
 */
#include "host/GameCommand.h"

#include <map>

#include "host/GameStore.h"
#include "host/PasswordStore.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"

namespace {

ZelpError UnknownGame(const std::string& name)
{
    return ZelpError("unknown game \"" + TextEscape::Escape(name) + "\" (zelp game list shows the games)");
}

std::string Value(const SettingsFile::Content& content, const std::string& key)
{
    // A missing key reads as empty, the same as a key set to an empty value.
    const auto found = content.entries.find(key);
    return found == content.entries.end() ? std::string() : found->second;
}

// The connection type the plug-in takes from the map: a missing key is the plug-in's default.
std::string ModeOf(const SettingsFile::Content& content)
{
    const auto found = content.entries.find("TRNMode");
    return found == content.entries.end() ? "2" : found->second;
}

} // namespace

GameCommand::GameCommand(std::string homePath, std::ostream& out, std::ostream& err)
    : m_homePath(std::move(homePath)), m_out(out), m_err(err)
{
}

int GameCommand::Set(const std::string& name, const std::vector<std::string>& assignments, bool force,
                     std::optional<GameKeys::Mode> listFor)
{
    // Check every argument before anything is written, so a typo changes nothing.
    std::map<std::string, std::string> updates;
    for (const std::string& assignment : assignments) {
        // Only the first "=" splits, so "KEY=a=b" sets "a=b" and "KEY=" sets an empty value. A key
        // given twice keeps its last value.
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos)
            throw ZelpError::Usage("game set: \"" + TextEscape::Escape(assignment) + "\" is not KEY=VALUE");
        if (equals == 0)
            throw ZelpError::Usage("game set: \"" + TextEscape::Escape(assignment) + "\" has an empty key");
        const std::string key = assignment.substr(0, equals);
        std::string value = assignment.substr(equals + 1);
        // With force, or for a key PasswordStore takes as a command, the value is stored
        // unchecked.
        if (!force && !PasswordStore::IsCommand(key))
            if (const std::optional<std::string> problem = GameKeys::Check(key, value))
                throw ZelpError::Usage("game set: " + *problem);
        updates[key] = std::move(value);
    }
    GameStore::Create(name);   // refuses an unusable name before the home is touched

    const ZelpHome home(m_homePath, !updates.empty());
    const GameStore store(home, m_err);
    std::optional<GameStore::Game> loaded = store.Load(name);
    // A game not yet stored starts from GameStore::Create, so set also creates games.
    GameStore::Game game = loaded.value_or(GameStore::Create(name));
    if (!updates.empty()) {
        for (auto& [key, value] : updates) {
            // PasswordStore::Assigned sees the map before the new value goes in.
            PasswordStore::Assigned(game.content.entries, key);
            game.content.entries[key] = std::move(value);
        }
        store.Save(game);
    }

    // Warns only when this call touched TRNMode or SubjPOP3 or asked for the Mail list, and the
    // stored TRNMode is "1" with SubjPOP3 empty. A missing TRNMode counts as "2" and never warns.
    const bool mailTouched = updates.count("TRNMode") != 0 || updates.count("SubjPOP3") != 0 ||
                             listFor == GameKeys::Mail;
    if (mailTouched && ModeOf(game.content) == "1" && Value(game.content, "SubjPOP3").empty())
        m_err << "zelp: warning: game \"" << TextEscape::Escape(name)
              << "\" checks mail without a subject filter (SubjPOP3): every message in the mailbox passes, "
                 "another game's report too; set SubjPOP3 to a part of this game's subjects" << std::endl;

    if (!listFor)
        return 0;
    // Each key's modes and needed are bit masks over the connection types; this mode's bit picks
    // the rows.
    const unsigned bit = 1u << *listFor;
    const std::string mode = std::to_string(static_cast<uint32_t>(*listFor));
    m_out << "A " << GameKeys::ModeName(*listFor) << " game (TRNMode=" << mode << ") uses these keys:\n";
    std::string missing;
    // The connection type first: it is what makes the game one of this type.
    std::vector<const GameKeys::Key*> keys = {GameKeys::Find("TRNMode")};
    for (const GameKeys::Key& key : GameKeys::All())
        if ((key.use.modes & bit) != 0 && &key != keys.front())
            keys.push_back(&key);
    for (const GameKeys::Key* entry : keys) {
        const GameKeys::Key& key = *entry;
        const bool needed = (key.use.needed & bit) != 0;
        const auto stored = game.content.entries.find(key.name);
        // A secret counts as present when PasswordStore reports it given, even with no value in
        // the map.
        const bool present = (stored != game.content.entries.end() && !stored->second.empty()) ||
                             (key.secret && PasswordStore::Given(game.content.entries, key.name));
        std::string state;
        bool lacking = false;
        if (std::string(key.name) == "TRNMode") {
            // The TRNMode row is compared with the requested mode, not checked for presence. A
            // game of another type shows "missing (now 2)", and the suggestion names the requested
            // mode.
            lacking = ModeOf(game.content) != mode;
            state = lacking ? "missing (now " + TextEscape::Escape(ModeOf(game.content)) + ")" : "set: " + mode;
        } else if (present) {
            state = "set: " + (key.secret ? std::string("*****") : TextEscape::Escape(stored->second));
        } else if (needed) {
            lacking = true;
            state = "missing";
        } else {
            // defaults is a C string, and an empty one reads "not set".
            state = *key.defaults ? std::string("default: ") + key.defaults : "not set";
        }
        if (lacking)
            missing += std::string(missing.empty() ? "" : " ") + key.name + "=" +
                       (std::string(key.name) == "TRNMode" ? mode : "...");
        std::string label = std::string("  ") + key.name;
        // The label and need columns are cut or padded to 14 and 10 characters. The state is
        // padded to 26 but never cut, so a longer one pushes the meaning right.
        label.resize(14, ' ');
        std::string need = needed ? "needed" : "optional";
        need.resize(10, ' ');
        std::string shown = state;
        if (shown.size() < 26)
            shown.resize(26, ' ');
        m_out << label << need << shown << "  " << key.meaning << "\n";
    }
    // With the mode right and one needed key K unset, this prints "Still missing: zelp game set
    // NAME K=...".
    if (missing.empty())
        m_out << "Nothing needed is missing.\n";
    else
        m_out << "Still missing: zelp game set " << TextEscape::Escape(name) << " " << missing << "\n";
    m_out.flush();
    return 0;
}

int GameCommand::Unset(const std::string& name, const std::vector<std::string>& keys)
{
    GameStore::Create(name);
    const ZelpHome home(m_homePath, false);
    const GameStore store(home, m_err);
    std::optional<GameStore::Game> game = store.Load(name);
    if (!game)
        throw UnknownGame(name);
    // Every key is checked before any is erased, so one unknown key leaves the game unchanged. A
    // known key the game lacks passes without a word.
    for (const std::string& key : keys) {
        // A key the map holds goes whatever it is; a stranger is most likely a typo.
        if (game->content.entries.count(key) != 0 || GameKeys::Find(key) != nullptr)
            continue;
        const std::optional<std::string> nearest = GameKeys::Nearest(key);
        throw ZelpError::Usage("game unset: game \"" + TextEscape::Escape(name) + "\" has no key \"" +
                               TextEscape::Escape(key) + "\"" +
                               (nearest ? "; did you mean " + *nearest + "?" : std::string()));
    }
    for (const std::string& key : keys) {
        // A key's PasswordStore companions go with it. The game is saved even when none of the
        // keys was there.
        game->content.entries.erase(key);
        for (const std::string& companion : PasswordStore::Companions(key))
            game->content.entries.erase(companion);
    }
    store.Save(*game);
    return 0;
}

int GameCommand::Show(const std::string& name, bool all)
{
    GameStore::Create(name);
    const ZelpHome home(m_homePath, false);
    const GameStore store(home, m_err);
    const std::optional<GameStore::Game> game = store.Load(name);
    if (!game)
        throw UnknownGame(name);
    // The @tag and @version lines appear only with all, and internal keys are hidden without it.
    if (all && game->content.hasTag)
        m_out << "@tag=" << TextEscape::Escape(game->content.tag) << '\n';
    if (all && game->content.hasVersion)
        m_out << "@version=" << game->content.version << '\n';
    for (const auto& [key, value] : game->content.entries) {
        if (!all && GameKeys::Internal(key))
            continue;
        const GameKeys::Key* known = GameKeys::Find(key);
        // A known secret is masked only when it has a value; an empty one prints empty.
        const bool masked = known != nullptr && known->secret && !value.empty();
        m_out << SettingsFile::EntryLine(key, masked ? "*****" : value) << '\n';
    }
    m_out.flush();
    return 0;
}

int GameCommand::Remove(const std::string& name)
{
    GameStore::Create(name);
    const ZelpHome home(m_homePath, false);
    const GameStore store(home, m_err);
    // A false result from Remove means no such game was stored, and it becomes the unknown-game
    // error.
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

int GameCommand::Keys()
{
    m_out << GameKeys::Describe();
    m_out.flush();
    return 0;
}
