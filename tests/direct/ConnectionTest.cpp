// The receiving side of the Direct connection, fed chunk by chunk as the watch thread feeds it:
// login prompts, information lines, report blocks however they are cut, and every way a report
// can go wrong. Nothing is connected, so the answers the connection writes go nowhere; what it
// hands to the host, marks in TurnFlags, signals and leaves in the reports folder is checked.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/direct/CDirectConnection.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/CSendJob.h"
#include "tests/direct/DirectStream.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"

namespace {

using namespace DirectStream;

class FedConnection : public CDirectConnection {
public:
    using CDirectConnection::CDirectConnection;
    // In chunks of `piece` bytes (the watch thread's are at most 1024).
    void Feed(const std::string& bytes, size_t piece = 1024)
    {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            std::string chunk = bytes.substr(at, piece);
            DataDone(reinterpret_cast<BYTE*>(chunk.data()), DWORD(chunk.size()));
        }
    }
};

bool Signalled(CEvent& event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

const std::string Welcome = "Game: Player: Password: *** Welcome to Galaxy ***\nReady:";

class Chunks : public ::testing::Test {
protected:
    Chunks()
    {
        TheManager().Host.SetHost(host.Window(), TestHost::Message);
        profile.Game = "Orcs/Galaxy";
        profile.Reports = reports.Path().c_str();
        // The host keeps a copy while the call lasts, as a real one does.
        host.DuringNotification = [this] {
            const std::string last = host.Lines().back();
            const std::string prefix = "query report-turn ";
            if (last.rfind(prefix, 0) == 0)
                handed.push_back(ReadWhole(last.substr(prefix.size())));
        };
    }
    ~Chunks() override { TheManager().Host.SetHost(nullptr, 0); }

    std::unique_ptr<FedConnection> LoggedIn()
    {
        auto connection = std::make_unique<FedConnection>(profile);
        connection->Feed(Welcome);
        EXPECT_TRUE(connection->IsLoggedIn());
        EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
        return connection;
    }
    std::vector<DWORD> Flags()
    {
        std::vector<DWORD> flags;
        for (int i = 0; i < profile.TurnFlags.GetSize(); ++i)
            flags.push_back(profile.TurnFlags.GetAt(i));
        return flags;
    }
    size_t FilesLeft() const
    {
        return size_t(std::distance(std::filesystem::directory_iterator(reports.Path()),
                                    std::filesystem::directory_iterator()));
    }

    TestHost host;
    TempDir reports;
    CGameProfile profile;
    std::vector<std::string> handed;
};

TEST(DirectLoginAnswer, EscapesWhatTheDeviceScriptWouldInterpret)
{
    const struct {
        const char* value;
        const char* script;
    } cases[] = {
        {"Galaxy", "Galaxy\\m\\j"},
        {"a\\b~c^d%e@f`g", "a\\\\b\\~c\\^d\\%e\\@f\\`g\\m\\j"},
        {"line\r\nbreak", "linebreak\\m\\j"},
        {"", "\\m\\j"},
        {"\xC0\xFF#", "\xC0\xFF#\\m\\j"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CDirectConnection::LoginAnswer(c.value), c.script) << c.value;
}

TEST_F(Chunks, LoginPromptsWelcomeAndRefusal)
{
    {
        FedConnection connection(profile);
        // A prompt followed by a blank is no prompt; the welcome counts once the ":" ending the
        // server's next output arrives, in a later chunk.
        connection.Feed("GAME: \n*** Welcome to Galaxy ***\nReady");
        EXPECT_FALSE(connection.IsLoggedIn());
        connection.Feed(":");
        EXPECT_TRUE(connection.IsLoggedIn());
        EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
        EXPECT_FALSE(Signalled(profile.LoginRefusedEvent));
    }
    {
        FedConnection connection(profile);
        connection.Feed("Password:");
        connection.Feed("Authentication FAILED...\n");
        EXPECT_FALSE(connection.IsLoggedIn());
        EXPECT_TRUE(Signalled(profile.LoginRefusedEvent));
        EXPECT_FALSE(Signalled(profile.InfoRequestEvent));
    }
    {
        // A welcome pushed out of the last 4096 kept bytes is forgotten, and a long login text
        // never overflows what is kept.
        FedConnection connection(profile);
        connection.Feed("*** welcome to Galaxy ***\n" + std::string(6000, 'x') + ":");
        EXPECT_FALSE(connection.IsLoggedIn());
    }
    EXPECT_EQ(host.Count("status Login complete..."), 1);
    EXPECT_EQ(host.Count("status Login failed..."), 1);
}

TEST_F(Chunks, InformationLinesAndNewTurn)
{
    auto connection = LoggedIn();
    connection->Feed("*** New Turn ***\r\n");
    EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
    connection->Feed("***  Information ***\nturn = 12\r\nname=  Galaxy of  Stars \nno equals sign\n*** end ***\n", 7);
    EXPECT_TRUE(Signalled(profile.InfoReceivedEvent));
    EXPECT_STREQ(connection->GetInfo("turn"), "12");
    EXPECT_STREQ(connection->GetInfo("name"), "Galaxy of  Stars");
    EXPECT_STREQ(connection->GetInfo("missing"), "");
    // A status line that is not understood changes nothing; information starts afresh.
    connection->Feed("*** something ***\n*** information ***\nrace=Orcs\n***\n");
    EXPECT_STREQ(connection->GetInfo("turn"), "");
    EXPECT_STREQ(connection->GetInfo("race"), "Orcs");
}

TEST_F(Chunks, AReportArrivesWholeHoweverItsBlocksAreCut)
{
    // 5000 bytes as 4096 + 904: the split header, a block exactly 4096 bytes, a chunk holding
    // the end of one block and the start of the next, a chunk holding several blocks.
    const std::string report = Noise(5000, 1);
    for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(1000), size_t(1024)}) {
        SCOPED_TRACE(piece);
        profile.TurnFlags.RemoveAll();
        handed.clear();
        auto connection = LoggedIn();
        connection->Feed(Report(report, 3) + "*** new turn ***\n", piece);
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0], report);
        EXPECT_EQ(Flags(), (std::vector<DWORD>{0, 0, 0, 1}));
        EXPECT_TRUE(Signalled(profile.ReportDoneEvent));
        EXPECT_TRUE(Signalled(profile.InfoRequestEvent));   // back in line mode after the report
        EXPECT_EQ(FilesLeft(), 0u);
    }
}

