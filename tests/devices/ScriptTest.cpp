// Device scripts: the line interpreter's escapes and declarations, and the script worker's waits,
// retries, time-outs and queued lines.
#include "DeviceTestSupport.h"

#include "devices/ScriptLine.h"

#include <gtest/gtest.h>

using namespace devtest;
using portwell::ScriptLine;
using portwell::ScriptTargets;

namespace {

// Each test gets a connected ProbeDevice whose notifications go to a NotifyWindow. Run drives one
// line through ScriptLine on the test's thread and returns what it wrote. WriteEx hands text to
// the device's worker, so tests using it wait on notifications instead.
class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.Attach(device);
        ASSERT_TRUE(device.Connect());
        // A text is dispatched within 10 ms or queued: start from idle workers, so that the
        // tests see the dispatch and not how quickly the new threads got going.
        ASSERT_TRUE(device.WaitToIdle(5000));
    }
    // Written is cleared first, so the result holds only this line's bytes. The default targets
    // are empty for tests that only check the written bytes.
    Bytes Run(const Bytes& line, const ScriptTargets& targets = {})
    {
        device.ClearWritten();
        // The length is given explicitly, so bytes above 0x7F reach the interpreter unchanged and
        // the text is not cut short by a terminator.
        CString text(line.data(), static_cast<int>(line.size()));
        ScriptLine(device, text, targets).Run();
        return device.Written();
    }
    // Counts NotifyScriptWait notices with the given wParam. In these tests 0 comes with the
    // announced wait, 1 with the time-out and 2 with the match. It is static so the capture-less
    // WaitFor predicates can call it on the snapshot they get.
    static size_t WaitNotices(const std::vector<Notification>& all, WPARAM which)
    {
        size_t count = 0;
        for (const auto& n : all)
            count += n.index == NotifyScriptWait && n.wParam == which ? 1 : 0;
        return count;
    }
    size_t WaitNotices(WPARAM which) { return WaitNotices(window.All(), which); }
    NotifyWindow window;
    ProbeDevice device;
};

TEST_F(Script, EscapesAndControlBytes)
{
    struct Case {
        Bytes line;
        Bytes written;
    };
    // Worked cases: "^" takes up to three decimal digits, so "^0135" gives CR then "5", and "^300"
    // wraps to 300 - 256 = 44, a comma. A lone "^" writes a zero byte and a trailing backslash
    // writes nothing. A backtick shows up as the probe's "<BRK>" marker. The CR LF ending a line
    // is not written. A wait declaration such as "@5#OK#" is consumed, leaving only "tail".
    const Case cases[] = {
        {"AT\\M", "AT\r"},
        {"ATZ\r\n", "ATZ"},
        {"^013^010", "\r\n"},
        {"^300", ","},
        {"^", Bytes(1, '\0')},
        {"^0135", "\r5"},
        {"a\\\\b", "a\\b"},
        {"\\~\\^\\%\\@\\`", "~^%@`"},
        {"\\[\\j", "\x1b\n"},
        {"x\\", "x"},
        {"a`b", "a<BRK>b"},
        {"%", ""},
        {"%12", ""},
        {"%1>text#rest", ">textrest"},
        {"\xC8\x7F\x01", "\xC8\x7F\x01"},
        {"@5#OK#tail", "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.written);
    }
}

TEST_F(Script, ParameterIsAskedFromTheWindowWhichMayRewriteIt)
{
    // The hook overwrites the CString that lParam points at, and Run writes that replacement. The
    // signed number after "%" arrives as wParam (here -3) and the name as the notice's bytes.
    window.hook = [](const Notification& n) -> LRESULT {
        if (n.index == NotifyParameter && n.bytes == "q")
            *reinterpret_cast<CString*>(n.lParam) = "hello";
        return 0;
    };
    EXPECT_EQ(Run("<%-3q>"), "<hello>");
    auto asked = window.Of(NotifyParameter);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(static_cast<LPARAM>(asked[0].wParam), -3);
    EXPECT_EQ(asked[0].bytes, "q");
}

TEST_F(Script, WaitDeclarationsSetTheirTargets)
{
    struct Case {
        Bytes line;
        DWORD wait;
        Bytes expected;
        DWORD interval;
        Bytes retry;
    };
    // Seconds become milliseconds ("@5" gives 5000). A missing number or 0 gives 60000, and a
    // retry interval of 0 gives 5000 with no retry text. A bare "@" leaves the wait at 0, and an
    // overlong number stops at 0x7FFFFFFF. Every case raises exactly one NotifyScriptWait.
    const Case cases[] = {
        {"@5#OK#@2#RETRY#", 5000, "OK", 2000, "RETRY"},
        {"@#X#", 60000, "X", 0, ""},
        {"@0", 60000, "", 0, ""},
        {"@3#X#@0", 3000, "X", 5000, ""},
        {"@3##", 3000, "", 0, ""},
        {"@", 0, "", 0, ""},
        {"@99999999999999#Y#", 0x7FFFFFFF, "Y", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CString expected, retry;
        DWORD interval = 0, wait = 0;
        size_t before = window.Of(NotifyScriptWait).size();
        Run(c.line, ScriptTargets{&expected, &retry, &interval, &wait});
        EXPECT_EQ(wait, c.wait);
        EXPECT_EQ(expected.Str(), c.expected);
        EXPECT_EQ(interval, c.interval);
        EXPECT_EQ(retry.Str(), c.retry);
        EXPECT_EQ(window.Of(NotifyScriptWait).size(), before + 1);
    }
}

TEST_F(Script, WaitInsideARetryTextIsSkippedAndSetsNothing)
{
    // "@1#R#" is consumed without writing "R", and the whole line raises a single wait notice,
    // with wParam 0.
    EXPECT_EQ(Run("AT@5#OK#@1#R#Z"), "ATZ");
    EXPECT_EQ(WaitNotices(0), 1u);
}

TEST_F(Script, LineIsAbandonedWhenTheDeviceStopsBeingConnected)
{
    // With a limit of 3, the written bytes stop at "AB\r" and "CD" is never sent. -1 is passed
    // afterwards to lift the limit.
    device.DisconnectAfter(3);
    EXPECT_EQ(Run("AB\\MCD"), "AB\r");
    device.DisconnectAfter(-1);
}

TEST_F(Script, TildePausesHalfASecond)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("a~b"), "ab");
    // 450 rather than 500 leaves slack for the clock's granularity.
    EXPECT_GE(ElapsedMs(start), 450);
}

