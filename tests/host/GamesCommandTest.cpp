// `zelp games` through the binary, against zelp-server on loopback and, for a closed connection
// and a silent server, a scripted one. Every broadcast goes to loopback.
#include <regex>
#include <set>

#include "ZelpTestSupport.h"
#include "tests/directory/AnnouncingServer.h"
#include "tests/support/ZelpServer.h"

namespace {

const char DemoText[] = "Demo?turn=2&open=1&size=200&planets=140";

class GamesCommandTest : public ZelpBinaryTest {
protected:
    void SetUp() override { ASSERT_EQ(ZelpServer::Run({"make-demo", m_folder / "games"}).status, 0); }

    // The servers zelp asks: `servers` (may be empty) and every server at `serversPort`.
    void SetServers(const std::string& servers, int serversPort)
    {
        ASSERT_EQ(Zelp({"net", "set", "servers=" + servers, "servers-port=" + std::to_string(serversPort)}).exitStatus, 0);
    }

    ZelpProcess::Result Games(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "games");
        return Zelp(std::move(arguments), {{"POSTRIDER_BROADCAST_ADDRESS=127.0.0.1"}, false});
    }

    static std::vector<std::string> GameLines(const std::string& out)
    {
        std::vector<std::string> games;
        for (const std::string& line : Lines(out))
            if (line.rfind("game ", 0) == 0)
                games.push_back(line);
        return games;
    }
};

} // namespace

TEST_F(GamesCommandTest, ListsEveryGameOncePerServerAddressForTheGivenTime)
{
    ZelpServer server(m_folder / "games");
    // Configured by address, found again by the broadcast (the same game there) and at localhost.
    SetServers("127.0.0.1:" + std::to_string(server.DirectoryPort()), server.DirectoryPort());
    const ZelpProcess::Result result = Games({"--for", "2.5"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(GameLines(result.out), (std::vector<std::string>{std::string("game 0 ") + DemoText,
                                                                std::string("game 1 ") + DemoText}))
        << result.out;
}

TEST_F(GamesCommandTest, JoinLogsInAtTheFirstServerThatAnnouncesTheGame)
{
    ZelpServer server(m_folder / "games");
    SetServers("", server.DirectoryPort());
    const ZelpProcess::Result joined = Games({"--join", "Demo", "--player", "Joiner", "--password", "its pass"});
    EXPECT_EQ(joined.exitStatus, 0) << joined.err;
    const std::vector<std::string> lines = Lines(joined.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("joined (localhost|127\\.0\\.0\\.1):" +
                                                          std::to_string(server.DirectoryPort()))))
        << joined.out;
    EXPECT_NE(server.Log().find("new race enrolled"), std::string::npos) << server.Log();

    const ZelpProcess::Result refused = Games({"--join", "Demo", "--player", "North", "--password", "wrong"});
    ExpectFailureLine(refused, "games: joining \"Demo\" failed");
    EXPECT_EQ(refused.out.find("joined"), std::string::npos);

    const ZelpProcess::Result missing = Games({"--for", "1", "--join", "Nowhere", "--player", "a", "--password", "b"});
    ExpectFailureLine(missing, "games: the game \"Nowhere\" was not announced within 1 seconds");
}

TEST_F(GamesCommandTest, JoinFailsCleanlyWhenTheServerClosesOrStaysSilent)
{
    for (const bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "closed" : "silent");
        // Both the listing's connection to localhost and the login's get the announcement and the
        // first prompt; then the server closes them, or answers nothing more.
        AnnouncingServer server(">> Quiet open:1\r\ngame:", "", false, closes);
        SetServers("", server.Port());
        const auto start = std::chrono::steady_clock::now();
        const ZelpProcess::Result result = Games({"--for", "60", "--join", "Quiet", "--player", "P", "--password", "W"});
        ExpectFailureLine(result, "games: joining \"Quiet\" failed");
        EXPECT_EQ(server.Accepted(), 2);
        // Only the silent server makes the login wait for its limit (20 s).
        if (closes)
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
}

TEST_F(GamesCommandTest, JoinNeedsPlayerAndPassword)
{
    ExpectError(Zelp({"games", "--join", "Demo", "--player", "P"}), 2, "--join needs --player NAME and --password WORD");
    ExpectError(Zelp({"games", "--player", "P"}), 2, "--player and --password go with --join GAME");
    ExpectError(Zelp({"games", "--for", "soon"}), 2, "games: --for needs a number of seconds");
}
