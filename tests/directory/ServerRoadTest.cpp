// The new-games list and the login against zelp-server on loopback: found by the broadcast and
// at "localhost", announcements repeated on a new turn, a game that appears later, and the
// directory port's login.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/CStringList.h"
#include "platform/CWinThread.h"
#include "plugin/directory/GameDirectory.h"
#include "tests/directory/DirectoryTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZelpServer.h"

namespace {

using Clock = std::chrono::steady_clock;
// The host text every Demo entry must reach the window with, for the game SetUp creates.
const char DemoText[] = "Demo?turn=2&open=1&size=200&planets=140";

class ServerRoad : public ::testing::Test {
protected:
    // Makes the demo game in a fresh directory, starts the server on it, and makes the entry
    // window the thread's main window before any test runs.
    void SetUp() override
    {
        ASSERT_EQ(ZelpServer::Run({"make-demo", games.Path()}).status, 0);
        server = std::make_unique<ZelpServer>(games.Path());
        AfxGetThread()->m_pMainWnd = &window.Wnd;
    }
    void TearDown() override
    {
        // Cleared in TearDown, which runs before the fixture's window is destroyed.
        AfxGetThread()->m_pMainWnd = nullptr;
        directory.End();
    }

    // No servers are configured. The server is found through the broadcast and at "localhost",
    // both on its directory port.
    void Begin() { directory.Begin(window.Handle(), CStringList(), static_cast<UINT>(server->DirectoryPort())); }
    bool WaitForEntries(size_t count) { return window.PumpUntil([&] { return window.Entries.size() >= count; }); }

    std::set<std::string> Places()
    {
        std::set<std::string> places;
        for (const GameEntry& entry : directory.Entries())
            places.insert(std::to_string(entry.Index) + " " + entry.Game.Str() + "@" + entry.Host.Str() + ":" +
                          std::to_string(entry.Port));
        return places;
    }

    TempDir games;
    std::unique_ptr<ZelpServer> server;
    EntryWindow window;
    GameDirectory directory;
};

} // namespace

TEST_F(ServerRoad, EveryGameIsDeliveredOncePerServerAddressAndLaterGamesFollow)
{
    Begin();
    ASSERT_TRUE(WaitForEntries(2));
    // A new turn announces Demo again; the answers to every further broadcast name the same server.
    EXPECT_EQ(server->Command("new-turn Demo"), "new-turn Demo 3");
    // 2.5 s lets further broadcasts and the new-turn announcement arrive; none of them may add an
    // entry.
    window.PumpFor(2500);
    ASSERT_EQ(window.Entries.size(), 2u);
    const std::string port = std::to_string(server->DirectoryPort());
    for (const auto& entry : window.Entries)
        EXPECT_EQ(entry.text, DemoText);
    // Indexes 0 and 1, in either order, sum to 1.
    EXPECT_EQ(window.Entries[0].index + window.Entries[1].index, 1u);
    std::set<std::string> places = Places();
    EXPECT_EQ(places.size(), 2u);
    EXPECT_EQ(places.count("0 Demo@localhost:" + port) + places.count("1 Demo@localhost:" + port), 1u);
    EXPECT_EQ(places.count("0 Demo@127.0.0.1:" + port) + places.count("1 Demo@127.0.0.1:" + port), 1u);

    std::filesystem::create_directories(games / "Later");
    games.Write("Later/game", "turn=0\nopen=1\n");
    EXPECT_EQ(server->Command("rescan"), "rescan 2");
    ASSERT_TRUE(WaitForEntries(4));
    window.PumpFor(300);
    ASSERT_EQ(window.Entries.size(), 4u);
    EXPECT_EQ(window.Entries[2].text, "Later?turn=0&open=1");
    EXPECT_EQ(window.Entries[3].text, "Later?turn=0&open=1");
    // Later arrives once per host, as indexes 2 and 3 in either order, which sum to 5.
    EXPECT_EQ(window.Entries[2].index + window.Entries[3].index, 5u);

    const auto start = Clock::now();
    directory.End();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(directory.WaitMs));
}

TEST_F(ServerRoad, TheDirectoryLoginJoinsAnOpenGameAndRefusesAWrongPassword)
{
    Begin();
    ASSERT_TRUE(WaitForEntries(1));
    const int index = static_cast<int>(window.Entries[0].index);
    const GameEntry entry = directory.Entries()[static_cast<size_t>(index)];

    CString game("Demo"), player("Joiner"), password("its pass"), host;
    unsigned int port = 0;
    // A successful login returns 1 and fills host and port from the entry. The password is
    // rewritten as player, underscore, password.
    EXPECT_EQ(directory.Login(index, game, player, password, host, port), 1);
    EXPECT_EQ(host, entry.Host);
    EXPECT_EQ(port, static_cast<unsigned>(server->DirectoryPort()));
    EXPECT_EQ(password.Str(), "Joiner_its pass");

    CString wrong("not it");
    CString northPlayer("North");
    // A refused login returns 0, clears host and port, and leaves the password as given. The
    // server's log records the reason.
    EXPECT_EQ(directory.Login(index, game, northPlayer, wrong, host, port), 0);
    EXPECT_EQ(host.Str(), "");
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(wrong.Str(), "not it");
    EXPECT_NE(server->Log().find("refused: wrong password"), std::string::npos) << server->Log();
}
