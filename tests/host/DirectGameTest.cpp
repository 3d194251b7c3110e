// A Direct game run by zelp against the real zelp-server on loopback: every turn fetched and
// archived ("archived PATH", the server's bytes), a turn announced during the run, the turn flags
// kept so that the next run fetches nothing, an order stored by the server byte for byte, a
// refused login, and an archive that cannot be written.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ZelpTestSupport.h"
#include "tests/support/ZelpServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DirectGameRun : public ZelpBinaryTest {
protected:
    // zelp-server make-demo with `turns` turns for North (password secret), served on free ports;
    // with `spare`, the game stands one turn earlier, so that new-turn finds its report ready.
    void StartServer(int turns, bool spare = false)
    {
        // Creates the demo game under Games(), where the server below serves it from.
        const auto made = ZelpServer::Run({"make-demo", Games(), "--game", "Demo", "--turns", std::to_string(turns),
                                           "--race", "North", "--password", "secret", "--size", "6000"});
        ASSERT_EQ(made.status, 0) << made.err;
        // With spare, the turn line moves back one, e.g. for 4 turns "turn=3" becomes "turn=2", so
        // turn 3's report already exists but is not yet current.
        if (spare) {
            const std::string game = Games() + "/Demo/game";
            std::string text = ReadFile(game);
            // The line end in the search keeps a longer number that starts with the same digits
            // from matching.
            const std::string last = "turn=" + std::to_string(turns - 1) + "\n";
            ASSERT_NE(text.find(last), std::string::npos) << text;
            text.replace(text.find(last), last.size(), "turn=" + std::to_string(turns - 2) + "\n");
            WriteWhole(game, text);
        }
        // The server starts on the prepared folder, and its Direct port is kept for SetGame.
        server = std::make_unique<ZelpServer>(Games());
        port = server->DirectPort();
    }
    void SetGame(const std::string& password)
    {
        // Points the game at the loopback server as race North; a wrong password makes the server
        // refuse the login.
        const auto set = Zelp({"game", "set", "Demo", "TRNMode=direct", "Direct=127.0.0.1",
                               "PortDirect=" + std::to_string(port), "Race=North", "Password=" + password});
        ASSERT_EQ(set.exitStatus, 0) << set.err;
    }
    std::string Games() const { return m_folder / "games"; }
    std::string ServerReport(int turn) const { return ReadFile(Games() + "/Demo/reports/" + std::to_string(turn) + "/North"); }
    std::string Archived(int turn) const
    {
        char name[32];
        // Turn numbers are padded to three digits, e.g. turn 2 gives Demo_002.rep.
        std::snprintf(name, sizeof name, "Demo_%03d.rep", turn);
        return Home() + "/archive/Demo/" + name;
    }
    static size_t Occurrences(const std::string& text, const std::string& word)
    {
        size_t count = 0;
        // Searching again one past each match counts overlapping occurrences as well.
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<ZelpServer> server;
    int port = 0;
};

TEST_F(DirectGameRun, EveryTurnIsFetchedArchivedAndNotFetchedAgain)
{
    StartServer(4, true);
    SetGame("secret");
    {
        ZelpProcess run(WithHome({"run", "--for", "60", "--check"}), {{}, true});
        // Turns 0 to 2 are current at the start, so the archiving of turn 2 marks the end of the
        // first fetches.
        ASSERT_TRUE(run.WaitForOutput("archived " + Archived(2), 30s)) << run.Sofar().out << run.Sofar().err;
        // Advances the game to turn 3, whose report was made ahead, while zelp keeps running; it
        // must fetch the new turn without a restart.
        EXPECT_EQ(server->Command("new-turn Demo"), "new-turn Demo 3");
        ASSERT_TRUE(run.WaitForOutput("archived " + Archived(3), 30s)) << run.Sofar().out << run.Sofar().err;
        // "quit" on standard input ends the run before its 60 s are up.
        run.Write("quit\n");
        const auto result = run.Finish(30s);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // The search starts with a line end, so only lines that begin with "archived " count: four
        // of them, turns 0 to 3, none of them twice.
        EXPECT_EQ(Occurrences(result.out, "\narchived "), 4u) << result.out;
        EXPECT_EQ(result.err, "");
    }
    for (int turn = 0; turn <= 3; ++turn)
        EXPECT_EQ(ReadFile(Archived(turn)), ServerReport(turn)) << turn;
    // The plug-in's temporary files are gone: the archive holds the only copies.
    EXPECT_TRUE(fs::is_empty(Home() + "/reports/Demo"));

    // The turn flags were kept, so a second run logs in but archives nothing.
    const auto again = Zelp({"run", "--for", "4", "--check"});
    EXPECT_NE(again.out.find("status Login complete..."), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("archived "), std::string::npos) << again.out;
}

