// How zelp reads the turn number of a report the plug-in hands over.
//
// The rule, also shown by `zelp run --help`: the first number that follows the word "turn"
// (any case, not part of a longer word before it) in the first 200 lines of the file, where only
// blanks, tabs and the characters : # = . - may stand between the word and the number. Lines are
// looked at up to their first 4096 bytes, and no more than 200 * 4097 bytes of the file are read.
// Numbers above 2147483647 do not count.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ReportTurn {
public:
    static constexpr int LineLimit = 200;
    static constexpr size_t LineBytes = 4096;
    static constexpr uint32_t Largest = 2147483647u;

    // The turn found in one line, if any.
    static std::optional<uint32_t> InLine(std::string_view line);
    // The turn found in the file, or nothing (also when the file cannot be read).
    static std::optional<uint32_t> InFile(const std::string& path);
};
