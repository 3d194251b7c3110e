#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/ConnectionSettings.h"
#include "plugin/Exports.h"
#include "plugin/PluginModule.h"
#include "plugin/connectivity/ConnectionEvents.h"
#include "plugin/connectivity/DialThread.h"
#include "ras/RasStateFile.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD QuietMs = 20;   // one "quiet second"
constexpr DWORD CountdownMs = QuietMs * CDialThread::CountdownSeconds;
constexpr DWORD Generous = 10000;

const char* const HomeEntry = "entry name=Home user=joe password=secret phone=5551234\n";

// The plug-in's dial-up thread against the real remote-access library (or a stand-in that lacks
// functions), with a state file of the test's own. The test thread is the host: it owns the host
// window and plays the transfer threads through the connection events.
class DialUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("POSTRIDER_RAS_STATE", statePath.c_str(), 1);
        unsetenv("POSTRIDER_RASAPI32");   // the library beside the program
        CDialThread::QuietSecondMs = QuietMs;
    }

    void TearDown() override
    {
        PrepareExit();
        CDialThread::QuietSecondMs = 1000;
        SetLive(1, 0, "");
        unsetenv("POSTRIDER_RASAPI32");
        unsetenv("POSTRIDER_RAS_STATE");
    }

    // What OnOk does with the configuration pages' edit copy.
    static void SetLive(DWORD connection, DWORD param, const char* entry)
    {
        CTransportManager& manager = TheManager();
        manager.Edit.Connection = connection;
        manager.Edit.Param = param;
        manager.Edit.DialEntry = entry;
        CString game = manager.ConfigGame;
        OnOk(game);
    }

    void Start(DWORD connection, DWORD param, const char* entry)
    {
        SetLive(connection, param, entry);
        OnLoad(host.Window(), TestHost::Message);
        ASSERT_TRUE(TheManager().IsWorkerRunning());
        host.Clear();
    }

    static bool Granted() { return WaitForSingleObject(ConnectedEvent, 0) == WAIT_OBJECT_0; }

    // A transfer thread's request. Not waited for: looking at an auto-reset event would take it.
    static void Request() { ConnectRequestEvent.SetEvent(); }
    static void Release() { ConnectReleaseEvent.SetEvent(); }

    RasState State()
    {
        RasState state;
        std::string error;
        EXPECT_EQ(RasStateFile(statePath).Read(state, &error), 0u) << error;
        return state;
    }

    std::vector<std::string> Calls()
    {
        const RasState state = State();
        return std::vector<std::string>(state.Log.begin(), state.Log.end());
    }

    int CallsOf(const std::string& function)
    {
        int n = 0;
        for (const std::string& line : Calls())
            n += line.rfind(function + " ", 0) == 0;
        return n;
    }

    // The calls of one dial: from the look at the line just before the first dial parameters.
    // (The idle thread may have looked at the line before the request, with the same result.)
    std::vector<std::string> DialCalls(size_t count)
    {
        const std::vector<std::string> calls = Calls();
        size_t first = 0;
        while (first < calls.size() && calls[first].rfind("RasGetEntryDialParamsA", 0) != 0)
            ++first;
        if (first == 0 || first + count - 1 > calls.size())
            return calls;
        return std::vector<std::string>(calls.begin() + first - 1, calls.begin() + first - 1 + count);
    }

    bool AnyUp()
    {
        for (const RasConnection& c : State().Connections)
            if (c.Up)
                return true;
        return false;
    }

    TestHost host;
    TempDir dir;
    std::string statePath = dir / "rasstate";
};

} // namespace

TEST_F(DialUpTest, PermanentConnectionIsGrantedWithoutRemoteAccess)
{
    dir.Write("rasstate", HomeEntry);
    Start(1, ParamAutoDial | ParamAutoHangUp, "Home");
    Request();
    EXPECT_TRUE(host.PumpUntil(&Granted, Generous));
    Release();
    host.PumpFor(3 * CountdownMs);
    EXPECT_TRUE(Granted());   // never taken back on a permanent connection
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(host.Lines().empty());
}