TEST_F(Script, WaitIsMatchedAcrossTwoChunksAndItsBytesAreNotDelivered)
{
    ASSERT_TRUE(device.WriteEx("@10#HELLO#"));
    // Waiting for the announcement first means the fed bytes meet a declared wait. "HEL" and "LO"
    // in separate feeds still match once (wParam 2). Neither "xx" before the match nor the match
    // itself reaches the window as data; only "yy" does.
    ASSERT_TRUE(window.WaitCount(NotifyScriptWait, 1));
    device.Feed("xxHEL");
    device.Feed("LOyy");
    ASSERT_TRUE(window.WaitFor([](const auto& all) { return WaitNotices(all, 2) == 1; }));
    ASSERT_TRUE(window.WaitCount(NotifyData, 1));
    EXPECT_EQ(window.Data(), "yy");
}

TEST_F(Script, RetryTextIsResentEachIntervalUntilTheWaitTimesOutAndDropsTheRest)
{
    // With a 3 s wait and a 1 s interval, the retry "R\r" is written twice before the time-out.
    // The queued line "AFTER" is then discarded rather than run.
    ASSERT_TRUE(device.WriteEx("@3#NEVER#@1#R\\M#\r\nAFTER\\M"));
    ASSERT_TRUE(window.WaitFor([](const auto& all) { return WaitNotices(all, 1) == 1; }));
    Bytes written = device.Written();
    size_t retries = 0;
    for (size_t at = written.find("R\r"); at != Bytes::npos; at = written.find("R\r", at + 1))
        ++retries;
    EXPECT_EQ(retries, 2u);
    EXPECT_TRUE(device.WaitToIdle(3000));
    EXPECT_EQ(device.Written().find("AFTER"), Bytes::npos);
}

TEST_F(Script, TextsDuringAWaitAreDroppedAndLinesAfterASuccessfulWaitRun)
{
    // Feeding "OK" ends the wait and lets the queued "NEXT" run. A text offered while waiting is
    // absent from the written bytes, and later texts are taken again.
    ASSERT_TRUE(device.WriteEx("@10#OK#\r\nNEXT\\M"));
    ASSERT_TRUE(window.WaitCount(NotifyScriptWait, 1));
    // Once the worker is back from announcing the wait, a text offered to it is refused and dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(device.WriteEx("dropped"));
    device.Feed("OK");
    ASSERT_TRUE(device.WaitWritten("NEXT\r"));
    EXPECT_EQ(device.Written().find("dropped"), Bytes::npos);
    ASSERT_TRUE(device.WriteEx("after\\M"));
    ASSERT_TRUE(device.WaitWritten("after\r"));
}

TEST_F(Script, LinesEndedByCrLfAreAnnouncedAndTheReturnToIdleToo)
{
    // Only "A", which is ended by CR LF, is announced (wParam 1). "B" gets no announcement of its
    // own, and the return to idle comes as wParam 0. The CR LF itself is not written.
    ASSERT_TRUE(device.WriteEx("A\r\nB"));
    ASSERT_TRUE(window.WaitFor([](const auto& all) {
        for (const auto& n : all)
            if (n.index == NotifyScriptLine && n.wParam == 0)
                return true;
        return false;
    }));
    auto lines = window.Of(NotifyScriptLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].wParam, 1u);
    EXPECT_EQ(lines[1].wParam, 0u);
    EXPECT_EQ(device.Written(), "AB");
}

} // namespace
