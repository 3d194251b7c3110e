// The file formats of the host: settings files, file names of games, and the report turn rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/CommandWords.h"
#include "host/GameFileName.h"
#include "host/ReportTurn.h"
#include "host/SettingsFile.h"
#include "host/ZelpError.h"

namespace {

// Builds a string with each of the 256 byte values once, in ascending order and including the zero
// byte, so one value exercises every byte Serialize must escape or pass through.
std::string AllBytes()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Serialize then Parse must give back equal content with no problems, even for keys that start
// with "@" or "#", keys and values holding "=", line breaks, zero bytes or trailing blanks, and
// the empty key and empty value.
TEST(SettingsFileTest, AnyKeyAndValueRoundTripsByteForByte)
{
    SettingsFile::Content content;
    content.hasTag = true;
    content.tag = "S\nK";
    content.hasVersion = true;
    // The largest 32-bit unsigned value, so the version must round-trip at its upper edge.
    content.version = 4294967295u;
    content.entries = {
        {"Every byte", AllBytes()},
        {"key=with=equals", "value=with=equals"},
        {"@tag", "a key that looks like the tag line"},
        {"#comment", "a key that looks like a comment"},
        {"", "empty key"},
        {"Empty", ""},
        {"Trailing", "blank and backslash \\ "},
        {std::string("nul\0key", 7), "crlf\r\n"},
    };
    const std::string text = SettingsFile::Serialize(content);
    const SettingsFile::Parsed parsed = SettingsFile::Parse(text);
    // Google Test evaluates the streamed message only when the expectation fails, so front() is
    // reached only when the problem list is non-empty.
    EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front().message;
    EXPECT_EQ(parsed.content, content);
    // Every entry stays on one line: the file has one line per entry plus header and tag lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + static_cast<long>(content.entries.size()));
}

// The text mixes a comment line, the tag line, bad lines, a repeated key, a CRLF line, a blank
// line and a last line with no line end; the numbers in the trailing comments are the text's own
// 1-based lines.
TEST(SettingsFileTest, BadLinesAreReportedAndGoodLinesKept)
{
    const std::string text =
        "# comment\n"
        "@tag=SK\n"
        "Good=1\n"
        "junk line without equals\n"                    // 4
        "Cut=abc\\x4\n"                                  // 5
        "Odd=\\q\n"                                      // 6
        "@version=ten\n"                                 // 7
        "@colour=blue\n"                                 // 8
        "Good=2\n"                                       // 9: given again, wins
        "Crlf=kept\r\n"
        "\n"
        "Last=partial";                                  // 12: no line end
    const SettingsFile::Parsed parsed = SettingsFile::Parse(text);
    // The repeated key keeps its last value "2", the "\r" before the line end is dropped, and the
    // unterminated last line is kept even though it is also reported.
    const std::map<std::string, std::string> expected = {{"Good", "2"}, {"Crlf", "kept"}, {"Last", "partial"}};
    EXPECT_EQ(parsed.content.entries, expected);
    EXPECT_TRUE(parsed.content.hasTag);
    // "@version=ten" is not a number, so hasVersion stays false rather than taking some default.
    EXPECT_FALSE(parsed.content.hasVersion);
    std::vector<size_t> lines;
    for (const SettingsFile::Problem& problem : parsed.problems)
        lines.push_back(problem.line);
    // One problem per bad line, in text order; the comment line, the blank line and the CRLF line
    // add none, while the second "Good" and the cut-off last line each add one.
    EXPECT_EQ(lines, (std::vector<size_t>{4, 5, 6, 7, 8, 9, 12}));
}

TEST(GameFileNameTest, EveryNameGetsASafeStemThatDecodesBack)
{
    // Letters, digits, ".", "_" and "-" stay as they are, and every other byte becomes "%" plus
    // two upper-case hex digits; "." and ".." are fully escaped so a stem never names the current
    // or parent folder, while "..." passes unchanged.
    const struct {
        std::string name;
        std::string stem;
    } cases[] = {
        {"Demo", "Demo"},
        {"a b/c", "a%20b%2Fc"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {"100%", "100%25"},
        {"\xC3\xBC", "%C3%BC"},
        {std::string("\0\n", 2), "%00%0A"},
        {"x.y_z-1", "x.y_z-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameFileName::Encode(c.name), c.stem);
        EXPECT_EQ(GameFileName::Decode(c.stem), c.name);
    }
    // Decode refuses stems Encode never writes: an escape for a byte that needs none, lower-case
    // hex, a raw blank, a cut-off escape, the empty stem, and bare "." or "..", so each name has
    // exactly one stem that decodes to it.
    for (const char* foreign : {"%41", "%2e", "a b", "%4", "", ".", ".."})
        EXPECT_FALSE(GameFileName::Decode(foreign).has_value()) << foreign;
    EXPECT_THROW(GameFileName::Encode(""), ZelpError);
    // Each "/" encodes to three bytes, so MaxStem/3+1 of them always exceed MaxStem; with a
    // MaxStem of 10, 4 slashes give 12 bytes.
    EXPECT_THROW(GameFileName::Encode(std::string(GameFileName::MaxStem / 3 + 1, '/')), ZelpError);
}

TEST(ReportTurnTest, FirstNumberAfterTheWordTurn)
{
    // InLine looks for "turn" in any letter case as a whole word, skips blanks and marks such as
    // ":", "#" and "=" to reach the number, drops leading zeros, and ignores numbers that come
    // before the word.
    const struct {
        const char* line;
        std::optional<uint32_t> turn;
    } cases[] = {
        {"Turn 5", 5},
        {"Report for game X, turn: 12 of 40", 12},
        {"TURN#007", 7},
        {"turn = 3", 3},
        {"Turn report, turn 9", 9},      // the first "turn" has no number: the next one counts
        {"Return 5", std::nullopt},      // part of a longer word
        {"turns 5", std::nullopt},
        {"turn", std::nullopt},
        {"turn 2147483647", 2147483647u},
        {"turn 2147483648", std::nullopt},
        {"turn 99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportTurn::InLine(c.line), c.turn) << c.line;
}

TEST(CommandWordsTest, BlanksSeparateQuotesKeepAndEscapesGiveAnyByte)
{
    using Words = std::vector<std::string>;
    // Runs of blanks and tabs separate words; quotes group bytes without ending a word, so a"b c"d
    // is one word; "" gives an empty word; \r, \n, \t, \\, \" and \xHH in either hex case give raw
    // bytes, including zero; other non-ASCII bytes pass through unchanged.
    const struct {
        std::string line;
        Words words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"check", {"check"}},
        {"  send   G\t--id  1 ", {"send", "G", "--id", "1"}},
        {"send \"two words\" x", {"send", "two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x \"\"", {"", "x", ""}},
        {"--body \"line\\r\\nnext\"", {"--body", "line\r\nnext"}},
        {"\\x00\\xff\\xAB \\\\ \\\"", {std::string("\0\xFF\xAB", 3), "\\", "\""}},
        {"\xC3\xBC\"ber \"\\t", {"\xC3\xBC" "ber \t"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandWords::Split(c.line), c.words) << c.line;
    // An unclosed quote, an unknown escape, a backslash at the end, and a hex escape with one
    // digit or a non-hex digit each throw ZelpError rather than return partial words.
    for (const char* bad : {"\"open", "a \\q", "end\\", "\\x4", "\\x4g"})
        EXPECT_THROW(CommandWords::Split(bad), ZelpError) << bad;
}

} // namespace
