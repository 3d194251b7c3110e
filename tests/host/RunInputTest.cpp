// Commands on the standard input of a running `zelp run`.
#include <csignal>
#include <thread>

#include "ZelpTestSupport.h"
#include "host/TextEscape.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using RunInputTest = ZelpBinaryTest;

TEST_F(RunInputTest, CommandsReachThePlugInAndBadLinesAreReportedWhileTheRunGoesOn)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "A=1"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "--force", "two words", "A=1"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "--force", "Q", "Probe=silent"}).exitStatus, 0);
    ZelpProcess run(WithProbe({"run"}), ProbeOptions(true));
    ASSERT_TRUE(run.WaitForOutput("state 1\n", 60s));

    // Each step: a line, and what it must bring on standard output or standard error.
    const struct {
        std::string line;
        std::string out;
        std::string err;
    } steps[] = {
        {"check", "status probe check\n", ""},
        {"send \"two words\" --id s1 --turn 3 --body \"a  b\\r\\n\\x00\\\"c\\\"\"",
         "sent GameName=two words;ID=s1;Turn=3\n", ""},
        {"frob", "", "zelp: unknown command \"frob\" (type help)\n"},
        {"send Nope --id s2 --body x", "", "zelp: send: unknown game \"Nope\"\n"},
        {"send G --id s3 --body \"open", "", "zelp: a quote (\") is left open\n"},
        {"send Q --id q1 --body x", "handed GameName=Q;ID=q1;Turn=\n", ""},
        {"send G --id q1 --body again", "", "zelp: a message with the ID \"q1\" waits in the outbox already"},
        {"send G --id s4 --body-file -", "", "carries the commands here\n"},
        {"check now", "", "zelp: check: takes no arguments\n"},
        {"send G --body \\q", "", "zelp: unknown escape \\q\n"},
        {"", "", ""},
        {"# a comment", "", ""},
        {"cancel\r", "status probe cancel\n", ""},   // a CR-LF line end
        {"help", "commands: check | send GAME", ""},
        {"  send   G   --id s5 --body\tx  ", "sent GameName=G;ID=s5;Turn=\n", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        ASSERT_TRUE(run.Write(step.line + "\n"));
        if (!step.out.empty()) {
            EXPECT_TRUE(run.WaitForOutput(step.out, 60s)) << run.Sofar().out;
        }
        if (!step.err.empty()) {
            EXPECT_TRUE(run.WaitForError(step.err, 60s)) << run.Sofar().err;
        }
    }
    ASSERT_TRUE(run.Write("quit\ncheck\n"));
    const ZelpProcess::Result result = run.Finish(60s);
    EXPECT_EQ(result.exitStatus, 0);
    // One line per bad command, nothing else.
    for (const std::string& line : Lines(result.err))
        EXPECT_EQ(line.rfind("zelp: ", 0), 0u) << line;
    EXPECT_EQ(Lines(result.err).size(), 7u) << result.err;

    // The body reached the plug-in as written, escapes undone; the line after quit did not.
    const std::string log = ReadFile(ProbeLog());
    EXPECT_NE(log.find("Send GameName=two words;ID=s1;Turn=3;Body=" +
                       TextEscape::Escape(std::string("a  b\r\n\0\"c\"", 10), ";") + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Lines(log).back(), "OnClose");
    size_t checks = 0;
    for (const std::string& line : Lines(log))
        checks += line == "Check" ? 1 : 0;
    EXPECT_EQ(checks, 1u);
    EXPECT_NE(ReadFile(Home() + "/games/G.game").find("@tag=SK"), std::string::npos);
}

TEST_F(RunInputTest, TheEndOfTheInputDoesNotEndTheRun)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "TRNMode=9"}).exitStatus, 0);

    // With --for, the run lasts its time.
    const auto start = Clock::now();
    const auto timed = Zelp({"run", "--for", "2"});   // standard input: /dev/null
    EXPECT_EQ(timed.exitStatus, 0) << timed.err;
    EXPECT_GE(Clock::now() - start, 2s);

    // Without, it waits for a signal: after its input ended it still holds the home.
    ZelpProcess run(WithHome({"run"}), {{}, true});
    ASSERT_TRUE(run.WaitForOutput("state 1\n", 60s));
    run.CloseInput();
    // Time for a run that wrongly ended with its input to let go of the home; nothing is timed.
    std::this_thread::sleep_for(1s);
    ExpectError(Zelp({"send", "G", "--id", "x", "--body", "y"}), 1, "another zelp");
    run.Signal(SIGTERM);
    const auto result = run.Finish(60s);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(RunInputTest, TheRealPlugInTakesCommandsAndKeepsWhatItCannotDeliver)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "TRNMode=9"}).exitStatus, 0);
    ZelpProcess run(WithHome({"run"}), {{}, true});
    ASSERT_TRUE(run.WaitForOutput("state 1\n", 60s));
    ASSERT_TRUE(run.Write("send G --id r1 --turn 2 --body \"line\\r\\nline\"\ncheck\ncancel\nbogus\n"));
    ASSERT_TRUE(run.WaitForOutput("handed GameName=G;ID=r1;Turn=2\n", 60s));
    ASSERT_TRUE(run.WaitForError("unknown command \"bogus\"", 60s));
    ASSERT_TRUE(run.Write("quit\n"));
    const auto result = run.Finish(60s);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
    EXPECT_EQ(Zelp({"outbox"}).out, "r1\tG\t2\t10\n");
    EXPECT_EQ(Zelp({"outbox", "show", "r1"}).out, "line\r\nline");
}

} // namespace
