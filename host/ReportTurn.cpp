/*
 * Finds a report's turn number by the rule in the header. InLine scans every position of a line
 * for the word "turn" and reads the number after it. InFile feeds InLine the file's lines one at a
 * time, capping lines, line length and total bytes read.
 */
#include "host/ReportTurn.h"

#include "platform/Ascii.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ':' || c == '#' || c == '=' || c == '.' || c == '-'; }

} // namespace

std::optional<uint32_t> ReportTurn::InLine(std::string_view line)
{
    for (size_t at = 0; at + 4 <= line.size(); ++at) {
        // A "turn" preceded by a letter, digit or "_" is skipped, so "return 5" does not count but
        // "Turn: 12" does.
        if (!Ascii::StartsWithNoCase(line.substr(at), "turn") || (at > 0 && IsWordChar(line[at - 1])))
            continue;
        size_t i = at + 4;
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        uint64_t value = 0;
        size_t digits = 0;
        // Reading stops once the value passes Largest, so the uint64_t cannot overflow. runGoesOn
        // then rejects the number.
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && value <= Largest) {
            value = value * 10 + static_cast<uint64_t>(line[i] - '0');
            ++digits;
            ++i;
        }
        const bool runGoesOn = i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
        // "turn 99999999999" is rejected and the scan moves on to a later "turn" in the same line.
        if (digits > 0 && !runGoesOn && value <= Largest)
            return static_cast<uint32_t>(value);
    }
    return std::nullopt;
}

std::optional<uint32_t> ReportTurn::InFile(const std::string& path)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    std::string line;
    int lines = 0;
    bool skippingRest = false;
    // A file without line ends (a binary report) is not read to its end either.
    size_t budget = LineLimit * (LineBytes + 1);
    for (int c = std::fgetc(file.get());; c = std::fgetc(file.get())) {
        if (budget-- == 0)
            c = EOF;
        if (c == EOF || c == '\n') {
            if (const std::optional<uint32_t> turn = InLine(line))
                return turn;
            if (c == EOF || ++lines >= LineLimit)
                return std::nullopt;
            line.clear();
            skippingRest = false;
        } else if (!skippingRest) {
            line += static_cast<char>(c);
            // After 4096 bytes the rest of the line is dropped, but its line end still counts
            // toward LineLimit.
            skippingRest = line.size() >= LineBytes;
        }
    }
}
