/*
 * Keeps the two secret settings, Password and PswdPOP3, out of a game's settings file where it
 * can. Protect turns a plain value into a reference KEYKeyring=ID to an item stored with
 * secret-tool, or keeps the value plain when no keyring answers. Reveal turns references and
 * KEYCommand shell commands back into the plain value for the plug-in. Passwords are cached by ID
 * in m_known, and whether the keyring is usable is decided once and then latched off at the first
 * secret-tool failure.
 */
#include "host/PasswordStore.h"

#include <algorithm>
#include <cstdlib>
#include <sys/random.h>
#include <unistd.h>

#include "host/ChildCommand.h"
#include "host/TextEscape.h"

namespace {

const char CommandSuffix[] = "Command";
const char KeyringSuffix[] = "Keyring";
const char Attribute[] = "zelp-password";

std::string Get(const PasswordStore::Entries& entries, const std::string& key)
{
    const auto found = entries.find(key);
    return found == entries.end() ? std::string() : found->second;
}

std::string FirstLine(const std::string& text)
{
    // Takes everything before the first newline, minus one trailing carriage return: "abc\r\nxyz"
    // gives "abc", and text without a newline is kept whole.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string NewId()
{
    // Produces 16 random bytes spelled as 32 lowercase hex digits. getrandom may return fewer
    // bytes than asked, so it is called again until the buffer is full.
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bytes) {
        id += hex[byte >> 4];
        id += hex[byte & 15];
    }
    return id;
}

std::string Why(const ChildCommand::Result& result)
{
    // Cases are checked in order: not started, timed out, ended by a signal, and then the exit
    // status followed by the first line of standard error, if any.
    if (!result.started)
        return result.problem;
    if (result.timedOut)
        return "no answer in time";
    const std::string line = FirstLine(result.err);
    if (result.exitStatus < 0)
        return "ended by a signal";
    return "exit status " + std::to_string(result.exitStatus) + (line.empty() ? "" : ": " + line);
}

} // namespace

PasswordStore::PasswordStore(std::ostream& notes) : m_notes(notes) {}

const std::vector<std::string>& PasswordStore::Keys()
{
    // These are the only keys treated as secrets; every helper below matches against this list.
    static const std::vector<std::string> keys = {"Password", "PswdPOP3"};
    return keys;
}

std::vector<std::string> PasswordStore::Companions(const std::string& key)
{
    // Only the two secret keys have companions (Password gives PasswordCommand and
    // PasswordKeyring); any other key gets none.
    for (const std::string& secret : Keys())
        if (key == secret)
            return {key + CommandSuffix, key + KeyringSuffix};
    return {};
}

bool PasswordStore::IsCommand(const std::string& key)
{
    for (const std::string& secret : Keys())
        if (key == secret + CommandSuffix)
            return true;
    return false;
}

// A secret counts as given when it, its command or its keyring reference is non-empty.
bool PasswordStore::Given(const Entries& entries, const std::string& key)
{
    if (!Get(entries, key).empty())
        return true;
    for (const std::string& companion : Companions(key))
        if (!Get(entries, companion).empty())
            return true;
    return false;
}

void PasswordStore::Assigned(Entries& entries, const std::string& key)
{
    // Setting a password drops its command and its reference, and setting a command drops the
    // plain value and the reference, so one source stays. Setting a Keyring key itself erases
    // nothing.
    for (const std::string& secret : Keys()) {
        if (key == secret) {
            entries.erase(secret + CommandSuffix);
            entries.erase(secret + KeyringSuffix);
        } else if (key == secret + CommandSuffix) {
            entries.erase(secret);
            entries.erase(secret + KeyringSuffix);
        }
    }
}

std::vector<std::string> PasswordStore::References(const Entries& entries)
{
    std::vector<std::string> ids;
    for (const std::string& secret : Keys())
        if (const std::string id = Get(entries, secret + KeyringSuffix); !id.empty())
            ids.push_back(id);
    return ids;
}

PasswordStore::Protected PasswordStore::Protect(const std::string& game, const Entries& entries, const Entries& before)
{
    Protected result{entries, {}};
    Entries& out = result.entries;
    for (const std::string& key : Keys()) {
        const std::string keyringKey = key + KeyringSuffix;
        // A secret with neither a command nor a plain value is left as it is, keyring reference
        // included.
        const std::string plain = Get(out, key);
        if (!Get(out, key + CommandSuffix).empty()) {
            // The command gives the password; what the plug-in was given of it is not kept.
            out.erase(key);
            out.erase(keyringKey);
        } else if (!plain.empty()) {
            // The ID is reused from the new entries, then from the old ones, so re-entering a
            // password overwrites the same keyring item; only a secret without an ID gets a fresh
            // random one.
            std::string id = Get(out, keyringKey);
            if (id.empty())
                id = Get(before, keyringKey);
            if (id.empty())
                id = NewId();
            // When the cache already holds this exact password, the store call is skipped.
            // KeyringUsable is tested first, so nothing is stored while the keyring is off.
            const std::optional<std::string> held = m_known.count(id) ? std::optional(m_known[id]) : std::nullopt;
            if (KeyringUsable() &&
                (held == plain || Store(id, "zelp: " + key + " of the game " + TextEscape::Escape(game), plain))) {
                out.erase(key);
                out[keyringKey] = id;
            } else {
                // The reference is dropped and the plain value stays in the file. The note is
                // printed at most once per instance and never when the user turned the keyring off
                // (m_off).
                out.erase(keyringKey);
                // Said when the user gives a password, not at every write of an unchanged one.
                if (plain != Get(before, key) && !m_off)
                    Note("zelp: note: no desktop keyring (Secret Service) answers" + m_failure + "; " + key +
                         " of the game \"" +
                     TextEscape::Escape(game) + "\" stays in its file in the home");
            }
        }
    }
    // What the file named before and names no more.
    const std::vector<std::string> now = References(out);
    // IDs the old entries referenced and the new ones no longer do are returned in stale; none of
    // them is deleted here.
    for (const std::string& id : References(before))
        if (std::find(now.begin(), now.end(), id) == now.end())
            result.stale.push_back(id);
    return result;
}

