/*
 * Keeps each waiting message as one settings-style file in the home's outbox folder, named by its
 * encoded ID plus ".msg". Add stamps the queue time and writes the file atomically. List reads
 * every ".msg" file through Load, which warns about and skips any file that is malformed or whose
 * ID disagrees with its name, and sorts the rest. Find and Remove go straight to the path built by
 * PathOf, which checks the ID first, so those calls reject an empty or overlong ID before touching
 * the disk.
 */
#include "host/Outbox.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <dirent.h>

#include "host/AtomicFile.h"
#include "host/GameFileName.h"
#include "host/SettingsFile.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"

namespace {

const std::string Suffix = ".msg";
const char Header[] = "# zelp outbox message: one KEY=VALUE per line; \\\\ \\n \\r \\t \\xNN are escapes\n";

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Serialize(const Outbox::Message& message)
{
    std::string out = Header;
    out += SettingsFile::EntryLine("GameName", message.game) + "\n";
    out += SettingsFile::EntryLine("ID", message.id) + "\n";
    out += SettingsFile::EntryLine("Turn", message.turn) + "\n";
    out += SettingsFile::EntryLine("Queued", std::to_string(message.queued)) + "\n";
    // Last, so a message cut short in an editor shows at once as a body without its line end.
    out += SettingsFile::EntryLine("Body", message.body) + "\n";
    return out;
}

} // namespace

Outbox::Outbox(const ZelpHome& home, std::ostream& warnings) : m_home(home), m_warnings(warnings) {}

void Outbox::Warn(const std::string& text) const
{
    m_warnings << "zelp: warning: " << text << std::endl;
}

void Outbox::CheckId(const std::string& id)
{
    if (id.empty())
        throw ZelpError::Usage("a message ID must not be empty");
    // Any ZelpError from encoding the ID is reported as a usage error about its length, and the
    // encoded value is discarded here.
    try {
        GameFileName::Encode(id);
    } catch (const ZelpError&) {
        throw ZelpError::Usage("the message ID is too long (at most " + std::to_string(GameFileName::MaxStem) +
                               " bytes once encoded for its file name)");
    }
}

std::string Outbox::PathOf(const std::string& id) const
{
    CheckId(id);
    return m_home.Outbox() + "/" + GameFileName::Encode(id) + Suffix;
}

void Outbox::Add(Message& message, bool replace) const
{
    // The path is built first, so a bad ID throws before the outbox folder is created.
    const std::string path = PathOf(message.id);
    ZelpHome::EnsureFolder(m_home.Outbox());
    // The queue time is always taken now, in nanoseconds since the epoch, and overwrites whatever
    // the caller set; it becomes List's sort key.
    message.queued = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    if (replace) {
        AtomicFile::Write(path, Serialize(message));
        return;
    }
    // WriteNew fails rather than overwrite, so a second Add with the same ID leaves the first
    // message in place and throws.
    if (!AtomicFile::WriteNew(path, Serialize(message)))
        throw ZelpError("a message with the ID \"" + TextEscape::Escape(message.id) +
                        "\" waits in the outbox already (zelp outbox lists it; --replace replaces it, "
                        "zelp outbox retry sends it again)");
}

