// The text format of one game's settings file, and its parser.
//
//   # zelp game settings ...        comment lines start with "#"
//   @tag=SK                         the tag and version the map was last saved with
//   @version=100
//   KEY=VALUE                       one entry per line, keys in byte order
//
// Keys and values are escaped with TextEscape; a key also escapes "=" and a leading "@" or "#",
// so the first raw "=" of an entry line always ends its key and any byte string round-trips,
// empty values included. Empty lines are skipped and a CR before a line end is dropped, so a file
// edited with CR-LF line ends still reads.
//
// Parse never fails: it keeps every line that reads and reports each line that does not (no "=",
// a bad escape, an unknown or malformed "@" line, a key given twice, a last line without its line
// end) with its line number. A later line for the same key wins.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class SettingsFile {
public:
    struct Content {
        bool hasTag = false;
        std::string tag;
        bool hasVersion = false;
        uint32_t version = 0;
        std::map<std::string, std::string> entries;

        bool operator==(const Content&) const = default;
    };
    struct Problem {
        size_t line;            // 1-based
        std::string message;
    };
    struct Parsed {
        Content content;
        std::vector<Problem> problems;
    };

    static Parsed Parse(std::string_view bytes);
    static std::string Serialize(const Content& content);

    // One entry as "KEY=VALUE" with the file's escapes; also how `zelp game show` prints it.
    static std::string EntryLine(const std::string& key, const std::string& value);
};
