// The text rules of the mail transport: fields and header lines, uudecoding, item rows and keys,
// file names, filters and classification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CMapStringToString.h"
#include "plugin/mail/FieldScanner.h"
#include "plugin/mail/HeaderLine.h"
#include "plugin/mail/MailClassifier.h"
#include "plugin/mail/Uudecoder.h"
#include "plugin/profile/ItemRow.h"
#include "plugin/profile/ReportNames.h"

namespace {

// Decodes into a buffer of MaxLineBytes and keeps exactly count bytes, so zero bytes survive in
// the string.
std::string Decoded(const std::string& line)
{
    BYTE out[Uudecoder::MaxLineBytes];
    const int count = Uudecoder::DecodeLine(line, out);
    return std::string(reinterpret_cast<const char*>(out), size_t(count));
}

} // namespace

// Word(width, out) reads like "%Ns" and Number like "%d"; each returns false when no field of that
// kind is left.
TEST(FieldScanner, CountsFieldsAsScanfWouldAndNeverOverflows)
{
    FieldScanner begin("begin 644 north13.zip");
    CString word, name, more;
    int mode = 0;
    ASSERT_TRUE(begin.Word(20, word));
    ASSERT_TRUE(begin.Number(mode));
    ASSERT_TRUE(begin.Word(80, name));
    // The text holds only three fields, so a fourth Word fails.
    EXPECT_FALSE(begin.Word(20, more));
    EXPECT_STREQ(word, "begin");
    EXPECT_EQ(mode, 644);
    EXPECT_STREQ(name, "north13.zip");

    // A word longer than its width leaves the rest for the next field, as "%5s" does.
    FieldScanner cut("abcdefghij 1");
    ASSERT_TRUE(cut.Word(5, word));
    EXPECT_STREQ(word, "abcde");
    int number = 0;
    // After the cut, "fghij" comes next, and it is not a number.
    EXPECT_FALSE(cut.Number(number));

    FieldScanner huge("section 99999999999999999999999 file x");
    ASSERT_TRUE(huge.Word(10, word));
    // An overflowing number saturates to INT_MAX instead of wrapping.
    ASSERT_TRUE(huge.Number(number));
    EXPECT_EQ(number, INT_MAX);
    // Leading blanks are skipped and the digits stop at the first non-digit.
    FieldScanner negative("  -12abc");
    ASSERT_TRUE(negative.Number(number));
    EXPECT_EQ(number, -12);
}