TEST_F(Chunks, TinyReportsDuplicatesAndTurnsOutOfRange)
{
    auto connection = LoggedIn();
    connection->Feed(Report("x", 0) + Report("second copy", 0));
    ASSERT_EQ(handed.size(), 1u);   // the second report of turn 0 is read, not handed over
    EXPECT_EQ(handed[0], "x");
    EXPECT_TRUE(Signalled(profile.ReportDoneEvent));

    // Beyond the kept turns: handed over, never marked.
    connection->Feed(Report("far", CDirectConnection::TurnFlagsLimit));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(Flags(), (std::vector<DWORD>{1}));

    // Without "turn:" the line only sets the size and no blocks are read.
    connection->Feed("*** report: size: 10 ***\n*** new turn ***\n");
    EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
    EXPECT_EQ(handed.size(), 2u);
    EXPECT_EQ(FilesLeft(), 0u);
}

TEST_F(Chunks, ABadBlockAbandonsTheReportAndLeavesNoFile)
{
    const std::string packed = Compressed("hello");
    const struct {
        const char* what;
        std::string block;
    } cases[] = {
        {"no compressed bytes", Block(5, 0, "")},
        {"9000 compressed bytes", Block(5, 9000, "")},
        {"no uncompressed bytes", Block(0, unsigned(packed.size()), packed)},
        {"4097 uncompressed bytes", Block(4097, unsigned(packed.size()), packed)},
        {"not a zlib stream", Block(5, 5, "hello")},
        {"more than it announced", Block(4, unsigned(packed.size()), packed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto connection = LoggedIn();
        connection->Feed("*** report: size: 5 turn: 1 ***\n");
        EXPECT_EQ(FilesLeft(), 1u);
        connection->Feed(c.block + "\n*** new turn ***\n");
        EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
        EXPECT_FALSE(Signalled(profile.ReportDoneEvent));
        EXPECT_EQ(FilesLeft(), 0u);
        EXPECT_TRUE(handed.empty());
        EXPECT_EQ(profile.TurnFlags.GetSize(), 0);
    }
}

TEST_F(Chunks, AReportCutOffByALostConnectionLeavesNoFile)
{
    auto connection = LoggedIn();
    connection->Feed(Report(Noise(6000, 2), 2).substr(0, 3000));
    EXPECT_EQ(FilesLeft(), 1u);
    connection.reset();
    EXPECT_EQ(FilesLeft(), 0u);
}

TEST_F(Chunks, AnOverlongPartialLineIsDroppedUpToItsEnd)
{
    auto connection = LoggedIn();
    connection->Feed("*** new " + std::string(9000, 'x'));
    connection->Feed(std::string(3000, 'y') + "turn ***\n*** new turn ***\n");
    // Only the second line is read; the first never was whole.
    EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
    EXPECT_FALSE(Signalled(profile.InfoRequestEvent));
    connection->Feed("*** information ***\nturn=4\n***\n");
    EXPECT_STREQ(connection->GetInfo("turn"), "4");
}

TEST_F(Chunks, NoTemporaryFileMeansTheBlocksAreReadAndThrownAway)
{
    profile.Reports = (reports / "missing").c_str();
    auto connection = LoggedIn();
    connection->Feed(Report(Noise(9000, 3), 5) + "*** new turn ***\n", 333);
    EXPECT_EQ(host.Count("status Can't create unique file name."), 1);
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(profile.TurnFlags.GetSize(), 0);
    EXPECT_FALSE(Signalled(profile.ReportDoneEvent));
    EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
}

TEST_F(Chunks, AWriteErrorEndsTheReportNotTheConnection)
{
    // Files of this process may not grow beyond 1000 bytes while the report arrives.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto connection = LoggedIn();
    connection->Feed(Report(Noise(9000, 4), 6) + "*** new turn ***\n");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    const auto lines = host.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("status I/O error (", 0) == 0; }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(host.Count("state 12"), 1);
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(FilesLeft(), 0u);
    EXPECT_FALSE(Signalled(profile.ReportDoneEvent));
    EXPECT_TRUE(Signalled(profile.InfoRequestEvent));
    // The next report is stored again.
    connection->Feed(Report("later", 6));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], "later");
}

