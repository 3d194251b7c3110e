/*
 * Unit tests for the ASCII helpers and the CString class. They cover case folding limited to ASCII
 * letters, counted strings that keep zero bytes, and substring and edit calls that clamp their
 * indexes. They also cover search, trimming, comparisons, formatting, raw buffer access and
 * hashing. Each test builds local strings, applies one group of members and checks the exact
 * result, often from a table of cases so negative, zero, oversized and null arguments sit side by
 * side. The tests share no state and can run in any order.
 */
#include "platform/Ascii.h"
#include "platform/CString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unordered_set>

namespace {

// Builds a CString from exactly n bytes, so the literal's embedded zero bytes count toward the
// length.
CString Bytes(const char* data, int n) { return CString(data, n); }

// Case folding and hex digits are ASCII only: code-page letters (0xC1, 0xE1) and UTF-8 bytes keep
// their value whatever the locale.
TEST(Ascii, FoldsOnlyAsciiLettersAndReadsHexDigits)
{
    // Only A-Z change; neighbours of the letter ranges such as '@', '[', '`' and '{' and every
    // byte above 0x7F pass through unchanged.
    EXPECT_EQ(Ascii::Lower(std::string_view("AbZ@[`{09\xC1\xE1\xD0\x91")), "abz@[`{09\xC1\xE1\xD0\x91");
    EXPECT_EQ(Ascii::Upper('z'), 'Z');
    EXPECT_EQ(Ascii::Upper('\xE1'), '\xE1');
    EXPECT_TRUE(Ascii::EqualNoCase("Content-TYPE", "content-type"));
    // Two different bytes above 0x7F stay unequal; no folding pairs them.
    EXPECT_FALSE(Ascii::EqualNoCase("\xC1", "\xE1"));
    // Equality also needs equal length, so a prefix does not match.
    EXPECT_FALSE(Ascii::EqualNoCase("ab", "abc"));
    EXPECT_TRUE(Ascii::StartsWithNoCase("HTTP/1.1 200", "http/"));
    // A subject shorter than the prefix never matches.
    EXPECT_FALSE(Ascii::StartsWithNoCase("HTT", "http/"));

    // Each entry pairs a character with its expected value, -1 meaning not a hex digit. The
    // characters just outside each range ('/', ':', '@', 'G', '`', 'g'), the zero byte and a byte
    // above 0x7F test the bounds.
    const struct {
        char c;
        int value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'f', 15}, {'g', -1}, {'G', -1}, {'/', -1},
                  {':', -1}, {'@', -1}, {'`', -1}, {'\0', -1}, {'\xB0', -1}};
    // The streamed number identifies a failing row even when its character is unprintable.
    for (const auto& d : digits)
        EXPECT_EQ(Ascii::HexValue(d.c), d.value) << int(static_cast<unsigned char>(d.c));
}

TEST(CString, EmbeddedZeroBytesAreKeptCountedAndCompared)
{
    CString s = Bytes("a\0b", 3);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetAt(1), '\0');
    EXPECT_STREQ(static_cast<LPCSTR>(s), "a"); // C view stops at the zero
    EXPECT_FALSE(s == "a");                     // but the string does not
    EXPECT_TRUE(s == Bytes("a\0b", 3));
    // Comparison runs past the zero byte: "a\0b" has "a" as a prefix and is longer, so it sorts
    // after "a".
    EXPECT_TRUE(s > CString("a"));
    EXPECT_EQ(s.Find('b'), 2);
    EXPECT_EQ(s.Mid(1).GetLength(), 2);

    // Appending and Replace work on the full counted length, so the zero byte is replaced and "c"
    // lands after "b".
    s += CString("c");
    s.Replace('\0', '-');
    EXPECT_EQ(s, "a-bc");

    CString copy = Bytes("x\0y", 3);
    // View() carries the length, so a CString built from it keeps all three bytes.
    EXPECT_EQ(CString(copy.View()).GetLength(), 3);
    EXPECT_EQ(copy.Str(), std::string("x\0y", 3));
}

TEST(CString, NullAndCountedConstructors)
{
    // A null pointer, a null pointer with a count, and a negative count all give an empty string
    // rather than failing.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_TRUE(CString(nullptr, 5).IsEmpty());
    EXPECT_TRUE(CString("abc", -1).IsEmpty());
    EXPECT_EQ(CString('x', 3), "xxx");
    // A negative repeat count also gives an empty string.
    EXPECT_TRUE(CString('x', -2).IsEmpty());
    EXPECT_EQ(CString(std::string("str")), "str");
}