std::optional<Outbox::Message> Outbox::Load(const std::string& path, const std::string& expectedId) const
{
    const std::optional<std::string> bytes = AtomicFile::Read(path);
    // When Read gives no bytes, the message is treated as absent, with no warning.
    if (!bytes)
        return std::nullopt;
    const SettingsFile::Parsed parsed = SettingsFile::Parse(*bytes);
    const std::string shown = TextEscape::Escape(path);
    // Any parse problem rejects the whole file. Each problem is warned with its line number, and
    // the file stays in place for repair by hand.
    if (!parsed.problems.empty()) {
        for (const SettingsFile::Problem& problem : parsed.problems)
            Warn(shown + ":" + std::to_string(problem.line) + ": " + problem.message);
        Warn(shown + ": not a whole message; left in the outbox and not handed over");
        return std::nullopt;
    }
    const auto& entries = parsed.content.entries;
    const auto value = [&entries](const char* key) -> std::optional<std::string> {
        const auto found = entries.find(key);
        return found == entries.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    Message message;
    const std::optional<std::string> game = value("GameName");
    const std::optional<std::string> id = value("ID");
    const std::optional<std::string> body = value("Body");
    const std::optional<std::string> queued = value("Queued");
    // GameName must be non-empty, while ID and Body only have to be present, so an empty Body is
    // accepted.
    if (!game || game->empty() || !id || !body) {
        Warn(shown + ": lacks GameName, ID or Body; left in the outbox and not handed over");
        return std::nullopt;
    }
    // The ID inside must equal the one decoded from the file name. Otherwise Find and Remove by ID
    // would disagree with the file's contents.
    if (*id != expectedId) {
        Warn(shown + ": its ID \"" + TextEscape::Escape(*id) + "\" does not match its file name; left in the outbox");
        return std::nullopt;
    }
    message.game = *game;
    message.id = *id;
    // Turn is optional and defaults to empty.
    message.turn = value("Turn").value_or(std::string());
    message.body = *body;
    if (queued) {
        // Queued must be a whole decimal integer. A value such as "12x" or "" leaves it at 0,
        // which sorts that message before every stamped one.
        const auto [end, error] = std::from_chars(queued->data(), queued->data() + queued->size(), message.queued);
        if (error != std::errc() || end != queued->data() + queued->size())
            message.queued = 0;
    }
    return message;
}

std::vector<Outbox::Message> Outbox::List() const
{
    std::vector<Message> messages;
    // No home means nothing is queued. A home without an outbox folder (ENOENT) also lists as
    // empty, since Add creates the folder only on demand.
    if (!m_home.Exists())
        return messages;
    DIR* folder = ::opendir(m_home.Outbox().c_str());
    if (folder == nullptr) {
        if (errno == ENOENT)
            return messages;
        throw ZelpError("cannot read " + m_home.Outbox() + ": " + std::strerror(errno));
    }
    std::vector<std::string> files;
    // readdir returns null both at the end and on error, so errno is cleared before each call and
    // read afterwards to tell the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        files.push_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        throw ZelpError("cannot read " + m_home.Outbox() + ": " + std::strerror(error));

    // Names are collected before the folder is closed and only then loaded, so a warning or
    // exception never leaves the directory handle open.
    for (const std::string& file : files) {
        // Temporary files of a write in progress end otherwise.
        if (!EndsWith(file, Suffix))
            continue;
        const std::optional<std::string> id =
            GameFileName::Decode(std::string_view(file).substr(0, file.size() - Suffix.size()));
        const std::string path = m_home.Outbox() + "/" + file;
        if (!id) {
            Warn(TextEscape::Escape(path) + ": not a file name zelp makes; ignored");
            continue;
        }
        if (std::optional<Message> message = Load(path, *id))
            messages.push_back(std::move(*message));
    }
    // Ties in queue time fall back to the ID, so the order is the same on every run.
    std::sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
        return a.queued != b.queued ? a.queued < b.queued : a.id < b.id;
    });
    return messages;
}

std::optional<Outbox::Message> Outbox::Find(const std::string& id) const
{
    if (!m_home.Exists())
        return std::nullopt;
    // Unlike List, this throws a usage error for a bad ID, through PathOf.
    return Load(PathOf(id), id);
}

bool Outbox::Remove(const std::string& id, const std::optional<std::string>& game) const
{
    if (!m_home.Exists())
        return false;
    // With a game given, the message must load and belong to that game; a file that fails to load
    // then counts as absent and stays. Without a game, the file is removed whether or not it reads
    // cleanly.
    if (game) {
        const std::optional<Message> message = Find(id);
        if (!message || message->game != *game)
            return false;
    }
    return AtomicFile::Remove(PathOf(id));
}
