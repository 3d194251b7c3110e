// HOME/archive: what the plug-in handed over, kept by zelp whatever happens to the files later.
//
//   HOME/archive/index   one line per report and letter, fields separated by tabs and escaped
//                        with TextEscape: WHEN (seconds since 1970) GAME KIND TURN SENDER FILE
//   HOME/archive/NAME/   a copy of every report of the game NAME (GameFileName), named as the
//                        plug-in names it (STEM_012.rep), with "-2", "-3", ... when that name is
//                        taken by other bytes; the same bytes are kept once
//   HOME/archive/@unsorted/  a copy of every report whose game or turn is not known, under the
//                        name the plug-in handed it over with (".tmp" made ".rep"), numbered and
//                        kept once the same way ("@" is never part of a NAME)
//
// KIND is report, listing, letter, broadcast, hypercast or invitation; TURN is empty when not
// known, SENDER and FILE when none. Lines are appended (the home lock keeps to one writer); a line
// that does not read is skipped with a warning. Failures to write throw ZelpError. Not
// thread-safe; zelp uses it from its main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/ZelpHome.h"

class ReceivedArchive {
public:
    struct Entry {
        int64_t when = 0;
        std::string game;
        std::string kind;
        std::optional<uint32_t> turn;
        std::string sender;
        std::string file;
    };

    explicit ReceivedArchive(const ZelpHome& home);

    // Copies the report at `path` as STEM_TTT.EXT (".rep" for a ".tmp" file) and records it;
    // returns the copy's path (the earlier copy's when it holds the same bytes).
    std::string KeepReport(const std::string& game, const std::string& stem, uint32_t turn, const std::string& path) const;
    // The same for a report of no known game or turn, in @unsorted/.
    std::string KeepUnsorted(const std::string& path) const;
    void Record(const Entry& entry) const;
    // Every entry, oldest first; bad lines are warned about on `warnings`.
    std::vector<Entry> Read(std::ostream& warnings) const;

    std::string IndexPath() const { return m_home.Archive() + "/index"; }

private:
    // Writes `bytes` as BASE[-N]EXTENSION in `folder` (made when missing) and records it.
    std::string KeepCopy(const std::string& path, const std::string& folder, const std::string& base,
                         const std::string& extension, const std::string& game, std::optional<uint32_t> turn) const;

    const ZelpHome& m_home;
};
