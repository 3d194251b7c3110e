#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/CEvent.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/Exports.h"
#include "plugin/WorkerThread.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/CSendJob.h"
#include "plugin/profile/TransferThreads.h"
#include "tests/plugin/ScopedTransferThreads.h"
#include "tests/plugin/TestHost.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_sendStarts{0};
std::atomic<int> g_checkStarts{0};
CEvent g_neverSet(FALSE, TRUE);

DWORD FailingSendProc(LPVOID)
{
    ++g_sendStarts;
    return 1;   // ends without delivering: the job keeps its handle
}

DWORD DeliveringSendProc(LPVOID param)
{
    ++g_sendStarts;
    static_cast<CSendJob*>(param)->Finished = 1;
    return 1;
}

DWORD BlockedSendProc(LPVOID)
{
    ++g_sendStarts;
    WaitForSingleObject(g_neverSet, INFINITE);
    return 1;
}

DWORD CheckUntilStopped(LPVOID param)
{
    ++g_checkStarts;
    WaitForSingleObject(static_cast<CGameProfile*>(param)->StopCheckEvent, INFINITE);
    return 1;
}

DWORD CheckIgnoringStop(LPVOID)
{
    ++g_checkStarts;
    WaitForSingleObject(g_neverSet, INFINITE);
    return 1;
}

std::atomic<int> g_checksRunning{0};

// Like a check held in a server that stopped answering: sees neither its stop nor anything else
// until it is terminated.
DWORD CheckHeldByASilentServer(LPVOID)
{
    struct Running {
        Running() { ++g_checksRunning; }
        ~Running() { --g_checksRunning; }
    } running;
    ++g_checkStarts;
    WaitForSingleObject(g_neverSet, INFINITE);
    return 1;
}

CGameProfile WebProfile()
{
    CGameProfile profile;
    profile.TRNMode = ModeWeb;
    profile.BackURL = "http://game.example/order";
    return profile;
}

class Scheduling : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sendStarts = 0;
        g_checkStarts = 0;
    }
    void TearDown() override
    {
        PrepareExit();
        CWorker::QuietMinuteMs = 60000;
        CGameProfile::CheckStopLimitMs = 30000;
    }

    void LoadWithWebGames(std::initializer_list<const char*> games, const char* every = "0")
    {
        LoadWithWebGames(std::vector<std::string>(games.begin(), games.end()), every);
    }
    void LoadWithWebGames(const std::vector<std::string>& games, const char* every = "0")
    {
        OnLoad(host.Window(), TestHost::Message);
        for (const std::string& game : games) {
            CMapStringToString settings;
            settings["TRNMode"] = "0";
            settings["Every"] = every;
            CString name(game.c_str()), tag("SK");
            DWORD version = 100;
            OnRestore(name, settings, tag, version);
        }
    }

    static void SendTo(const char* game, const char* id)
    {
        CMapStringToString message;
        message["GameName"] = game;
        message["ID"] = id;
        message["Body"] = "orders";
        Send(message);
    }

    bool WaitForSendStarts(int count)
    {
        return host.PumpUntil([count] { return g_sendStarts.load() >= count; }, 10000);
    }

    TestHost host;
};

} // namespace

TEST(SendJob, TakesItsTextsFromTheProfileByMode)
{
    CGameProfile mail = WebProfile();
    mail.TRNMode = ModeMail;
    mail.SrvSMTP = "smtp.example";
    mail.FrmSMTP = "me@example";
    mail.ToSMTP = "game@example";
    mail.SubjSMTP = "orders";
    const CSendJob mailJob("G", "12", "id1", "body", mail);
    EXPECT_EQ(mailJob.Mode, ModeMail);
    EXPECT_STREQ(mailJob.Target, "smtp.example");
    EXPECT_STREQ(mailJob.To, "game@example");
    EXPECT_STREQ(mailJob.Subject, "orders");

    const CSendJob webJob("G", "12", "id1", "body", WebProfile());
    EXPECT_STREQ(webJob.Target, "http://game.example/order");
    EXPECT_TRUE(webJob.From.IsEmpty());
}

