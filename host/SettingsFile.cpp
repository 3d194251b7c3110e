/*
 * Serialize writes the header, an optional @tag line, an optional @version line, then the entries
 * in map order through EntryLine. Parse splits the bytes into lines and skips comments and empty
 * lines. It sends lines starting with a raw "@" to the tag and version handling and the rest into
 * entries, recording a Problem rather than failing. The key escaping in EscapeKey is what lets
 * Parse tell those kinds of line apart.
 */
#include "host/SettingsFile.h"

#include <charconv>

#include "host/TextEscape.h"

namespace {

const char Header[] = "# zelp game settings: one KEY=VALUE per line; \\\\ \\n \\r \\t \\xNN are escapes\n";

std::string EscapeKey(std::string_view key)
{
    // "=" is escaped as well, so a key "a=b" cannot end early at its own "=".
    std::string escaped = TextEscape::Escape(key, "=");
    // A leading "@" or "#" would read back as a tag line or a comment.
    if (!escaped.empty() && (escaped[0] == '@' || escaped[0] == '#'))
        escaped.replace(0, 1, escaped[0] == '@' ? "\\x40" : "\\x23");
    return escaped;
}

// The whole text must be an unsigned number that fits uint32_t: "" and "12x" fail, "-1" fails in
// from_chars, and "4294967296" fails as out of range.
bool ParseVersion(std::string_view text, uint32_t& version)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string SettingsFile::EntryLine(const std::string& key, const std::string& value)
{
    return EscapeKey(key) + "=" + TextEscape::Escape(value);
}

std::string SettingsFile::Serialize(const Content& content)
{
    std::string out = Header;
    if (content.hasTag)
        out += "@tag=" + TextEscape::Escape(content.tag) + "\n";
    if (content.hasVersion)
        out += "@version=" + std::to_string(content.version) + "\n";
    for (const auto& [key, value] : content.entries)
        out += EntryLine(key, value) + "\n";
    return out;
}

SettingsFile::Parsed SettingsFile::Parse(std::string_view bytes)
{
    Parsed parsed;
    Content& content = parsed.content;
    auto problem = [&parsed](size_t line, std::string message) {
        parsed.problems.push_back({line, std::move(message)});
    };

    size_t lineNumber = 0;
    for (size_t start = 0; start < bytes.size();) {
        ++lineNumber;
        size_t end = bytes.find('\n', start);
        const bool complete = end != std::string_view::npos;
        if (!complete)
            end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        start = complete ? end + 1 : end;
        if (!complete)
            problem(lineNumber, "the file ends inside this line (cut short?)");
        // Only one CR is removed, the one just before the line end.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // This tests the raw first byte; a key written with an escaped "#" starts with a backslash
        // and is read as an entry.
        if (line.empty() || line[0] == '#')
            continue;

        // The first "=" splits the line, so "k=a=b" gives key "k" and value "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem(lineNumber, "not KEY=VALUE (no \"=\"); line skipped");
            continue;
        }
        std::string key;
        std::string value;
        std::string reason;
        if (!TextEscape::Unescape(line.substr(0, equals), key, reason) ||
            !TextEscape::Unescape(line.substr(equals + 1), value, reason)) {
            problem(lineNumber, reason + "; line skipped");
            continue;
        }

        // This tests the raw byte, so a key saved with an escaped "@" becomes an ordinary entry
        // even though its unescaped form starts with "@".
        if (line[0] == '@') {
            if (key == "@tag") {
                if (content.hasTag)
                    problem(lineNumber, "a second @tag line; this one wins");
                content.hasTag = true;
                content.tag = value;
            } else if (key == "@version") {
                uint32_t version = 0;
                if (!ParseVersion(value, version)) {
                    problem(lineNumber, "@version is not a number from 0 to 4294967295; line skipped");
                    continue;
                }
                if (content.hasVersion)
                    problem(lineNumber, "a second @version line; this one wins");
                content.hasVersion = true;
                content.version = version;
            } else {
                problem(lineNumber, "unknown line \"" + TextEscape::Escape(key) + "\"; line skipped");
            }
            continue;
        }

        // Assigning rather than inserting lets the later line win, as the message says.
        const auto [where, inserted] = content.entries.insert_or_assign(std::move(key), std::move(value));
        if (!inserted)
            problem(lineNumber, "key \"" + TextEscape::Escape(where->first) + "\" given again; this line wins");
    }
    return parsed;
}
