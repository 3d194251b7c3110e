// Reading the web check's list page and the descriptions in its rows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "plugin/web/ListPageReader.h"
#include "plugin/web/WebDescription.h"

namespace {

// Feeds all lines to one reader and collects the rows each Add returns. A row is the text between
// the row tags, with its lines joined without separators.
std::vector<std::string> RowsOf(const std::vector<std::string>& lines)
{
    ListPageReader page;
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        for (const CString& row : page.Add(line.c_str()))
            rows.push_back(row.Str());
    return rows;
}

} // namespace

TEST(ListPageReader, FindsEveryRowHoweverThePageIsBrokenIntoLines)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> rows;
    };
    // The tags match in any letter case, and text outside rows is dropped.
    const Case cases[] = {
        {"row over several lines",
         {"<html><table>", "<TR><td>p</td>", "  <td>desc</td>", "<td>http://x/1</td></Tr>", "</table>"},
         {"<td>p</td>  <td>desc</td><td>http://x/1</td>"}},
        {"two rows on one line, more lines after",
         {"<tr>A</tr><tr>B</tr>", "</table>", "</html>"},
         {"A", "B"}},
        {"two rows on the last line", {"<table>", "<tr>A</tr><tr>B</tr>"}, {"A", "B"}},
        {"tags cut between lines", {"<t", "r>A</t", "r>"}, {"A"}},
        {"text outside rows", {"before <tr>A</tr> between", "<tr>B</tr> after"}, {"A", "B"}},
        {"no rows", {"<html>", "<h1>Error 500</h1>", "</html>"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowsOf(c.lines), c.rows) << c.what;
}

// After 100000 lines of 100 bytes each, about 10 MB, the reader holds no more than MaxRowLength
// plus one line's 100 bytes.
TEST(ListPageReader, ARowThatNeverClosesHoldsBoundedMemory)
{
    ListPageReader page;
    page.Add("<table><tr><td>p</td>");
    const CString filler(std::string(100, 'x'));
    size_t mostHeld = 0;
    for (int i = 0; i < 100000; ++i) {
        EXPECT_TRUE(page.Add(filler).empty());
        mostHeld = std::max(mostHeld, page.HeldBytes());
    }
    EXPECT_LE(mostHeld, ListPageReader::MaxRowLength + 100);
    // Reading goes on: a row after the dropped one is found.
    EXPECT_EQ(page.Add("<tr>next</tr>"), (std::vector<CString>{"next"}));

    // Many openings on one long line cost one pass, not one pass per opening.
    std::string openings;
    // That makes 250000 openings, a single line of 1000000 characters.
    for (int i = 0; i < 250000; ++i)
        openings += "<tr>";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(page.Add(CString(openings)).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // After that line the reader still holds no more than MaxRowLength.
    EXPECT_LE(page.HeldBytes(), ListPageReader::MaxRowLength);
}

// The turn is the third word, the sequence the sixth and the sender the ninth; any words after the
// ninth are ignored. Leading zeros and '+' are accepted. A minus sign, a non-number or a value
// above 4294967295 refuses.
TEST(WebDescription, ReadsWordsAsScanfWouldWithoutItsOverflows)
{
    struct Case {
        const char* text;
        bool ok;
        DWORD turn;
        DWORD sequence;
        const char* sender;
    };
    const Case letters[] = {
        {"Private message 12 message no 3 from race Alpha", true, 12, 3, "Alpha"},
        {"  a\tb 0012 c d 03 e f Sender and more words", true, 12, 3, "Sender"},
        {"a b 12x d 3 e f S", true, 12, 3, "S"},   // "x" counts as the next word, as in scanf
        {"a b +7 c d 8 e f S", true, 7, 8, "S"},
        {"a b 12 c d 3 e f", false, 0, 0, ""},
        {"a b twelve c d 3 e f S", false, 0, 0, ""},
        {"a b -5 c d 3 e f S", false, 0, 0, ""},
        {"a b 4294967296 c d 3 e f S", false, 0, 0, ""},
        {"a b 4294967295 c d 3 e f S", true, 4294967295u, 3, "S"},
        {"", false, 0, 0, ""},
    };
    for (const Case& c : letters) {
        DWORD turn = 0, sequence = 0;
        CString sender;
        EXPECT_EQ(WebDescription::ReadLetter(c.text, turn, sequence, sender), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(turn, c.turn) << c.text;
            EXPECT_EQ(sequence, c.sequence) << c.text;
            EXPECT_STREQ(sender, c.sender) << c.text;
        }
    }
    // A 100000-character sender comes back whole.
    const std::string longSender(100000, 'z');
    DWORD turn = 0, sequence = 0;
    CString sender;
    EXPECT_TRUE(WebDescription::ReadLetter(("a b 1 c d 2 e f " + longSender).c_str(), turn, sequence, sender));
    EXPECT_EQ(sender.GetLength(), 100000);

    // For listings the turn is the fourth word and the sequence the seventh. A word that is not a
    // number there, or a missing seventh word, refuses.
    const Case listings[] = {
        {"Order translation listing 7 of sequence 2", true, 7, 2, ""},
        {"Order translation listing of turn 7 sequence 2", false, 0, 0, ""},
        {"Order translation listing 7 of sequence", false, 0, 0, ""},
    };
    for (const Case& c : listings) {
        DWORD t = 0, s = 0;
        EXPECT_EQ(WebDescription::ReadListing(c.text, t, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t, c.turn);
            EXPECT_EQ(s, c.sequence);
        }
    }
}
