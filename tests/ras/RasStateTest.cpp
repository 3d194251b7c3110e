/*
 * Tests RasState on its own, without a file. Parse reads the text records into Entries,
 * Connections, DialOutcomes, Log and NextHandle, and Format writes them back. Escape and Unescape
 * keep any byte inside one space-separated field. The cases check a round trip through Format,
 * refusal of malformed lines by line number without changing the state, the dial queue, handle
 * allocation and the log's length limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ras/RasState.h"

TEST(RasState, EveryRecordReadsBackAsWritten)
{
    // Uses every record kind: comments and blank lines are skipped, %XX escapes decode, and a
    // connection line may leave out its handle.
    const std::string text =
        "# a comment, and a blank line\n"
        "\n"
        "entry name=My%20ISP user=joe password=p%25w%3Dd phone=555%201234 domain=HOME\r\n"
        "entry name=Office\n"
        "up entry=Office device=COM%203\n"
        "partial handle=7 entry=My%20ISP\n"
        "dial result=678\n"
        "dial time=1500\n"
        "call RasHangUpA handle=3 -> 6\n";
    RasState state;
    std::string error;
    ASSERT_TRUE(state.Parse(text, &error)) << error;

    ASSERT_EQ(state.Entries.size(), 2u);
    EXPECT_EQ(state.Entries[0].Name, "My ISP");
    EXPECT_EQ(state.Entries[0].Password, "p%w=d");
    EXPECT_EQ(state.Entries[0].PhoneNumber, "555 1234");
    EXPECT_EQ(state.Entries[0].Domain, "HOME");   // the CR of a CRLF line end is not part of it
    EXPECT_EQ(state.Entries[1].UserName, "");
    ASSERT_EQ(state.Connections.size(), 2u);
    // The unnumbered line gets a handle above every handle in the file.
    EXPECT_EQ(state.Connections[0].Handle, 8u);
    EXPECT_TRUE(state.Connections[0].Up);
    EXPECT_EQ(state.Connections[0].Device, "COM 3");
    EXPECT_FALSE(state.Connections[1].Up);
    // NextHandle is one above the highest handle, 8, so it is 9.
    EXPECT_EQ(state.NextHandle, 9u);
    ASSERT_EQ(state.DialOutcomes.size(), 2u);
    // The second dial line gives no result, which reads as 0.
    EXPECT_EQ(state.DialOutcomes[1].Result, 0u);
    EXPECT_EQ(state.DialOutcomes[1].TimeMs, 1500u);
    ASSERT_EQ(state.Log.size(), 1u);
    // A call record keeps the text after the word call as its log line.
    EXPECT_EQ(state.Log[0], "RasHangUpA handle=3 -> 6");

    RasState again;
    ASSERT_TRUE(again.Parse(state.Format(), &error)) << error;
    // Formatting the reparsed state gives the same text, so Format and Parse agree, the assigned
    // handle 8 included.
    EXPECT_EQ(again.Format(), state.Format());
    EXPECT_EQ(again.Connections[0].Handle, 8u);
    EXPECT_EQ(again.Entries[0].Password, "p%w=d");
}

TEST(RasState, EscapeKeepsEveryByteOnOneField)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string escaped = RasState::Escape(all);
    // No escaped byte is a separator, an equals sign or DEL, so any value stays inside one
    // key=value field.
    EXPECT_EQ(escaped.find_first_of(" \t\r\n=\x7f"), std::string::npos);
    std::string back;
    ASSERT_TRUE(RasState::Unescape(escaped, back));
    EXPECT_EQ(back, all);
    // A percent sign must be followed by two hex digits; a short or non-hex sequence is refused.
    for (const char* bad : {"%", "%4", "%4G", "x%zz"})
        EXPECT_FALSE(RasState::Unescape(bad, back)) << bad;
}

TEST(RasState, MalformedLinesAreRefusedWithTheirNumberAndChangeNothing)
{
    const std::string longName(RasMaxEntryName + 1, 'n');
    const struct {
        const char* why;
        std::string line;
    } cases[] = {
        {"unknown record", "line entry=Home"},
        {"unknown field", "entry name=Home pasword=x"},
        {"not key=value", "entry name=Home joe"},
        {"empty key", "entry =Home"},
        {"field twice", "entry name=Home name=Away"},
        {"bad escape", "entry name=Ho%zzme"},
        {"entry without name", "entry user=joe"},
        {"name too long", "entry name=" + longName},
        {"domain too long", "entry name=Home domain=0123456789abcdef"},
        {"NUL in a text", "entry name=Ho%00me"},
        {"entry twice", "entry name=Home\nentry name=Home"},
        {"connection without entry", "up handle=2"},
        {"handle 0", "up handle=0 entry=Home"},
        {"handle twice", "up handle=2 entry=Home\npartial handle=2 entry=Home"},
        {"negative number", "dial result=-1"},
        {"number above 32 bits", "dial result=4294967296"},
        {"number with text", "dial time=10ms"},
        {"next handle 0", "next handle=0"},
    };
    for (const auto& c : cases) {
        RasState state;
        // The state first gets one entry, so the test can see that a failed parse leaves it in
        // place.
        ASSERT_TRUE(state.Parse("entry name=Kept\n", nullptr));
        std::string error;
        EXPECT_FALSE(state.Parse("# first\n" + c.line + "\n", &error)) << c.why;
        // The fault is on the case's last line, after the comment line.
        const std::string where = "line " + std::to_string(2 + std::count(c.line.begin(), c.line.end(), '\n')) + ": ";
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.why << ": " << error;
        ASSERT_EQ(state.Entries.size(), 1u) << c.why;
        EXPECT_EQ(state.Entries[0].Name, "Kept");
    }
}

TEST(RasState, DialQueueKeepsItsLastOutcome)
{
    RasState state;
    ASSERT_TRUE(state.Parse("", nullptr));
    EXPECT_EQ(state.TakeDialOutcome().Result, 0u);   // nothing queued: success
    ASSERT_TRUE(state.Parse("dial result=678\ndial result=676 time=5\n", nullptr));
    EXPECT_EQ(state.TakeDialOutcome().Result, 678u);
    // Once only one outcome is left, every take returns it again instead of removing it.
    for (int i = 0; i < 3; ++i) {
        const RasDialOutcome last = state.TakeDialOutcome();
        EXPECT_EQ(last.Result, 676u);
        EXPECT_EQ(last.TimeMs, 5u);
    }
}

TEST(RasState, HandlesAreNeverReusedAndSkipThoseInUse)
{
    RasState state;
    ASSERT_TRUE(state.Parse("up handle=4 entry=A\nnext handle=2\n", nullptr));
    EXPECT_EQ(state.NextHandle, 5u);   // never below a handle in use
    ASSERT_TRUE(state.Parse("up handle=4294967295 entry=A\nup handle=1 entry=B\n", nullptr));
    EXPECT_EQ(state.NewHandle(), 2u);   // wrapped, skipping 0 and 1
    // next handle=9 on its own sets where new handles start, so the next two are 9 and then 10.
    ASSERT_TRUE(state.Parse("next handle=9\n", nullptr));
    EXPECT_EQ(state.NewHandle(), 9u);   // a hung-up handle is not given out again
    EXPECT_EQ(state.NewHandle(), 10u);
}

TEST(RasState, LogKeepsTheNewestLinesOnOneLineEach)
{
    RasState state;
    // Adds five lines more than LogLimit, so the oldest five, call 0 to call 4, are dropped.
    for (size_t i = 0; i < RasState::LogLimit + 5; ++i)
        state.AddLog("call " + std::to_string(i));
    ASSERT_EQ(state.Log.size(), RasState::LogLimit);
    EXPECT_EQ(state.Log.front(), "call 5");
    state.AddLog("two\nlines");
    RasState reread;
    ASSERT_TRUE(reread.Parse(state.Format(), nullptr));
    // A line break inside a log line reads back as a space, keeping each log entry on one line of
    // the file.
    EXPECT_EQ(reread.Log.back(), "two lines");
}