TEST(CString, LeftRightMidClampLikeTheClassicClass)
{
    // Every case clamps its arguments: negative starts and counts become 0, and counts past the
    // end stop at the end. For example, Mid(-2, 3) starts at 0 and still takes 3 characters,
    // giving "abc".
    const CString s("abcdef");
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {s.Left(3), "abc"},    {s.Left(0), ""},       {s.Left(-4), ""},     {s.Left(99), "abcdef"},
        {s.Right(2), "ef"},    {s.Right(-1), ""},     {s.Right(99), "abcdef"}, {s.Mid(2), "cdef"},
        {s.Mid(-3), "abcdef"}, {s.Mid(6), ""},        {s.Mid(99), ""},      {s.Mid(2, 2), "cd"},
        {s.Mid(4, 99), "ef"},  {s.Mid(-2, 3), "abc"}, {s.Mid(1, -1), ""},   {s.Mid(99, 2), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(CString, FindAndReverseFind)
{
    const CString s("abcabc");
    EXPECT_EQ(s.Find('c'), 2);
    EXPECT_EQ(s.Find('c', 3), 5);
    EXPECT_EQ(s.Find('c', 6), -1);
    // A negative start yields -1 here rather than being clamped to 0 as Mid clamps it.
    EXPECT_EQ(s.Find('c', -1), -1);
    EXPECT_EQ(s.Find("bc"), 1);
    EXPECT_EQ(s.Find("bc", 2), 4);
    EXPECT_EQ(s.Find("bcd"), -1);
    // An empty needle matches at the start position, even at the end (6), but a start past the end
    // (7) finds nothing.
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.Find("", 6), 6);
    EXPECT_EQ(s.Find("a", 7), -1);
    EXPECT_EQ(s.ReverseFind('a'), 3);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    EXPECT_EQ(s.FindOneOf("xc"), 2);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
    // A null character set finds nothing.
    EXPECT_EQ(s.FindOneOf(nullptr), -1);
    EXPECT_EQ(s.SpanIncluding("ab"), "ab");
    // SpanExcluding returns the prefix before the first character from the set; when the string
    // starts with one, the result is empty.
    EXPECT_EQ(s.SpanExcluding("c"), "ab");
    EXPECT_EQ(s.SpanExcluding("a"), "");
}

TEST(CString, ReplaceRemoveInsertDeleteCountAndClamp)
{
    CString s("aaa");
    EXPECT_EQ(s.Replace("a", "bb"), 3);
    EXPECT_EQ(s, "bbbbbb");
    EXPECT_EQ(s.Replace("bb", "b"), 3); // no re-scan of replaced text
    EXPECT_EQ(s, "bbb");
    // An empty search string replaces nothing and returns 0, leaving the string as it was.
    EXPECT_EQ(s.Replace("", "x"), 0);
    // A null replacement acts as empty text, deleting every match.
    EXPECT_EQ(s.Replace("b", nullptr), 3);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Replace("q", "r"), 0);

    CString t("\r\nline\r\n");
    EXPECT_EQ(t.Replace("\r\n", ""), 2);
    EXPECT_EQ(t, "line");
    EXPECT_EQ(t.Remove('i'), 1);
    EXPECT_EQ(t, "lne");
    // Insert returns the new length and clamps its index: 99 appends at the end and -3 inserts at
    // the front, giving ">line!".
    EXPECT_EQ(t.Insert(1, 'i'), 4);
    EXPECT_EQ(t.Insert(99, "!"), 5);
    EXPECT_EQ(t.Insert(-3, ">"), 6);
    EXPECT_EQ(t, ">line!");
    // Delete also returns the new length; a count past the end stops there and a start past the
    // end removes nothing.
    EXPECT_EQ(t.Delete(0), 5);
    EXPECT_EQ(t.Delete(3, 99), 3);
    EXPECT_EQ(t.Delete(99, 1), 3);
    EXPECT_EQ(t, "lin");

    // Arguments that point into the string itself.
    CString self("abab");
    // The search text is the string's own buffer; the test requires the whole "abab" to match once
    // and become "x".
    EXPECT_EQ(self.Replace(static_cast<LPCSTR>(self), "x"), 1);
    EXPECT_EQ(self, "x");
}

TEST(CString, TrimWithDefaultAndExplicitSets)
{
    struct Case {
        const char* in;
        int how; // 0 Trim() 1 TrimLeft() 2 TrimRight() 3 Trim("xy") 4 TrimLeft('x') 5 TrimRight("y")
        const char* want;
    } cases[] = {
        {" \t\r\n a b \v\f", 0, "a b"}, {"  a ", 1, "a "},  {"  a ", 2, "  a"}, {"xyaxy", 3, "a"},
        {"xxaxx", 4, "axx"},            {"yaayy", 5, "yaa"}, {"", 0, ""},        {"xyxy", 3, ""},
    };
    // Each input is trimmed by the mode in how. The first case shows the default set: space, tab,
    // CR, LF, vertical tab and form feed. "xyxy" with the set "xy" shows that trimming can empty
    // the string.
    for (const auto& c : cases) {
        CString s(c.in);
        switch (c.how) {
        case 0: s.Trim(); break;
        case 1: s.TrimLeft(); break;
        case 2: s.TrimRight(); break;
        case 3: s.Trim("xy"); break;
        case 4: s.TrimLeft('x'); break;
        case 5: s.TrimRight("y"); break;
        }
        EXPECT_EQ(s, c.want) << "input '" << c.in << "' mode " << c.how;
    }
    CString zeros("\0\0a\0", 4); // zero bytes are trimmed like any other byte
    zeros.Trim('\0');
    EXPECT_EQ(zeros, "a");
}