// A line the user dialled is granted and, once nobody needs it, given back but never hung up,
// whether hanging up is allowed or not.
TEST_F(DialUpTest, LineUpAlreadyIsGrantedAndNeverHungUp)
{
    for (DWORD param : {DWORD(0), DWORD(ParamAutoDial | ParamAutoHangUp)}) {
        SCOPED_TRACE(param);
        dir.Write("rasstate", std::string(HomeEntry) + "up handle=4 entry=Home\n");
        Start(0, param, "Home");
        Request();
        ASSERT_TRUE(host.PumpUntil(&Granted, Generous));
        EXPECT_EQ(Calls().at(0), "RasEnumConnectionsA buffer=412 -> 0 count=1");
        Release();
        EXPECT_TRUE(host.PumpUntil([] { return !Granted(); }, Generous));
        EXPECT_EQ(CallsOf("RasHangUpA"), 0);
        EXPECT_EQ(CallsOf("RasDialA"), 0);
        EXPECT_TRUE(AnyUp());
        EXPECT_TRUE(host.Lines().empty());
        PrepareExit();
    }
}

TEST_F(DialUpTest, AutomaticDialGrantsAndHangsUpOnlyWhenAllowed)
{
    for (bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp);
        dir.Write("rasstate", HomeEntry);
        Start(0, ParamAutoDial | (hangUp ? DWORD(ParamAutoHangUp) : DWORD(0)), "Home");
        Request();
        ASSERT_TRUE(host.PumpUntil(&Granted, Generous));
        const std::vector<std::string> expected = {
            "RasEnumConnectionsA buffer=412 -> 0 count=0",
            "RasGetEntryDialParamsA entry=Home -> 0",
            "RasGetEntryPropertiesA entry=Home buffer=0 -> 603 needed=1768",
            "RasGetEntryPropertiesA entry=Home buffer=1768 -> 0",
            "RasDialA entry=Home phone=5551234 user=joe -> 0 handle=1",
        };
        EXPECT_EQ(DialCalls(expected.size()), expected);
        EXPECT_TRUE(host.PumpUntilLine("status Dialing..."));

        Release();
        ASSERT_TRUE(host.PumpUntil([] { return !Granted(); }, Generous));
        host.PumpFor(100);   // the posted text of the hang-up
        EXPECT_EQ(CallsOf("RasHangUpA"), hangUp ? 1 : 0);
        EXPECT_EQ(AnyUp(), !hangUp);
        if (hangUp) {
            const std::vector<std::string> calls = Calls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), "RasHangUpA handle=1 -> 0"), calls.end());
            EXPECT_EQ(host.Lines(), (std::vector<std::string>{"status Dialing...", "status Hangup."}));
        } else {
            EXPECT_EQ(host.Lines(), (std::vector<std::string>{"status Dialing..."}));
        }
        PrepareExit();
    }
}

