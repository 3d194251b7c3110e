/*
 * Drives GameDirectory against AnnouncingServer instances on loopback and checks, through an
 * EntryWindow collecting WM_COPYDATA, what the new-games list delivers. The fixture's Begin turns
 * host[:port] strings into a CStringList and starts an access that reports to the window. TearDown
 * calls End so no directory thread outlives a test. Entries arrive only while this thread pumps
 * messages, so every wait goes through the window's pump.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/CStringList.h"
#include "plugin/CTransportManager.h"
#include "plugin/Exports.h"
#include "plugin/directory/GameDirectory.h"
#include "tests/directory/AnnouncingServer.h"
#include "tests/directory/DirectoryTestSupport.h"
#include "tests/support/FreePort.h"

namespace {

using Clock = std::chrono::steady_clock;

class NewGamesList : public ::testing::Test {
protected:
    void TearDown() override { directory.End(); }

    // serversPort serves every configured host without a port, "localhost" and the broadcast, as
    // the tests below rely on.
    void Begin(const std::vector<std::string>& servers, UINT serversPort)
    {
        CStringList list;
        for (const std::string& server : servers)
            list.AddTail(CString(server));
        directory.Begin(window.Handle(), list, serversPort);
    }

    bool WaitForEntries(size_t count) { return window.PumpUntil([&] { return window.Entries.size() >= count; }); }

    // A multiset, because the same text arrives once per host that announces it.
    std::multiset<std::string> Texts() const
    {
        std::multiset<std::string> texts;
        for (const auto& entry : window.Entries)
            texts.insert(entry.text);
        return texts;
    }

    // Every delivered entry is the stored entry of its index, with the host text of that entry,
    // and the indexes are 0..n-1, each once.
    void ExpectDeliveriesMatchTheTable()
    {
        const std::vector<GameEntry> table = directory.Entries();
        ASSERT_EQ(table.size(), window.Entries.size());
        std::set<ULONG_PTR> indexes;
        for (const auto& delivered : window.Entries) {
            ASSERT_LT(delivered.index, table.size());
            EXPECT_EQ(delivered.text, EntryText(table[delivered.index]).Str());
            EXPECT_EQ(table[delivered.index].Index, static_cast<int>(delivered.index));
            // Entries are sent with a zero wParam.
            EXPECT_EQ(delivered.wParam, 0u);
            indexes.insert(delivered.index);
        }
        EXPECT_EQ(indexes.size(), table.size());
    }

    EntryWindow window;
    GameDirectory directory;
};

std::string Port(const AnnouncingServer& server) { return std::to_string(server.Port()); }

} // namespace

TEST_F(NewGamesList, ConfiguredServersAndLocalhostDeliverEachGameOnce)
{
    // ">> Alpha" is repeated in these lines, and a later Alpha with other pairs is still the same
    // game for SameGame. So only the first Alpha text, players=4&turn=0, is delivered. "not a
    // game" and ">>Bad" are skipped. Lines may end with "\r\n" or "\n".
    AnnouncingServer withPort(">> Alpha players:4 turn:0\r\n>> Alpha players:4 turn:0\r\nnot a game\r\n>>Bad x:1\r\n"
                              ">> Beta\n>> Alpha players:5\n");
    AnnouncingServer atServersPort(">> Gamma x:1 y z:2 x:3\n");
    Begin({"127.0.0.1:" + Port(withPort), "127.0.0.1"}, static_cast<UINT>(atServersPort.Port()));

    // Alpha and Beta from the first; Gamma from the second by address and again as "localhost".
    ASSERT_TRUE(WaitForEntries(4));
    window.PumpFor(500);   // nothing more comes: the repeated announcements are not delivered again
    EXPECT_EQ(Texts(), (std::multiset<std::string>{"Alpha?players=4&turn=0", "Beta?", "Gamma?x=3&z=2",
                                                   "Gamma?x=3&z=2"}));
    ExpectDeliveriesMatchTheTable();

    std::set<std::string> places;
    for (const GameEntry& entry : directory.Entries())
        places.insert(entry.Game.Str() + "@" + entry.Host.Str() + ":" + std::to_string(entry.Port));
    EXPECT_EQ(places, (std::set<std::string>{"Alpha@127.0.0.1:" + Port(withPort), "Beta@127.0.0.1:" + Port(withPort),
                                             "Gamma@127.0.0.1:" + Port(atServersPort),
                                             "Gamma@localhost:" + Port(atServersPort)}));
    EXPECT_EQ(withPort.Accepted(), 1);
    EXPECT_EQ(atServersPort.Accepted(), 2);
}

TEST_F(NewGamesList, EndDisconnectsEveryQueryWithinOneWait)
{
    AnnouncingServer first(">> One\n");
    AnnouncingServer second(">> Two\n");
    Begin({"127.0.0.1:" + Port(first)}, static_cast<UINT>(second.Port()));
    ASSERT_TRUE(WaitForEntries(2));
    // Connections stay open after the text, so Open shows whether the directory still holds them.
    ASSERT_TRUE(first.WaitFor([&] { return first.Open() == 1 && second.Open() == 1; }));

    window.PumpFor(300);   // the thread is back in its wait
    const auto start = Clock::now();
    directory.End();
    // End must wake the thread rather than wait out a full WaitMs.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(directory.WaitMs));
    EXPECT_FALSE(directory.IsRunning());
    EXPECT_TRUE(first.WaitFor([&] { return first.Open() == 0 && second.Open() == 0; }, 2000));
    directory.End();   // nothing left to end
}

TEST_F(NewGamesList, AnswersToTheBroadcastAreQueriedOncePerAccess)
{
    struct Case {
        const char* answer;
        int connections;   // "localhost", plus the sender when the answer counts
    };
    // The phrase is matched without regard to case. A leading space or a shortened phrase makes
    // the sender not count, so only "localhost" is queried.
    const Case cases[] = {{"PERSONAL KELMAR SERVER zelp", 2}, {"personal kelmar server", 2},
                          {" personal kelmar server", 1}, {"personal kelmar", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        AnnouncingServer server(">> Delta open:1\n", c.answer, true);
        // A short wait brings several broadcasts and repeated answers from one address into the
        // test. Those repeats must still give one connection.
        directory.WaitMs = 50;   // several broadcasts, several answers from the same address
        window.Entries.clear();
        Begin({}, static_cast<UINT>(server.Port()));
        ASSERT_TRUE(window.PumpUntil([&] { return server.Datagrams() >= 5; }));
        window.PumpFor(200);
        EXPECT_EQ(server.Accepted(), c.connections);
        EXPECT_EQ(window.Entries.size(), static_cast<size_t>(c.connections));
        for (const std::string& query : server.DatagramTexts())
            EXPECT_EQ(query, "Query to new game...");
        directory.End();
    }
}

TEST_F(NewGamesList, TheBroadcastGoesOutFiftyTwoTimesAtMost)
{
    AnnouncingServer server("", "", true);
    // At 10 ms per wait, 52 broadcasts fit well inside the 30 s bound. The extra 500 ms afterwards
    // shows that no 53rd follows.
    directory.WaitMs = 10;
    Begin({}, static_cast<UINT>(server.Port()));
    ASSERT_TRUE(window.PumpUntil([&] { return server.Datagrams() >= 52; }, 30000));
    window.PumpFor(500);
    EXPECT_EQ(server.Datagrams(), 52);
}

TEST_F(NewGamesList, ANewBeginEndsTheOldAccessAndCountsFromZeroAgain)
{
    AnnouncingServer old(">> Old\n>> Older\n");
    AnnouncingServer fresh(">> Fresh\n");
    Begin({}, static_cast<UINT>(old.Port()));
    ASSERT_TRUE(WaitForEntries(2));

    window.Entries.clear();
    Begin({}, static_cast<UINT>(fresh.Port()));
    // Begin ends the old access before returning.
    EXPECT_EQ(old.Open(), 0);   // the old thread's connections were closed before Begin returned
    ASSERT_TRUE(WaitForEntries(1));
    window.PumpFor(200);
    ASSERT_EQ(window.Entries.size(), 1u);
    // Indexes restart at 0, and the table holds only the new access's entry.
    EXPECT_EQ(window.Entries[0].index, 0u);
    EXPECT_EQ(window.Entries[0].text, "Fresh?");
    ASSERT_EQ(directory.Entries().size(), 1u);
}

TEST_F(NewGamesList, AStrayEndSignalDoesNotEndTheNextAccess)
{
    AnnouncingServer server(">> Late x:1\n");
    directory.End();                     // no access runs: nothing happens
    directory.DirectoryEvent.SetEvent(); // as an end without a thread would leave it
    directory.WaitMs = 100;
    // Begin must not let the leftover signal stop the new thread at its first wait; IsRunning
    // below checks this.
    Begin({}, static_cast<UINT>(server.Port()));
    ASSERT_TRUE(WaitForEntries(1));
    EXPECT_EQ(window.Entries[0].text, "Late?x=1");
    EXPECT_TRUE(directory.IsRunning());
}

TEST_F(NewGamesList, AnOverlongLineIsDroppedAndTheNextLineCounts)
{
    // The 100000-byte first line is dropped whole, including its a:1, and reading resumes at the
    // next line.
    AnnouncingServer server(">> " + std::string(100000, 'x') + " a:1\n>> Short b:2\n");
    Begin({}, static_cast<UINT>(server.Port()));
    ASSERT_TRUE(WaitForEntries(1));
    window.PumpFor(300);
    ASSERT_EQ(window.Entries.size(), 1u);
    EXPECT_EQ(window.Entries[0].text, "Short?b=2");
}

TEST_F(NewGamesList, BadConfiguredServersAreSkippedAndAGoneWindowEndsTheThread)
{
    AnnouncingServer server(">> Kept\n");
    // Port 70000 would wrap around to another port; an empty host or port names no server.
    Begin({"127.0.0.1:70000", ":" + Port(server), "127.0.0.1:", "127.0.0.1:" + Port(server)},
          static_cast<UINT>(FreePort()));
    ASSERT_TRUE(WaitForEntries(1));
    EXPECT_EQ(server.Accepted(), 1);
    directory.End();

    AnnouncingServer unused(">> Never\n");
    CStringList none;
    EntryWindow gone;
    const HWND handle = gone.Handle();
    // The handle now names no window, so the new access must stop without connecting; Accepted
    // stays 0.
    gone.Wnd.DestroyWindow();
    directory.Begin(handle, none, static_cast<UINT>(unused.Port()));
    window.PumpFor(300);
    EXPECT_EQ(unused.Accepted(), 0);
}

// The plug-in's own stop ends an access the host left running, so no directory thread outlives it.
TEST(NewGamesListStop, PrepareExitEndsARunningAccess)
{
    EntryWindow window;
    AnnouncingServer server(">> Left\n");
    TheManager().Directory.Begin(window.Handle(), CStringList(), static_cast<UINT>(server.Port()));
    ASSERT_TRUE(window.PumpUntil([&] { return window.Entries.size() == 1; }));
    // The test never calls End on TheManager's directory; PrepareExit has to end that access
    // itself.
    PrepareExit();
    EXPECT_FALSE(TheManager().Directory.IsRunning());
    EXPECT_TRUE(server.WaitFor([&] { return server.Open() == 0; }, 2000));
}
