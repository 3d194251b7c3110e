/*
 * Drives the plug-in's exported entry points against a TestHost that records each status and state
 * line, and checks the transport manager's worker behind them: start-up and shutdown, game
 * initialisation, saving and restoring profiles, sending, closing, the configuration copy and the
 * connection settings written on close. Many calls hand their work to the worker, so tests pump
 * the host until an expected line appears. TearDown stops the plug-in with PrepareExit and puts
 * the real CreateThread back, so each test starts from a stopped manager.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/Handle.h"
#include "platform/Registry.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/Exports.h"
#include "plugin/HostProtocol.h"
#include "plugin/WorkerThread.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/TransferThreads.h"
#include "tests/plugin/ScopedTransferThreads.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every test starts from a stopped plug-in and leaves it stopped.
class ManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        PrepareExit();
        // Undoes FailSecondThread, which one test installs.
        TheManager().CreateThreadFunction = &CreateThread;
    }

    void Load() { OnLoad(host.Window(), TestHost::Message); }

    // Asks OnSave for the game's settings and returns one key's value, or an empty string when the
    // game or key is unknown.
    static CString SavedValue(const char* game, const char* key)
    {
        CMapStringToString settings;
        CString name(game), tag;
        DWORD version = 0;
        OnSave(name, settings, tag, version);
        CString value;
        settings.Lookup(key, value);
        return value;
    }

    // Defaults to tag "SK" and version 100, a pair the restore test shows is accepted.
    static void Restore(const char* game, CMapStringToString& settings, const char* tag = "SK", DWORD version = 100)
    {
        CString name(game), t(tag);
        OnRestore(name, settings, t, version);
    }

    TestHost host;
};

} // namespace

TEST_F(ManagerTest, StartUpReportsReadyThenState)
{
    Load();
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{"status Ready", "state 1"}));
    EXPECT_TRUE(TheManager().IsWorkerRunning());
    EXPECT_EQ(PrepareExit(), 0u);
    EXPECT_FALSE(TheManager().IsWorkerRunning());
    EXPECT_EQ(PrepareExit(), 0u);   // a second stop finds nothing to do
}

TEST_F(ManagerTest, WithoutAWorkerEveryCallReturnsAtOnce)
{
    // Neither a null window nor a message code of 0 starts the worker, so every call below must
    // return promptly, change no settings and send no line to the host.
    OnLoadEx(nullptr, TestHost::Message, nullptr);
    OnLoad(host.Window(), 0);
    EXPECT_FALSE(TheManager().IsWorkerRunning());

    const auto start = Clock::now();
    CString game("G"), tag("SK");
    DWORD version = 100;
    CMapStringToString settings;
    settings["Game"] = "untouched";
    Init(game);
    Check();
    Cancel();
    PrepareConfig(game);
    OnRestore(game, settings, tag, version);
    CMapStringToString message;
    message["GameName"] = "G";
    Send(message);
    // Cleared first, so the expected "SK" and 100 show that OnSave fills tag and version even
    // without a worker, while the settings keep their single entry.
    tag = "";
    version = 0;
    OnSave(game, settings, tag, version);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_STREQ(tag, "SK");
    EXPECT_EQ(version, 100u);
    EXPECT_EQ(settings.GetCount(), 1);
    EXPECT_TRUE(host.Lines().empty());
}

TEST_F(ManagerTest, InitTwiceIntroducesTheGameOnce)
{
    Load();
    CString game("Galaxy");
    Init(game);
    Init(game);
    // Init returns before the text arrives, so the host is pumped until it comes and then a little
    // longer to catch a second copy.
    ASSERT_TRUE(host.PumpUntilLine("status Game \"Galaxy\" intializing."));
    host.PumpFor(300);
    EXPECT_EQ(host.Count("status Game \"Galaxy\" intializing."), 1);
    // A saved TRNMode of 2, the default, shows the profile was created.
    EXPECT_STREQ(SavedValue("Galaxy", "TRNMode"), "2");
}

TEST_F(ManagerTest, RestoreHonoursTagAndVersion)
{
    Load();
    struct Case {
        const char* tag;
        DWORD version;
        bool restores;
    };
    // The tag must match "SK" exactly, case included, and the version must be at most 100: 101 is
    // refused, while 100 and 7 are taken.
    const Case cases[] = {{"SK", 101, false}, {"sk", 100, false}, {"", 0, false}, {"SK", 100, true}, {"SK", 7, true}};
    int serial = 0;
    for (const Case& c : cases) {
        const std::string game = "G" + std::to_string(++serial);
        CMapStringToString settings;
        settings["Race"] = "Zorg";
        Restore(game.c_str(), settings, c.tag, c.version);
        EXPECT_EQ(SavedValue(game.c_str(), "Race") == "Zorg", c.restores) << c.tag << " " << c.version;
    }
    // A profile made by a restore gets no "intializing" text, and a later Init finds it.
    CString game("G4");
    // G4 is the "SK", 100 case, whose restore created the profile.
    Init(game);
    host.PumpFor(300);
    for (const auto& line : host.Lines())
        EXPECT_EQ(line.find("intializing"), std::string::npos) << line;
}

TEST_F(ManagerTest, SendForAnUnknownGameIsDroppedAfterReturning)
{
    Load();
    host.Clear();
    CMapStringToString message;
    message["GameName"] = "Nowhere";
    message["Body"] = "orders";
    Send(message);
    EXPECT_EQ(host.Lines().size(), 0u);   // the text follows the return
    EXPECT_TRUE(host.PumpUntilLine("status Game \"Nowhere\" is not registered. The message was dropped."));
    CString value("unset");
    // Send adds a "Turn" key with an empty value and an "ID" key to the caller's message.
    EXPECT_TRUE(message.Lookup("Turn", value));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_TRUE(message.Lookup("ID", value));
}

TEST_F(ManagerTest, CloseDestroysTheProfile)
{
    Load();
    CMapStringToString settings;
    settings["Race"] = "Zorg";
    Restore("Galaxy", settings);
    EXPECT_STREQ(SavedValue("Galaxy", "Race"), "Zorg");
    CString game("Galaxy");
    Close(game);
    // Close works through the worker, so the test waits until OnSave no longer finds the Race.
    EXPECT_TRUE(host.PumpUntil([] { return SavedValue("Galaxy", "Race").IsEmpty(); }));
}

TEST_F(ManagerTest, ConfigurationCopyIsCompletedByTheHostAndApplied)
{
    Load();
    CMapStringToString settings;
    settings["Game"] = "Zorg/Galaxy";
    settings["Password"] = "kept";
    Restore("G", settings);
    host.Answers[HostCode::QueryRace] = "Answered Race";
    host.Answers[HostCode::QueryDirectServer] = "10.1.2.3:4000";
    host.Clear();

    CString game("G");
    PrepareConfig(game);
    // PrepareConfig asks the host for the race by game name, then for the direct server by the
    // Game setting.
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{"query race G", "query direct Zorg/Galaxy"}));
    CGameProfile* copy = TheManager().ConfigCopy;
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GameFileName, "Zorg");
    copy->Every = 5;   // what a configuration page would do

    OnOk(game);
    EXPECT_STREQ(SavedValue("G", "Race"), "Answered Race");
    EXPECT_STREQ(SavedValue("G", "Direct"), "10.1.2.3");
    EXPECT_STREQ(SavedValue("G", "PortDirect"), "4000");
    EXPECT_STREQ(SavedValue("G", "Every"), "5");
    EXPECT_STREQ(SavedValue("G", "Password"), "kept");
}

TEST_F(ManagerTest, OkForAnotherGameIsRefusedButAppliesConnectionSettings)
{
    Load();
    CString prepared("A"), other("B");
    PrepareConfig(prepared);
    TheManager().Edit.P1 = "proxy.local";
    host.Clear();
    // OnOk for a game other than the prepared one reports an internal error, yet the edited
    // connection settings still become live.
    OnOk(other);
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{"status Internal error."}));
    EXPECT_STREQ(TheManager().LiveSettings().P1, "proxy.local");
    PrepareConfig(prepared);   // live copied back into edit
    EXPECT_STREQ(TheManager().Edit.P1, "proxy.local");
    // Clearing P1 and accepting again puts the live settings back for later tests.
    TheManager().Edit.P1 = "";
    OnOk(prepared);
}

namespace {

// A check thread that tells the host it is stopping when asked to stop: the host is then
// waiting inside OnRestore for the worker, which waits for this thread.
DWORD NotifyingCheckProc(LPVOID param)
{
    auto* profile = static_cast<CGameProfile*>(param);
    WaitForSingleObject(profile->StopCheckEvent, INFINITE);
    TheManager().Host.SendStatus("check stopping");
    return 1;
}

} // namespace

TEST_F(ManagerTest, HostWaitingForTheWorkerStillHandlesNotifications)
{
    ScopedTransferThreads web(ModeWeb, &NotifyingCheckProc, nullptr);
    Load();
    CMapStringToString settings;
    settings["TRNMode"] = "0";
    Restore("Web", settings);   // starts the check thread
    const auto start = Clock::now();
    Restore("Web", settings);   // stops it while the host waits
    // Finishing in time with exactly one status line shows the notification sent while stopping
    // was delivered while the host waited.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(host.Count("status check stopping"), 1);
}

namespace {

std::atomic<int> g_creations{0};

HANDLE FailSecondThread(void* sa, size_t stack, LPTHREAD_START_ROUTINE proc, LPVOID arg, DWORD flags, LPDWORD id)
{
    // Only the second thread creation fails, with ERROR_NOT_ENOUGH_MEMORY (8); every other
    // creation goes to CreateThread.
    if (++g_creations == 2) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return CreateThread(sa, stack, proc, arg, flags, id);
}

} // namespace

TEST_F(ManagerTest, DialThreadThatCannotStartIsReportedWhileTheWorkerRuns)
{
    g_creations = 0;
    TheManager().CreateThreadFunction = &FailSecondThread;
    Load();
    // The failure is reported with that code and state 4, yet the worker, created first, keeps
    // running.
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{"status Intialization failed. (Error=8)", "state 4"}));
    EXPECT_TRUE(TheManager().IsWorkerRunning());
}

TEST_F(ManagerTest, WorkerEndsWithOneOnQuitAndZeroWithoutManager)
{
    // Without a manager, the procedure returns 0 at once.
    EXPECT_EQ(WorkerThreadProc(nullptr), 0u);
    CTransportManager& manager = TheManager();
    // Cleared first, so the thread waits for the event set below and then must end with 1 within
    // five seconds.
    manager.QuitEvent.ResetEvent();
    HANDLE worker = CreateThread(nullptr, 0, &WorkerThreadProc, &manager, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    manager.QuitEvent.SetEvent();
    ASSERT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(worker, &code));
    EXPECT_EQ(code, 1u);
    CloseHandle(worker);
}

TEST_F(ManagerTest, OnCloseWritesTheConnectionSettings)
{
    TempDir dir;
    // Sets POSTRIDER_REGISTRY_DIR to a temporary directory before the host key is created.
    setenv("POSTRIDER_REGISTRY_DIR", dir.Path().c_str(), 1);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\PostriderTest\\Host", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // OnLoadEx gets the key that the connection settings are written under.
    OnLoadEx(host.Frame(), TestHost::Message, key);
    ASSERT_TRUE(TheManager().IsWorkerRunning());
    CString game("G");
    PrepareConfig(game);
    TheManager().Edit.ServersPort = 4111;
    // OnOk makes the edited port live, and OnClose then writes the live settings under the key and
    // stops the worker.
    OnOk(game);
    OnClose();
    EXPECT_FALSE(TheManager().IsWorkerRunning());

    ConnectionSettings reread;
    reread.Load(key);
    EXPECT_EQ(reread.ServersPort, 4111u);
    RegCloseKey(key);
    // Drops the key from the manager, since it is closed just above, before the defaults are
    // applied.
    TheManager().SettingsKey = nullptr;
    TheManager().Edit = ConnectionSettings();
    OnOk(game);   // back to the defaults for the tests that follow
}