TEST(HeaderLine, StoresNamedLinesUnderTheirLowerCaseNameWithColon)
{
    struct Case {
        const char* line;
        const char* key;     // null: nothing stored
        const char* value;
    } cases[] = {
        {"Subject: Galaxy turn 5 ", "subject:", "Galaxy turn 5 "},   // trailing blank kept
        {"FROM: vega@galaxy.test", "from:", "vega@galaxy.test"},
        {"Subject:", nullptr, nullptr},                                // nothing behind the colon
        {"X-A-Header-Name-Of-Thirty-Three-Bytes: v", nullptr, nullptr},  // cut to 32, no colon
        {"  X-Folded: value", "x-folded:", "value"},
        {"\tcontinued text of a folded line", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    // Each case gets a fresh map, so an entry from one case cannot satisfy the next.
    for (const Case& c : cases) {
        CMapStringToString headers;
        // Store returns true exactly when it stored an entry.
        EXPECT_EQ(HeaderLine::Store(c.line, headers), c.key != nullptr) << c.line;
        if (c.key == nullptr) {
            EXPECT_EQ(headers.GetCount(), 0) << c.line;
            continue;
        }
        CString value;
        ASSERT_TRUE(headers.Lookup(c.key, value)) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
    }

    CMapStringToString headers;
    // Names that differ only in case share one key, so the later value replaces the earlier one.
    HeaderLine::Store("Subject: first", headers);
    HeaderLine::Store("subject: second", headers);
    EXPECT_STREQ(headers["subject:"], "second");
}

TEST(Uudecoder, DecodesALineAndStopsWhereItsCharactersRunOut)
{
    // The first character gives the byte count as in standard uuencoding, and each group of four
    // characters yields three bytes; here a count of six spans two groups.
    EXPECT_EQ(Decoded("#0V%T"), "Cat");
    EXPECT_EQ(Decoded("&0V%T9&]G"), "Catdog");
    EXPECT_EQ(Decoded("`"), "");
    EXPECT_EQ(Decoded(""), "");
    // The count promises 45 bytes but the line ends after one group: only what is there.
    EXPECT_EQ(Decoded("M0V%T"), "Cat");
    // A group cut to two characters still yields its first byte.
    EXPECT_EQ(Decoded("M0V"), "C");
    // Spaces stand for zero, as "`" does.
    EXPECT_EQ(Decoded("#    "), std::string(3, '\0'));
}

TEST(ItemRow, ReadsThreeCellsInAnyCaseAndTrimsNameAndLocator)
{
    CHandledItem item;
    // The kind is the first character of the first cell, the name and locator lose surrounding
    // blanks and tabs, and ok becomes 1 only on success.
    ASSERT_TRUE(ItemRow::Parse("<TD>r</td><td>  Turn 12 Report </TD><td>\t3 </td>", item));
    EXPECT_EQ(item.ok, 1u);
    EXPECT_EQ(item.kind, 'r');
    EXPECT_STREQ(item.name, "Turn 12 Report");
    EXPECT_STREQ(item.locator, "3");

    CHandledItem partial;
    // The third cell has no end, so Parse fails and ok stays 0, but name is already filled;
    // callers must check the result, not the fields.
    EXPECT_FALSE(ItemRow::Parse("<td>p</td><td>name</td><td>no end", partial));
    EXPECT_EQ(partial.ok, 0u);
    EXPECT_STREQ(partial.name, "name");   // taken before the row turned out incomplete
    EXPECT_FALSE(ItemRow::Parse("no cells at all", partial));

    CHandledItem empty;
    ASSERT_TRUE(ItemRow::Parse("<td></td><td>n</td><td>1</td>", empty));
    // The kind is the character right after the opening tag, even when the cell is empty, giving
    // the '<' of "</td>".
    EXPECT_EQ(empty.kind, '<');

    // Key lowercases the name and turns blanks into underscores.
    EXPECT_STREQ(ItemRow::Key("Turn 12 Report"), "turn_12_report");
    // A name holding tags stays whole when made from its cells.
    const CHandledItem made = ItemRow::Make('p', " <id</td><td>9@x> ", "4");
    EXPECT_STREQ(made.name, "<id</td><td>9@x>");
    EXPECT_STREQ(made.locator, "4");
    EXPECT_EQ(made.ok, 1u);
}

// The turn is padded to three digits (7 becomes "007", 1234 stays four digits); ".zip" is kept,
// while ".TMP" and an empty extension become ".rep"; web names add a two-digit page such as
// "(03)".
TEST(ReportNames, NamesEveryKindOfFile)
{
    const CString r = "/games/reports", g = "Galaxy_North";
    struct Case {
        CString name;
        const char* expected;
    } cases[] = {
        {ReportNames::Report(r, g, 7, ".zip"), "/games/reports/Galaxy_North_007.zip"},
        {ReportNames::Report(r, g, 7, ".TMP"), "/games/reports/Galaxy_North_007.rep"},
        {ReportNames::Report(r, g, 1234, ""), "/games/reports/Galaxy_North_1234.rep"},
        {ReportNames::MailListing(r, g, 12), "/games/reports/Galaxy_North_012.trn"},
        {ReportNames::WebListing(r, g, 12, 3), "/games/reports/Galaxy_North_012(03).trn"},
        {ReportNames::MailLetter('p', r, g, "Vega", 5), "/games/reports/Galaxy_North_Vega_005.msg"},
        {ReportNames::MailLetter('b', r, g, "Vega", 5), "/games/reports/Galaxy_North_Vega_005.wal"},
        {ReportNames::MailLetter('h', r, g, "Vega", 5), "/games/reports/Galaxy_North_Vega_005.hyp"},
        {ReportNames::WebLetter('b', r, g, "Vega", 5, 2), "/games/reports/Galaxy_North_Vega_005(02).wal"},
        {ReportNames::MailLetter('r', r, g, "Vega", 5), ""},
        {ReportNames::Invitation(r, g), "/games/reports/Galaxy_North.inv"},
        {ReportNames::ExtensionOf("/a.b/mt12AB.zip"), ".zip"},
        {ReportNames::ExtensionOf("/a.b/mt12AB"), ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, c.expected);
}

TEST(ReportNames, ServerTextCannotLeaveTheFolderOrGrowTheName)
{
    // SafePart removes slashes, backslashes, ".." and control characters, and cuts the result to
    // MaxPartLength.
    const CString sender = ReportNames::SafePart("../../etc/pass\x01wd\\..");
    EXPECT_LT(sender.Find('/'), 0);
    EXPECT_LT(sender.Find('\\'), 0);
    EXPECT_LT(sender.Find(".."), 0);
    EXPECT_LT(sender.Find('\x01'), 0);
    EXPECT_EQ(ReportNames::SafePart(CString('x', 300)).GetLength(), ReportNames::MaxPartLength);
    EXPECT_STREQ(ReportNames::SafePart("Vega"), "Vega");

    // The sender goes through SafePart, so no slash follows the "/r/" of the folder.
    EXPECT_STREQ(ReportNames::MailLetter('p', "/r", "G", "../../x", 1).Left(5), "/r/G_");
    EXPECT_EQ(ReportNames::MailLetter('p', "/r", "G", "../../x", 1).Find('/', 3), -1);

    // SafeExtension trims trailing blanks and CR, needs a leading dot, rejects path parts and a
    // bare dot, and keeps at most 17 characters: the dot plus 16.
    struct Case {
        const char* text;
        const char* expected;
    } extensions[] = {
        {".zip", ".zip"},
        {".zip  \r", ".zip"},
        {"./../../evil", ""},
        {".", ""},
        {".abcdefghijklmnopqrstuvwxyz", ".abcdefghijklmnop"},
        {"zip", ""},
    };
    for (const auto& c : extensions)
        EXPECT_STREQ(ReportNames::SafeExtension(c.text), c.expected) << c.text;
}

// An empty list matches any text, and an empty piece of a list matches any non-empty text;
// matching is case-sensitive, and an empty text does not match the list "vega".
TEST(MailClassifier, FiltersMatchAnyPieceOfTheirList)
{
    struct Case {
        const char* text;
        const char* list;
        bool matches;
    } cases[] = {
        {"vega@galaxy.test", "", true},
        {"vega@galaxy.test", "orion@galaxy.test,vega@galaxy.test", true},
        {"vega@galaxy.test", "orion@galaxy.test,,sirius@x", true},   // the empty piece
        {"vega@galaxy.test", "orion@galaxy.test,sirius@x", false},
        {"VEGA@galaxy.test", "vega@", false},                        // case-sensitive
        {"", "vega", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailClassifier::Matches(c.text, c.list), c.matches) << c.text << " / " << c.list;

    // Senders are split at blanks and semicolons, subjects only at semicolons, so the blanks
    // inside a subject stay.
    EXPECT_STREQ(MailClassifier::NormalizeSenders("a@x b@y;c@z"), "a@x,b@y,c@z");
    EXPECT_STREQ(MailClassifier::NormalizeSubjects("Galaxy turn;Andromeda game"), "Galaxy turn,Andromeda game");
}

// Patterns are tried in a fixed order and the first match wins; "report" is found in any case but
// needs a blank after it, and a subject that matches nothing, even an empty one, is 'p'.
TEST(MailClassifier, ClassifiesBySubjectPatternsInOrder)
{
    struct Case {
        const char* subject;
        char kind;
    } cases[] = {
        {"Galaxy turn 12 report for North", 'r'},
        {"Galaxy turn 12 REPORT for North", 'r'},
        {"Galaxy turn 12 report", 'p'},   // no blank behind the word: falls through
        {"Galaxy private message from Vega", 'p'},
        {"Galaxy order translation listing turn 12", 't'},
        {"Galaxy broadcast message from Orion", 'b'},
        {"Galaxy hypercast from Sirius", 'h'},
        {"Galaxy welcome to new game Andromeda", 'i'},
        {"A report broadcast message x", 'r'},   // the first pattern in the order wins
        {"", 'p'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailClassifier::Classify(c.subject), c.kind) << c.subject;
    // Only the kinds 'r' and 't' among those checked here are filed as reports.
    EXPECT_TRUE(ItemRow::FiledAsReport('r'));
    EXPECT_TRUE(ItemRow::FiledAsReport('t'));
    EXPECT_FALSE(ItemRow::FiledAsReport('p'));
    EXPECT_FALSE(ItemRow::FiledAsReport('i'));
}
