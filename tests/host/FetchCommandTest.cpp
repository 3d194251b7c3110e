// `zelp fetch` against the real POP3 server: a summary per game, the readable lines, and an exit
// status that says what failed.
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ZelpTestSupport.h"
#include "tests/mail/RealServers.h"
#include "tests/support/FreePort.h"

namespace {

using FetchCommandTest = ZelpBinaryTest;

// The exit statuses `zelp fetch --help` documents.
constexpr int FetchNetwork = 3;
constexpr int FetchLogin = 4;
constexpr int FetchConfiguration = 5;

bool Has(const std::string& text, const std::string& line)
{
    for (const std::string& each : ZelpBinaryTest::Lines(text))
        if (each == line)
            return true;
    return false;
}

std::vector<std::string> MailGame(const std::string& name, int port, const std::string& user,
                                  const std::string& password = "secret")
{
    return {"game", "set", name, "TRNMode=mail", "SrvPOP3=127.0.0.1", "PortPOP3=" + std::to_string(port),
            "UsrPOP3=" + user, "PswdPOP3=" + password, "SubjPOP3=Galaxy"};
}

} // namespace

// A report and a letter are filed, one mail is skipped; the readable lines name the game and the
// final files, the porcelain summary carries the counts, and a second fetch finds nothing new (a
// fetch that ended at the last filing itself, before the plug-in recorded it as handled, fetched
// that letter again).
TEST_F(FetchCommandTest, FetchesEverythingFoundOnceAndSaysWhatItFiled)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    servers.Deliver(user, "From: server@galaxy.test\nSubject: Galaxy report for North\nMessage-ID: <f12@galaxy.test>\n\n"
                          "GALAXY TURN 12\nPlanets: 7\n");
    servers.Deliver(user, "From: p1@galaxy.test\nSubject: Galaxy private message from Orcs turn 12\n"
                          "Message-ID: <fl12@galaxy.test>\n\nHello\n");
    servers.Deliver(user, "From: x@other.test\nSubject: Other news\nMessage-ID: <fo1@other.test>\n\nnot ours\n");
    ASSERT_EQ(Zelp(MailGame("Galaxy", servers.Pop3Port(), user)).exitStatus, 0);

    const auto fetch = ZelpReadable({"fetch", "--for", "60"});
    EXPECT_EQ(fetch.exitStatus, 0) << fetch.err << fetch.out;
    EXPECT_EQ(fetch.err, "");
    for (const char* line : {"Galaxy: 2 new", "Galaxy: 1 skipped",
                             "Galaxy: report turn 12 -> reports/Galaxy/Galaxy_012.rep",
                             "Galaxy: letter from Orcs, turn 12", "Galaxy: 2 filed, 0 pending, 1 skipped"})
        EXPECT_TRUE(Has(fetch.out, line)) << line << " in\n" << fetch.out;
    // Progress, states and the host's answers only with -v.
    EXPECT_EQ(fetch.out.find("state"), std::string::npos) << fetch.out;
    EXPECT_EQ(fetch.out.find("Checking"), std::string::npos) << fetch.out;
    EXPECT_TRUE(std::filesystem::exists(Home() + "/reports/Galaxy/Galaxy_012.rep"));
    EXPECT_TRUE(std::filesystem::exists(Home() + "/letters/Galaxy/Galaxy_Orcs_012.msg"));

    // What was filed is remembered: nothing is new the second time.
    const auto again = Zelp({"fetch", "Galaxy"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_TRUE(Has(again.out, "status No messages.")) << again.out;
    EXPECT_TRUE(Has(again.out, "fetched Failed=0;Filed=0;Game=Galaxy;Pending=0;Skipped=1")) << again.out;
    const auto verbose = ZelpReadable({"-v", "fetch"});
    EXPECT_TRUE(Has(verbose.out, "Galaxy: Checking...")) << verbose.out;
    EXPECT_TRUE(Has(verbose.out, "Galaxy: no new messages")) << verbose.out;
    EXPECT_NE(verbose.out.find("Galaxy: state 1 (ready)"), std::string::npos) << verbose.out;
}

// A section whose set is not complete is found but not filed: once the plug-in has nothing
// pending, the fetch ends after its short grace, not at its time limit.
TEST_F(FetchCommandTest, ASectionWaitingForItsSetEndsTheFetchAfterTheGrace)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    servers.Deliver(user, ReadFile(std::string(std::getenv("POSTRIDER_SOURCE_DIR")) + "/tests/mail/fixtures/section_2.eml"));
    ASSERT_EQ(Zelp(MailGame("Galaxy", servers.Pop3Port(), user)).exitStatus, 0);

    const auto started = std::chrono::steady_clock::now();
    const auto fetch = Zelp({"fetch", "--for", "100", "Galaxy"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(fetch.exitStatus, 0) << fetch.err;
    EXPECT_TRUE(Has(fetch.out, "fetched Failed=0;Filed=0;Game=Galaxy;Pending=1;Skipped=0")) << fetch.out;
}

// Each kind of failure has its own exit status and one readable line that says why; -q prints
// only the failures; a good game beside a failing one is still fetched.
TEST_F(FetchCommandTest, AFailureNamesItsCauseAndItsExitStatus)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    servers.Deliver(user, "From: server@galaxy.test\nSubject: Galaxy report\nMessage-ID: <q1@galaxy.test>\n\nTURN 3\n");
    const int closed = FreePort();
    const std::string pop3 = "127.0.0.1:" + std::to_string(servers.Pop3Port());
    ASSERT_EQ(Zelp(MailGame("Good", servers.Pop3Port(), user)).exitStatus, 0);
    ASSERT_EQ(Zelp(MailGame("Locked", servers.Pop3Port(), user, "wrong")).exitStatus, 0);
    ASSERT_EQ(Zelp(MailGame("Offline", closed, user)).exitStatus, 0);

    struct Case {
        std::vector<std::string> games;
        int status;
        std::string line;   // readable, on standard output
    };
    const Case cases[] = {
        {{"Locked"}, FetchLogin, "Locked: cannot log in to " + pop3 + ": -ERR"},
        {{"Offline"}, FetchNetwork,
         "Offline: cannot connect to 127.0.0.1:" + std::to_string(closed) + ": connection refused."},
        // The first game that failed decides; the good one is fetched all the same.
        {{"Offline", "Good", "Locked"}, FetchNetwork, "Good: 1 filed, 0 pending, 0 skipped"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"fetch", "--for", "60"};
        arguments.insert(arguments.end(), c.games.begin(), c.games.end());
        const auto fetch = ZelpReadable(arguments);
        EXPECT_EQ(fetch.exitStatus, c.status) << c.games.front() << "\n" << fetch.out << fetch.err;
        EXPECT_NE(fetch.out.find(c.line), std::string::npos) << c.line << " in\n" << fetch.out;
    }

    const auto porcelain = Zelp({"fetch", "Locked"});
    EXPECT_EQ(porcelain.exitStatus, FetchLogin);
    EXPECT_TRUE(Has(porcelain.out, "fetched Cause=login;Failed=1;Filed=0;Game=Locked;Pending=0;Skipped=0"))
        << porcelain.out;
    const auto quiet = ZelpReadable({"-q", "fetch", "Locked", "Good"});
    EXPECT_EQ(quiet.exitStatus, FetchLogin);
    ASSERT_EQ(Lines(quiet.out).size(), 2u) << quiet.out;
    EXPECT_EQ(Lines(quiet.out)[0].rfind("Locked: cannot log in to " + pop3 + ": -ERR", 0), 0u) << quiet.out;
    EXPECT_EQ(Lines(quiet.out)[1], "Locked: 0 filed, 0 pending, 0 skipped, failed (login)");

    // Configuration: a game zelp does not know, a check without its settings (said before the
    // plug-in is loaded), a home without games, or without a game that checks a server.
    ExpectError(Zelp({"fetch", "Nope"}), FetchConfiguration, "unknown game \"Nope\"");
    ASSERT_EQ(Zelp({"game", "set", "Bare", "TRNMode=mail", "SrvPOP3=", "SubjPOP3=x"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "Site", "TRNMode=web"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "Far", "TRNMode=direct", "Race=North"}).exitStatus, 0);
    const struct {
        const char* game;
        std::string error;
    } unready[] = {
        {"Bare", "zelp: the mail game \"Bare\" cannot be checked: SrvPOP3 (mailbox (POP3) server) and UsrPOP3 "
                 "(mailbox user) are not set (zelp game set Bare SrvPOP3=... UsrPOP3=...)\n"},
        {"Site", "zelp: the web game \"Site\" cannot be checked: URL (address of the web interface that reports "
                 "are checked at) is not set (zelp game set Site URL=...)\n"},
        {"Far", "zelp: the Direct game \"Far\" cannot be checked: Direct (the game server's host name or address (a "
                "Direct game without it is never checked)) and PortDirect (the game server's TCP port (0: none, the "
                "game is never checked)) are not set (zelp game set Far Direct=... PortDirect=...)\n"},
    };
    for (const auto& c : unready) {
        // A plug-in that does not exist: the check is refused before one is loaded.
        const auto unset = ZelpProcess::Run({"--home", Home(), "--plugin", Home() + "/none.so", "--porcelain", "fetch",
                                             c.game},
                                            std::chrono::seconds(60), {});
        EXPECT_EQ(unset.exitStatus, FetchConfiguration) << unset.err;
        EXPECT_EQ(unset.err, c.error);
        EXPECT_EQ(unset.out, std::string("fetched Cause=configuration;Failed=1;Filed=0;Game=") + c.game +
                                 ";Pending=0;Skipped=0\n");
    }
    ExpectError(ZelpProcess::Run({"--home", Home() + "/empty", "fetch"}, std::chrono::seconds(60), {}),
                FetchConfiguration, "no games to fetch");
}