TEST(SendJob, CancelEndsABlockedSendThreadInTimeAndTheJobRunsAgain)
{
    ScopedTransferThreads web(ModeWeb, nullptr, &BlockedSendProc);
    g_sendStarts = 0;
    {
        CSendJob job("G", "", "id", "body", WebProfile());
        job.Start();
        ASSERT_TRUE(job.HasThread());
        const auto start = Clock::now();
        job.Cancel();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
        EXPECT_FALSE(job.HasThread());
        job.Start();
        EXPECT_TRUE(job.HasThread());
    }   // destroying the job cancels it again
    EXPECT_EQ(g_sendStarts, 2);
}

TEST(SendJob, StopCheckIsBoundedForACheckThreadThatIgnoresIt)
{
    ScopedTransferThreads web(ModeWeb, &CheckIgnoringStop, nullptr);
    CGameProfile::CheckStopLimitMs = 300;
    CGameProfile profile = WebProfile();
    profile.Check(false);
    ASSERT_NE(profile.CheckThread, nullptr);
    const auto start = Clock::now();
    profile.StopCheck();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(profile.CheckThread, nullptr);
    CGameProfile::CheckStopLimitMs = 30000;
}

TEST_F(Scheduling, FailedJobWaitsForCancelAndTheNextSend)
{
    ScopedTransferThreads web(ModeWeb, nullptr, &FailingSendProc);
    LoadWithWebGames({"A", "B"});
    SendTo("A", "first");
    ASSERT_TRUE(WaitForSendStarts(1));
    SendTo("B", "second");   // the failed first job is not started again
    ASSERT_TRUE(WaitForSendStarts(2));
    host.PumpFor(300);
    EXPECT_EQ(g_sendStarts, 2);

    Cancel();
    // The worker serves the lowest signalled request first, and a Send outranks a Cancel: give it
    // the cancel before the next order, as a user's pause between the two does.
    host.PumpFor(1000);
    SendTo("A", "third");    // all three run, in queue order
    ASSERT_TRUE(WaitForSendStarts(5));
    host.PumpFor(300);
    EXPECT_EQ(g_sendStarts, 5);
}

TEST_F(Scheduling, DeliveredJobIsNotSentTwice)
{
    ScopedTransferThreads web(ModeWeb, nullptr, &DeliveringSendProc);
    LoadWithWebGames({"A"});
    SendTo("A", "first");
    ASSERT_TRUE(WaitForSendStarts(1));
    Cancel();
    host.PumpFor(1000);
    SendTo("A", "second");
    ASSERT_TRUE(WaitForSendStarts(2));
    host.PumpFor(300);
    EXPECT_EQ(g_sendStarts, 2);
}

TEST_F(Scheduling, CheckRunsEveryGameOnceEvenWithEveryZero)
{
    ScopedTransferThreads web(ModeWeb, &CheckUntilStopped, nullptr);
    LoadWithWebGames({"A", "B", "C"});
    // Restoring started a check thread per game; Check restarts each.
    ASSERT_TRUE(host.PumpUntil([] { return g_checkStarts.load() == 3; }));
    Check();
    EXPECT_TRUE(host.PumpUntil([] { return g_checkStarts.load() == 6; }));
    host.PumpFor(300);
    EXPECT_EQ(g_checkStarts, 6);
}

TEST_F(Scheduling, QuietMinutesRunTimedChecks)
{
    ScopedTransferThreads web(ModeWeb, &CheckUntilStopped, nullptr);
    CWorker::QuietMinuteMs = 100;
    LoadWithWebGames({"Timed"}, "1");
    // One start from the restore, then one every second quiet minute.
    EXPECT_TRUE(host.PumpUntil([] { return g_checkStarts.load() >= 3; }, 10000));
}

// Ending the plug-in with many games stuck in their checks: all are told and waited for together
// (never one bound after another), each is terminated at its wait, and nothing is torn down under
// a thread that still runs.
TEST_F(Scheduling, QuitStopsManyStuckChecksWithinOneBound)
{
    ScopedTransferThreads web(ModeWeb, &CheckHeldByASilentServer, nullptr);
    std::vector<std::string> games;
    for (int i = 0; i < 30; ++i)
        games.push_back("Galaxy" + std::to_string(i));
    LoadWithWebGames(games);
    ASSERT_TRUE(host.PumpUntil([] { return g_checkStarts.load() == 30; }));

    const auto start = Clock::now();
    PrepareExit();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CTransportManager::StopLimitMs + 2000));
    EXPECT_EQ(g_checksRunning.load(), 0);
}