TEST_F(DirectGameRun, AnOrderIsStoredByteForByte)
{
    StartServer(2);
    SetGame("secret");
    // Line ends, backslashes, caret, tilde, percent, at-sign, backtick, high bytes and a zero
    // byte, appended on its own so the literal does not stop at it.
    const std::string body = std::string("Orders\r\nmove 1 2 \\m\\j ^013 ~ %1 @5 ` \xC0\xE1\xFF\r\n") + '\0' + "end\r\n";
    const std::string file = m_folder / "orders.txt";
    WriteWhole(file, body);
    // Sends the file's body as turn 1's orders, which the server stores under the turn and the
    // race.
    const auto sent = Zelp({"send", "Demo", "--id", "o1", "--turn", "1", "--body-file", file, "--timeout", "60"});
    ASSERT_EQ(sent.exitStatus, 0) << sent.out << sent.err;
    EXPECT_NE(sent.out.find("status The message \"o1\" was sent successfully."), std::string::npos) << sent.out;
    ASSERT_TRUE(fs::exists(Games() + "/Demo/orders/1/North")) << sent.out;
    EXPECT_EQ(ReadFile(Games() + "/Demo/orders/1/North"), body);
}

TEST_F(DirectGameRun, ARefusedLoginIsAnErrorDeliveringTheMessage)
{
    StartServer(1);
    SetGame("not the password");
    // A wrong password exits with 1 and no orders folder is made.
    const auto sent = Zelp({"send", "Demo", "--id", "o2", "--body", "orders", "--timeout", "60"});
    EXPECT_EQ(sent.exitStatus, 1);
    EXPECT_NE(sent.out.find("status Error delivering message \"o2\"."), std::string::npos) << sent.out;
    EXPECT_FALSE(fs::exists(Games() + "/Demo/orders"));
}

TEST_F(DirectGameRun, AReportThatCannotBeArchivedIsRefusedAndFetchedLater)
{
    StartServer(1);
    SetGame("secret");
    // A file where the game's archive folder belongs.
    fs::create_directories(Home() + "/archive");
    // A plain file where the game's archive folder belongs makes archiving fail.
    WriteWhole(Home() + "/archive/Demo", "in the way");
    const auto refused = Zelp({"run", "--for", "5", "--check"});
    EXPECT_EQ(refused.exitStatus, 0) << refused.err;
    // The output shows the -1 of the refused filing and no archiving, and the plug-in's temporary
    // report is removed all the same.
    EXPECT_NE(refused.out.find(" -> -1"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("archived "), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("zelp: error: the report "), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::is_empty(Home() + "/reports/Demo"));

    // Once the file is gone, the next run fetches turn 0 again, because the refused report was
    // never recorded as fetched.
    fs::remove(Home() + "/archive/Demo");
    const auto later = Zelp({"run", "--for", "5", "--check"});
    EXPECT_NE(later.out.find("archived " + Archived(0)), std::string::npos) << later.out << later.err;
    EXPECT_EQ(ReadFile(Archived(0)), ServerReport(0));
}

TEST_F(DirectGameRun, FetchEndsOnceTheServerIsQuietAndARefusedLoginIsALoginFailure)
{
    StartServer(3);
    SetGame("secret");
    // fetch ends before its 60 s once the server has nothing more, with all three turns filed.
    const auto first = Zelp({"fetch", "--for", "60", "Demo"});
    EXPECT_EQ(first.exitStatus, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("\nfetched Failed=0;Filed=3;Game=Demo;Pending=0;Skipped=0\n"), std::string::npos) << first.out;
    for (int turn = 0; turn <= 2; ++turn)
        EXPECT_EQ(ReadFile(Archived(turn)), ServerReport(turn)) << turn;

    // Without names every game is fetched, Direct ones too; nothing is missing any more.
    const auto again = ZelpReadable({"fetch", "--for", "60"});
    EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
    // The readable form prints one summary line per game.
    EXPECT_EQ(again.out, "Demo: 0 filed, 0 pending, 0 skipped\n");

    SetGame("not the password");
    const auto refused = Zelp({"fetch", "--for", "60", "Demo"});
    // A refused login exits with status 4 and gives login as the cause.
    EXPECT_EQ(refused.exitStatus, 4) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("fetched Cause=login;Failed=1;Filed=0;Game=Demo"), std::string::npos) << refused.out;
}

} // namespace