void PasswordStore::Forget(const std::vector<std::string>& ids)
{
    for (const std::string& id : ids) {
        // The cached password is dropped even when the keyring can no longer be reached.
        m_known.erase(id);
        if (!KeyringUsable())
            return;
        const ChildCommand::Result result = ChildCommand::Run({"secret-tool", "clear", Attribute, id}, "", KeyringLimit);
        // secret-tool clear fails when nothing matched, which is no harm here.
        if (!result.started || result.timedOut)
            KeyringFailed(Why(result));
    }
}

void PasswordStore::Reveal(const std::string& game, Entries& entries)
{
    for (const std::string& key : Keys()) {
        const std::string command = Get(entries, key + CommandSuffix);
        const std::string id = Get(entries, key + KeyringSuffix);
        // A command takes precedence over a keyring reference. A secret with neither keeps
        // whatever plain value the entries hold.
        if (!command.empty()) {
            // The command runs through /bin/sh with empty standard input under CommandLimit.
            // Success requires that it started, did not time out and exited with 0, and the first
            // line of its output becomes the password.
            const ChildCommand::Result result = ChildCommand::Run({"/bin/sh", "-c", command}, "", CommandLimit);
            if (result.started && !result.timedOut && result.exitStatus == 0) {
                entries[key] = FirstLine(result.out);
            } else {
                // On failure the password is set empty, and this warning, unlike Note, is printed
                // at every failure.
                entries[key] = "";
                m_notes << "zelp: warning: the command of " << key << " of the game \"" << TextEscape::Escape(game)
                        << "\" failed (" << Why(result) << "); the plug-in gets no password" << std::endl;
            }
        } else if (!id.empty()) {
            const std::optional<std::string> password = Lookup(id);
            if (!password)
                m_notes << "zelp: warning: " << key << " of the game \"" << TextEscape::Escape(game)
                        << "\" is not in the keyring" << (KeyringUsable() ? "" : ", since no keyring answers" + m_failure)
                        << "; the plug-in gets no password" << std::endl;
            // A missing item also yields an empty password.
            entries[key] = password.value_or("");
        }
    }
}

bool PasswordStore::KeyringUsable()
{
    // Decided once and cached in m_keyring, unless KeyringFailed has already set it to false.
    if (!m_keyring) {
        const char* choice = std::getenv("ZELP_KEYRING");
        // A bus counts as present when DBUS_SESSION_BUS_ADDRESS is non-empty or
        // $XDG_RUNTIME_DIR/bus exists.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // Without a configured bus the D-Bus library would try to launch one for an X display.
        const bool hasBus = (bus != nullptr && *bus != '\0') ||
                            (runtime != nullptr && *runtime != '\0' &&
                             ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
        // ZELP_KEYRING set to "off" or "no" turns the keyring off, and m_off records that choice
        // so Protect stays silent.
        m_off = choice != nullptr && (std::string(choice) == "off" || std::string(choice) == "no");
        m_keyring = hasBus && !m_off;
    }
    return *m_keyring;
}

void PasswordStore::KeyringFailed(const std::string& why)
{
    // Only the first failure is kept: once the keyring is off, later reasons are ignored, so
    // m_failure names what first went wrong.
    if (m_keyring == false)
        return;
    m_keyring = false;
    m_failure = " (secret-tool: " + why + ")";
}

std::optional<std::string> PasswordStore::Lookup(const std::string& id)
{
    // The cache is consulted first, so an ID stored or read earlier is still answered after the
    // keyring has been switched off.
    if (const auto known = m_known.find(id); known != m_known.end())
        return known->second;
    if (!KeyringUsable())
        return std::nullopt;
    const ChildCommand::Result result = ChildCommand::Run({"secret-tool", "lookup", Attribute, id}, "", KeyringLimit);
    // A failure to start, or a time-out, turns the keyring off for the rest of this instance's
    // life.
    if (!result.started || result.timedOut) {
        KeyringFailed(Why(result));
        return std::nullopt;
    }
    // Not found is exit status 1 with nothing printed.
    if (result.exitStatus != 0)
        return std::nullopt;
    // The output is cached and returned exactly as secret-tool printed it.
    m_known[id] = result.out;
    return result.out;
}

bool PasswordStore::Store(const std::string& id, const std::string& label, const std::string& password)
{
    // The password goes in on standard input rather than in the arguments, and the label names the
    // secret and the game.
    const ChildCommand::Result result =
        ChildCommand::Run({"secret-tool", "store", "--label=" + label, Attribute, id}, password, KeyringLimit);
    // Unlike a lookup, any non-zero exit here also turns the keyring off.
    if (!result.started || result.timedOut || result.exitStatus != 0) {
        KeyringFailed(Why(result));
        return false;
    }
    m_known[id] = password;
    return true;
}

void PasswordStore::Note(const std::string& text)
{
    // Only the first note of this instance is printed, so many games without a keyring produce a
    // single line.
    if (m_noted)
        return;
    m_noted = true;
    m_notes << text << std::endl;
}
