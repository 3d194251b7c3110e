// `zelp run` against the real plug-in in the build's bin folder.
#include <csignal>
#include <filesystem>
#include <regex>
#include <unistd.h>

#include "ZelpTestSupport.h"

namespace {

using RunCommandTest = ZelpBinaryTest;

size_t Count(const std::string& text, const std::string& line)
{
    // Only whole lines equal to line are counted, so a longer line containing it does not count.
    size_t count = 0;
    for (const std::string& each : ZelpBinaryTest::Lines(text))
        count += each == line ? 1 : 0;
    return count;
}

// Each notification is one line of a known form.
void ExpectNotificationLines(const std::string& out)
{
    // regex_match must match the whole line, so any stdout line outside these forms fails the
    // test.
    static const std::regex form(
        "(status .*|state [0-9]+|sent .*|received .*|handed .*|archived .*|notification [0-9]+|"
        "query (race|password|reports|letters|direct|report-turn) .* -> .*)");
    for (const std::string& line : ZelpBinaryTest::Lines(out))
        EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST_F(RunCommandTest, GreetsEveryGameAndWritesTheMapsBack)
{
    const std::string odd = "odd name/\xCE\xB2";
    // "Direct=" keeps an empty value and "Mine=a=b" splits only at the first "=", as the expected
    // list below shows.
    ASSERT_EQ(Zelp({"game", "set", "--force", "Alpha", "TRNMode=2", "Direct=", "Mine=a=b"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", odd, "TRNMode=2"}).exitStatus, 0);

    const auto run = Zelp({"run", "--for", "1"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each greeting appears exactly once, so a game greeted twice fails.
    EXPECT_EQ(Count(run.out, "status Ready"), 1u) << run.out;
    EXPECT_EQ(Count(run.out, "state 1"), 1u) << run.out;
    EXPECT_EQ(Count(run.out, "status Game \"Alpha\" intializing."), 1u) << run.out;
    EXPECT_EQ(Count(run.out, "status Game \"" + odd + "\" intializing."), 1u) << run.out;
    ExpectNotificationLines(run.out);

    const std::string alphaFile = Home() + "/games/Alpha.game";
    const std::string saved = ReadFile(alphaFile);
    // The run writes the plug-in's tagged state back into the game file.
    EXPECT_NE(saved.find("\n@tag=SK\n@version=100\n"), std::string::npos) << saved;
    const std::string shown = Zelp({"game", "show", "Alpha"}).out;
    // The plug-in's defaults, the host's folders and the user's own keys.
    const std::vector<std::string> expected = {
        "PortSMTP=25\n", "PortPOP3=110\n", "Days=1\n", "TRNMode=2\n", "Mine=a=b\n", "Direct=\n",
        "Reports=" + Home() + "/reports/Alpha\n", "Letters=" + Home() + "/letters/Alpha\n", "Game=Alpha\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
    EXPECT_NE(ReadFile(Home() + "/games/odd%20name%2F%CE%B2.game").find("@tag=SK"), std::string::npos);
    // The plug-in's connection settings went to the home's registry.
    EXPECT_FALSE(std::filesystem::is_empty(Home() + "/registry"));

    // A second run restores what the first saved and saves the same again.
    const auto second = Zelp({"run", "--for", "0.2"});
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // A byte-identical file shows that restoring and saving again change nothing.
    EXPECT_EQ(ReadFile(alphaFile), saved);
}

TEST_F(RunCommandTest, SigtermEndsARunCleanly)
{
    ASSERT_EQ(Zelp({"game", "set", "G", "TRNMode=2"}).exitStatus, 0);
    ZelpProcess run(WithHome({"run"}));
    // Waiting for "state 1" makes the signal arrive while the plug-in is running, not during
    // start-up.
    ASSERT_TRUE(run.WaitForOutput("state 1\n", std::chrono::seconds(60)));
    run.Signal(SIGTERM);
    const ZelpProcess::Result result = run.Finish(std::chrono::seconds(60));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(ReadFile(Home() + "/games/G.game").find("@tag=SK"), std::string::npos);
}

// A plug-in thread that never ends keeps its code mapped: zelp ends without unloading it, says so,
// and does not crash.
TEST_F(RunCommandTest, APlugInWhoseThreadNeverEndsIsNotUnloadedUnderIt)
{
    ASSERT_EQ(Zelp(WithProbe({"game", "set", "G", "TRNMode=2"})).exitStatus, 0);
    ZelpProcess::Options options = ProbeOptions();
    // This variable asks the probe plug-in to leave a thread that never ends.
    options.environment.push_back("ZELP_PROBE_STRAY_THREAD=1");
    const auto run = Zelp(WithProbe({"run", "--for", "0.3"}), options);
    // A zero signal means the process ended on its own rather than being killed by one.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("thread(s) of the plug-in did not end; it stays loaded until zelp exits"), std::string::npos)
        << run.err;
}

TEST_F(RunCommandTest, AGameFileThatCannotBeReadIsSkippedAndTheOthersRun)
{
    ASSERT_EQ(Zelp({"game", "set", "Good", "TRNMode=2"}).exitStatus, 0);
    // A folder where the file should be fails for everyone; a file without read permission only
    // for a user other than root.
    std::filesystem::create_directory(Home() + "/games/Folder.game");
    // A folder cannot be read even by root; permission bits stop only a non-root user, so Locked
    // is expected only then.
    std::vector<std::string> unreadable = {"Folder"};
    const std::string locked = Home() + "/games/Locked.game";
    ASSERT_EQ(Zelp({"game", "set", "Locked", "TRNMode=2"}).exitStatus, 0);
    const std::string lockedBefore = ReadFile(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    if (::geteuid() != 0)
        unreadable.push_back("Locked");

    const auto run = Zelp({"run", "--for", "0.5"});
    // Permissions are restored right after the run so the file can be read again below.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(Lines(run.err).size(), unreadable.size()) << run.err;
    for (size_t i = 0; i < unreadable.size(); ++i) {
        const std::string path = Home() + "/games/" + unreadable[i] + ".game";
        // Warnings are checked in the order of unreadable, so Folder's line must come before
        // Locked's.
        EXPECT_EQ(Lines(run.err)[i].rfind("zelp: warning: cannot read " + path + ": ", 0), 0u) << run.err;
        EXPECT_NE(Lines(run.err)[i].find("; the game \"" + unreadable[i] + "\" is skipped"), std::string::npos);
        EXPECT_EQ(Count(run.out, "status Game \"" + unreadable[i] + "\" intializing."), 0u) << run.out;
    }
    EXPECT_NE(Lines(run.err).front().find("not a regular file"), std::string::npos) << run.err;
    EXPECT_EQ(Count(run.out, "status Game \"Good\" intializing."), 1u) << run.out;
    EXPECT_NE(ReadFile(Home() + "/games/Good.game").find("@tag=SK"), std::string::npos);
    // The skipped game is not written back.
    if (::geteuid() != 0) {
        EXPECT_EQ(ReadFile(locked), lockedBefore);
    }
    EXPECT_TRUE(std::filesystem::is_directory(Home() + "/games/Folder.game"));
}

TEST_F(RunCommandTest, APlugInThatCannotBeUsedIsAClearError)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "A=1"}).exitStatus, 0);
    const std::string before = ReadFile(Home() + "/games/G.game");
    // A file named like a library that holds only text, so loading it must fail.
    const std::string text = m_folder / "not-a-library.so";
    std::ofstream(text) << "text";
    const struct {
        std::string plugin;
        std::string fragment;
    } cases[] = {
        {m_folder / "missing/libPostrider.so", "plug-in not found: "},
        {text, "cannot load the plug-in " + text},
        {ZelpProcess::BinDir() + "/libplatform.so", "is not a transport plug-in: it has no export \"OnLoadEx\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin);
        ExpectError(Zelp({"--plugin", c.plugin, "run", "--for", "0"}), 1, c.fragment);
    }
    // None of the failed loads rewrote the game file.
    EXPECT_EQ(ReadFile(Home() + "/games/G.game"), before);
}

} // namespace