// Nothing is dialled, and no text shown, when dialling is off or cannot begin.
TEST_F(DialUpTest, RequestThatCannotDialStaysUngranted)
{
    // An entry whose name fills the whole field, and a setting one byte longer: cut to fit, the
    // setting would dial that entry.
    const std::string longest(RasMaxEntryName, 'x');
    const struct {
        DWORD param;
        std::string entry;
    } cases[] = {
        {0, "Home"},
        {ParamAutoDial, ""},
        {ParamAutoDial, "Nowhere"},
        {ParamAutoDial, longest + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        dir.Write("rasstate", std::string(HomeEntry) + "entry name=" + longest + "\n");
        Start(0, c.param, c.entry.c_str());
        Request();
        host.PumpFor(2 * CountdownMs + 100);
        EXPECT_FALSE(Granted());
        EXPECT_GE(CallsOf("RasEnumConnectionsA"), 3);   // it keeps looking while the request waits
        EXPECT_EQ(CallsOf("RasDialA"), 0);
        EXPECT_TRUE(host.Lines().empty());
        Release();
        PrepareExit();
    }
}

TEST_F(DialUpTest, FailedDialHangsUpItsHalfLineAndRedialsWhileNeeded)
{
    dir.Write("rasstate", std::string(HomeEntry) + "dial result=678\ndial result=676\ndial result=0\n");
    Start(0, ParamAutoDial | ParamAutoHangUp, "Home");
    const auto start = Clock::now();
    Request();
    ASSERT_TRUE(host.PumpUntil(&Granted, Generous));
    // Two failures, each followed by a full countdown before the next dial.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2 * CountdownMs));
    host.PumpFor(100);
    std::vector<std::string> dials, hangUps;
    for (const std::string& line : Calls()) {
        if (line.rfind("RasDialA", 0) == 0)
            dials.push_back(line.substr(line.find(" -> ")));
        if (line.rfind("RasHangUpA", 0) == 0)
            hangUps.push_back(line);
    }
    EXPECT_EQ(dials, (std::vector<std::string>{" -> 678 handle=1", " -> 676 handle=2", " -> 0 handle=3"}));
    EXPECT_EQ(hangUps, (std::vector<std::string>{"RasHangUpA handle=1 -> 0", "RasHangUpA handle=2 -> 0"}));
    EXPECT_EQ(host.Count("status Dialing..."), 3);
    EXPECT_EQ(host.Count("status Hangup."), 2);
    const RasState state = State();
    ASSERT_EQ(state.Connections.size(), 1u);   // no half-made line left behind
    EXPECT_EQ(state.Connections[0].Handle, 3u);
}

TEST_F(DialUpTest, RedialStopsWhenTheLastUserHasGone)
{
    dir.Write("rasstate", std::string(HomeEntry) + "dial result=678\n");
    Start(0, ParamAutoDial, "Home");
    Request();
    ASSERT_TRUE(host.PumpUntil([this] { return CallsOf("RasDialA") >= 2; }, Generous));
    EXPECT_FALSE(Granted());
    Release();
    host.PumpFor(CountdownMs);
    const int dials = CallsOf("RasDialA");
    host.PumpFor(3 * CountdownMs);
    EXPECT_EQ(CallsOf("RasDialA"), dials);
}

TEST_F(DialUpTest, BothLinesAreHungUpWhenTheDialledOneIsDue)
{
    dir.Write("rasstate", std::string(HomeEntry) + "entry name=Office\n");
    Start(0, ParamAutoDial | ParamAutoHangUp, "Home");
    Request();
    ASSERT_TRUE(host.PumpUntil(&Granted, Generous));
    // Another line comes up beside the one the plug-in dialled.
    ASSERT_EQ(RasStateFile(statePath).Update([](RasState& state) {
        RasConnection office;
        office.Handle = state.NewHandle();
        office.Entry = "Office";
        state.Connections.push_back(office);
    }),
              0u);
    Release();
    ASSERT_TRUE(host.PumpUntil([] { return !Granted(); }, Generous));
    EXPECT_FALSE(AnyUp());
    // The last look at the line, the hang-up's list enlarged to two, then both in list order.
    const std::vector<std::string> calls = Calls();
    const auto first = std::find(calls.begin(), calls.end(), "RasHangUpA handle=1 -> 0");
    ASSERT_NE(first, calls.end());
    ASSERT_GE(first - calls.begin(), 3);
    ASSERT_GE(calls.end() - first, 2);
    EXPECT_EQ(std::vector<std::string>(first - 3, first + 2),
              (std::vector<std::string>{"RasEnumConnectionsA buffer=412 -> 603 count=2",
                                        "RasEnumConnectionsA buffer=412 -> 603 count=2",
                                        "RasEnumConnectionsA buffer=824 -> 0 count=2", "RasHangUpA handle=1 -> 0",
                                        "RasHangUpA handle=2 -> 0"}));
}

// A line that went down while nobody used it is not granted to the next request.
TEST_F(DialUpTest, LineThatWentDownUnusedIsNotGrantedAgain)
{
    dir.Write("rasstate", std::string(HomeEntry) + "up handle=4 entry=Home\n");
    Start(0, 0, "Home");
    Request();
    ASSERT_TRUE(host.PumpUntil(&Granted, Generous));
    Release();
    ASSERT_EQ(RasStateFile(statePath).Update([](RasState& state) { state.Connections.clear(); }), 0u);
    EXPECT_TRUE(host.PumpUntil([] { return !Granted(); }, Generous));
}

// A grant and a release left from an earlier run neither grant nor cancel the new run's request.
TEST_F(DialUpTest, StartUpForgetsTheSignalsOfAnEarlierRun)
{
    dir.Write("rasstate", HomeEntry);
    ConnectedEvent.SetEvent();
    Release();
    ReleaseNetwork();
    Start(0, 0, "Home");
    EXPECT_FALSE(Granted());
    Request();
    host.PumpFor(2 * CountdownMs);
    EXPECT_FALSE(Granted());
    // Still one user: the line keeps being looked at every quiet second, not every countdown.
    EXPECT_GE(CallsOf("RasEnumConnectionsA"), 5);
}

// Requests made while the thread is busy dialling all count, so the line stays until the last
// of them is released.
TEST_F(DialUpTest, EveryCountedRequestHoldsTheLine)
{
    dir.Write("rasstate", std::string(HomeEntry) + "dial time=200\n");
    Start(0, ParamAutoDial | ParamAutoHangUp, "Home");
    RequestNetwork();
    ASSERT_TRUE(host.PumpUntil([this] { return !State().Connections.empty(); }, Generous));
    RequestNetwork();
    RequestNetwork();
    ASSERT_TRUE(host.PumpUntil(&Granted, Generous));
    // Released one by one: only the requests arrived together.
    ReleaseNetwork();
    host.PumpFor(50);
    ReleaseNetwork();
    host.PumpFor(3 * CountdownMs);
    EXPECT_TRUE(Granted());
    EXPECT_EQ(CallsOf("RasHangUpA"), 0);
    ReleaseNetwork();
    EXPECT_TRUE(host.PumpUntil([] { return !Granted(); }, Generous));
    EXPECT_EQ(CallsOf("RasHangUpA"), 1);
}

TEST_F(DialUpTest, AutomaticDialSwitchedOnWhileWaitingDialsAtTheNextCountdown)
{
    dir.Write("rasstate", HomeEntry);
    Start(0, 0, "Home");
    Request();
    host.PumpFor(CountdownMs + 50);
    EXPECT_FALSE(Granted());
    SetLive(0, ParamAutoDial, "Home");   // the settings are read afresh at every use
    EXPECT_TRUE(host.PumpUntil(&Granted, Generous));
    EXPECT_EQ(CallsOf("RasDialA"), 1);
}

// Without the library, or without its enumeration, the network always counts as up; without
// dialling, a request waits and nothing is shown.
TEST_F(DialUpTest, MissingLibraryOrFunctions)
{
    const std::string folder = PluginModule::Folder().Str();
    const struct {
        std::string library;
        bool granted;
        std::vector<std::string> calls;   // the first calls made for one request
    } cases[] = {
        {dir / "missing/librasapi32.so", true, {}},
        {folder + "/libras_without_enumeration.so", true, {}},
        {folder + "/libras_without_dialling.so",
         false,
         {"RasEnumConnectionsA buffer=412 -> 0 count=0", "RasGetEntryDialParamsA entry=Home -> 0",
          "RasGetEntryPropertiesA entry=Home buffer=0 -> 603 needed=1768",
          "RasGetEntryPropertiesA entry=Home buffer=1768 -> 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        dir.Write("rasstate", HomeEntry);
        setenv("POSTRIDER_RASAPI32", c.library.c_str(), 1);
        Start(0, ParamAutoDial | ParamAutoHangUp, "Home");
        Request();
        host.PumpFor(3 * CountdownMs);
        EXPECT_EQ(Granted(), c.granted);
        if (c.calls.empty())
            EXPECT_TRUE(Calls().empty());
        else
            EXPECT_EQ(DialCalls(c.calls.size()), c.calls);
        EXPECT_EQ(CallsOf("RasDialA"), 0);
        EXPECT_EQ(CallsOf("RasHangUpA"), 0);
        EXPECT_TRUE(host.Lines().empty());
        if (!c.granted) {
            EXPECT_GE(CallsOf("RasGetEntryDialParamsA"), 2);   // the thread goes on and retries
        }
        Release();
        host.PumpFor(CountdownMs + 50);
        const auto start = Clock::now();
        PrepareExit();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    }
}

TEST_F(DialUpTest, StopDuringALongDialEndsInBoundedTime)
{
    dir.Write("rasstate", std::string(HomeEntry) + "dial time=60000\n");
    Start(0, ParamAutoDial, "Home");
    Request();
    ASSERT_TRUE(host.PumpUntil([this] { return !State().Connections.empty(); }, Generous));
    const auto start = Clock::now();
    PrepareExit();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CTransportManager::StopLimitMs + 3000));
    // The stopped dial gives up its half-made line on the way out.
    EXPECT_TRUE(host.PumpUntil([this] { return CallsOf("RasHangUpA") == 1; }, Generous));
    EXPECT_TRUE(State().Connections.empty());
    EXPECT_EQ(CallsOf("RasDialA"), 1);
    EXPECT_FALSE(Granted());
}

// A dial that does not heed the stop outlives it inside the library's code: the library must stay
// loaded under it, and the thread finishes its dial and hang-up when the call returns.
TEST_F(DialUpTest, StopLeavesTheLibraryLoadedUnderADialThatOutlivesIt)
{
    dir.Write("rasstate", std::string(HomeEntry) + "dial result=678\n");
    setenv("POSTRIDER_RASAPI32", (PluginModule::Folder().Str() + "/libras_stubborn_dial.so").c_str(), 1);
    Start(0, ParamAutoDial, "Home");
    Request();
    ASSERT_TRUE(host.PumpUntilLine("status Dialing...", Generous));
    const auto start = Clock::now();
    PrepareExit();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CTransportManager::StopLimitMs + 1000));
    EXPECT_EQ(CallsOf("RasDialA"), 0);   // still inside it
    EXPECT_TRUE(host.PumpUntil([this] { return CallsOf("RasHangUpA") == 1; }, Generous));
    EXPECT_TRUE(State().Connections.empty());
}