TEST_F(Chunks, AReportTheHostRefusesIsAskedForAgainLater)
{
    host.ReportTurnAnswer = -1;
    auto connection = LoggedIn();
    connection->Feed(Report("refused", 2));
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(Flags(), (std::vector<DWORD>{0, 0, 0}));
    EXPECT_FALSE(Signalled(profile.ReportDoneEvent));
    EXPECT_EQ(FilesLeft(), 0u);
}

TEST_F(Chunks, ASendConnectionOnlyLogsIn)
{
    CSendJob job("Galaxy", "3", "o3", "body", profile);
    FedConnection connection(profile, job);
    connection.Feed(Welcome);
    EXPECT_TRUE(Signalled(job.LoginDoneEvent));
    EXPECT_FALSE(Signalled(profile.InfoRequestEvent));
    connection.Feed("*** new turn ***\n*** information ***\nturn=3\n***\n" + Report("r", 1));
    EXPECT_FALSE(Signalled(profile.InfoRequestEvent));
    EXPECT_FALSE(Signalled(profile.InfoReceivedEvent));
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(FilesLeft(), 0u);

    FedConnection refused(profile, job);
    refused.Feed("password:authentication failed...");
    EXPECT_TRUE(Signalled(job.LoginFailedEvent));
}

} // namespace