TEST(CString, CaseAndComparisons)
{
    CString s("MiXed \xC0");
    s.MakeUpper();
    EXPECT_EQ(s, "MIXED \xC0"); // bytes above ASCII are left alone
    s.MakeLower();
    EXPECT_EQ(s, "mixed \xC0");
    EXPECT_EQ(CString("abc").MakeReverse(), "cba");

    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    // CompareNoCase is checked only by sign; a longer string with an equal prefix compares
    // greater.
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CString("abcd").CompareNoCase("ABC"), 0);
    EXPECT_LT(CString("a").Compare("b"), 0);
    // Byte-wise means unsigned: 0xE0 sorts after 'z'.
    EXPECT_GT(CString("\xE0").Compare("z"), 0);
    EXPECT_TRUE(CString("\xE0") > "z");
    EXPECT_TRUE("a" < CString("b"));
    EXPECT_TRUE("b" == CString("b"));
    EXPECT_TRUE(CString("b") != "c");
    EXPECT_TRUE(CString("a") <= CString("a"));
    EXPECT_TRUE(CString("b") >= "a");
    // operator+ takes C strings and single characters on either side and builds left to right.
    EXPECT_EQ(CString("x") + "y" + 'z' + CString("!"), "xyz!");
    EXPECT_EQ("<" + CString("a") + ">", "<a>");
}

TEST(CString, GetAtAndSetAtRefuseIndexesOutside)
{
    CString s("ab");
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(s[size_t{0}], 'a');
    s.SetAt(0, 'z');
    EXPECT_EQ(s, "zb");
    // Indexes outside 0 to GetLength()-1 throw std::out_of_range for both reading and writing.
    EXPECT_THROW(s.GetAt(2), std::out_of_range);
    EXPECT_THROW(s.SetAt(-1, 'x'), std::out_of_range);
}

TEST(CString, FormatLongOutputAndSelfReference)
{
    CString s;
    // %05.1f pads 3.1 with zeros to width 5, giving "003.1".
    s.Format("%d-%s-%05.1f", 42, "x", 3.14159);
    EXPECT_EQ(s, "42-x-003.1");

    // A 5000-character argument checks output far longer than the short cases: 5000 plus the two
    // brackets gives 5002.
    std::string big(5000, 'q');
    s.Format("[%s]", big.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(s.Left(3), "[qq");
    EXPECT_EQ(s.Right(2), "q]");

    CString t("ab");
    t.Format("%s%s", static_cast<LPCSTR>(t), t.GetString()); // reads itself while being formatted
    EXPECT_EQ(t, "abab");
    t.AppendFormat("%lu", 7ul);
    EXPECT_EQ(t, "abab7");
    t.AppendFormat("%s", big.c_str());
    // "abab7" is 5 characters, plus 5000 appended gives 5005.
    EXPECT_EQ(t.GetLength(), 5005);
}

TEST(CString, GetBufferAndReleaseBuffer)
{
    CString s("keep");
    // The test then writes ten characters and a terminator into this buffer, so it relies on
    // GetBuffer(10) leaving room for both.
    char* p = s.GetBuffer(10);
    EXPECT_EQ(std::memcmp(p, "keep", 4), 0); // the text is kept
    std::strcpy(p, "0123456789");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "0123456789");

    // GetBuffer(0) still exposes the current ten characters, so p[3] is writable.
    p = s.GetBuffer(0);
    p[3] = '\0';
    s.ReleaseBuffer(); // -1: up to the first zero
    EXPECT_EQ(s, "012");

    p = s.GetBuffer(8);
    std::memcpy(p, "ab\0cd", 5);
    s.ReleaseBuffer(5); // an explicit length keeps zero bytes
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s.Right(2), "cd");

    // GetBufferSetLength(2) cuts "ab\0cd" to "ab"; ReleaseBuffer(99) is then held to those two
    // bytes.
    p = s.GetBufferSetLength(2);
    p[0] = 'x';
    s.ReleaseBuffer(99); // clamped to the buffer
    EXPECT_EQ(s, "xb");

    CString empty;
    // Even an empty string's buffer has room for the terminator written here.
    empty.GetBuffer(0)[0] = '\0';
    empty.ReleaseBuffer();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(CString, HashesByContent)
{
    // Needs std::hash<CString>. Equal contents built in two ways land in one entry, while the
    // trailing zero byte makes "one\0" a second entry.
    std::unordered_set<CString> set;
    set.insert(CString("one"));
    set.insert(CString("o") + "ne");
    set.insert(Bytes("one\0", 4));
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
