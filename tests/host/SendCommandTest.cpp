// `zelp send` and `zelp outbox`, driven through the binary, against the real plug-in and against
// the stand-in plug-in of ProbePlugin.cpp, which shows what was handed over and can deliver or
// fail on request.
#include <algorithm>
#include <csignal>
#include <filesystem>

#include "ZelpTestSupport.h"
#include "host/TextEscape.h"
#include "tests/mail/RealServers.h"
#include "tests/mail/ScriptedServer.h"
#include "tests/support/FreePort.h"

namespace {

using namespace std::chrono_literals;

class SendCommandTest : public ZelpBinaryTest {
protected:
    std::string Outbox() const { return Zelp({"outbox"}).out; }

    // The probe's log lines that record a Send.
    std::vector<std::string> ProbeSends() const
    {
        std::vector<std::string> sends;
        for (const std::string& line : Lines(ReadFile(ProbeLog())))
            if (line.rfind("Send ", 0) == 0)
                sends.push_back(line);
        return sends;
    }
};

TEST_F(SendCommandTest, BadArgumentsAndUnknownGamesAreRefusedBeforeAnythingIsStoredOrLoaded)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "TRNMode=9"}).exitStatus, 0);
    const std::string missing = m_folder / "missing.txt";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string fragment;
    } cases[] = {
        {{"send", "Nope", "--id", "1", "--body", "x"}, 1, "unknown game \"Nope\""},
        {{"send", "G", "--body", "x"}, 2, "needs --id"},
        {{"send", "G", "--body", "x", "--id"}, 2, "send: --id needs a value"},   // once read past the end
        {{"send", "G", "--id", "", "--body", "x"}, 2, "must not be empty"},
        {{"send", "G", "--id", std::string(300, '/'), "--body", "x"}, 2, "message ID is too long"},
        {{"send", "G", "--id", "1"}, 2, "either --body TEXT or --body-file FILE"},
        {{"send", "G", "--id", "1", "--body", "x", "--body-file", missing}, 2, "either --body"},
        {{"send", "G", "--id", "1", "--body-file", missing}, 1, "cannot read " + missing},
        {{"send", "--id", "1", "--body", "x"}, 2, "needs a GAME"},
        {{"send", "G", "H", "--id", "1", "--body", "x"}, 2, "exactly one GAME"},
        {{"send", "G", "--id", "1", "--body", "x", "--timeout", "0"}, 2, "--timeout"},
        {{"send", "G", "--id", "1", "--body", "x", "--timeout", "soon"}, 2, "--timeout"},
        {{"send", "G", "--id", "1", "--body", "x", "--urgent"}, 2, "unknown option \"--urgent\""},
        {{"outbox", "remove", "1"}, 1, "no message \"1\" waits in the outbox"},
        {{"outbox", "show"}, 2, "needs exactly one ID"},
        {{"outbox", "empty"}, 2, "unknown action"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        // A plug-in that does not exist: any of these reaching it would fail differently.
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), {"--plugin", m_folder / "missing/libPostrider.so"});
        ExpectError(Zelp(arguments), c.status, c.fragment);
    }
    EXPECT_EQ(Outbox(), "");
}

TEST_F(SendCommandTest, AnUndeliveredMessageWaitsInTheOutboxByteForByteAndTheNextRunHandsItOver)
{
    // No transport serves connection type 9, so the real plug-in queues the message and never
    // delivers it.
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "TRNMode=9"}).exitStatus, 0);
    const std::string body = "Orders for turn 7\r\nbuild 3; move \"A\"\r\n" + std::string("\0nul\0", 5) +
                             "\xE0\xEF\x80\xFF 8-bit\n\\x41";
    const std::string file = m_folder.Write("body.txt", body);

    const auto send = Zelp({"send", "G", "--id", "m 1", "--turn", "7", "--body-file", file, "--timeout", "1"});
    EXPECT_EQ(send.exitStatus, 1);
    ASSERT_EQ(Lines(send.err).size(), 1u) << send.err;
    EXPECT_NE(send.err.find("zelp: message \"m 1\" was not delivered: no delivery within 1 seconds; it waits in "
                            "the outbox"),
              std::string::npos)
        << send.err;
    EXPECT_NE(send.out.find("handed GameName=G;ID=m 1;Turn=7\n"), std::string::npos) << send.out;
    EXPECT_NE(send.out.find("status Ready\n"), std::string::npos) << send.out;

    EXPECT_EQ(Outbox(), "m 1\tG\t7\t" + std::to_string(body.size()) + "\n");
    EXPECT_EQ(Zelp({"outbox", "show", "m 1"}).out, body);

    // A later run hands it over again; still undelivered, it stays.
    const auto run = Zelp({"run", "--for", "0.5"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("handed GameName=G;ID=m 1;Turn=7\n"), std::string::npos) << run.out;
    EXPECT_EQ(Outbox(), "m 1\tG\t7\t" + std::to_string(body.size()) + "\n");

    // A run of a plug-in that delivers gets the very bytes, and the message leaves the outbox.
    ZelpProcess delivering(WithProbe({"run"}), ProbeOptions(true));
    ASSERT_TRUE(delivering.WaitForOutput("sent GameName=G;ID=m 1;Turn=7\n", 60s)) << delivering.Sofar().out;
    ASSERT_TRUE(delivering.Write("quit\n"));
    const auto result = delivering.Finish(60s);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ProbeSends(), (std::vector<std::string>{"Send GameName=G;ID=m 1;Turn=7;Body=" +
                                                      TextEscape::Escape(body, ";")}));
    EXPECT_EQ(Outbox(), "");
}

TEST_F(SendCommandTest, DeliveryFailureTimeOutAndSignalEachEndAsTheySay)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "Good", "A=1"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "--force", "Bad", "Probe=fail"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "--force", "Quiet", "Probe=silent"}).exitStatus, 0);

    const auto good = Zelp(WithProbe({"send", "Good", "--id", "g1", "--turn", "4", "--body", "x"}), ProbeOptions());
    EXPECT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_EQ(good.err, "");
    EXPECT_NE(good.out.find("sent GameName=Good;ID=g1;Turn=4\n"), std::string::npos) << good.out;

    const auto bad = Zelp(WithProbe({"send", "Bad", "--id", "b1", "--body", "x"}), ProbeOptions());
    ExpectFailureLine(bad, "message \"b1\" was not delivered: the plug-in reported a failure (state 12)");
    const auto quiet =
        Zelp(WithProbe({"send", "Quiet", "--id", "q1", "--body", "x", "--timeout", "0.5"}), ProbeOptions());
    ExpectFailureLine(quiet, "message \"q1\" was not delivered: no delivery within 0.5 seconds");

    ZelpProcess stopped(WithProbe({"send", "Quiet", "--id", "q2", "--body", "x"}), ProbeOptions());
    ASSERT_TRUE(stopped.WaitForOutput("handed GameName=Quiet;ID=q2;", 60s));
    stopped.Signal(SIGTERM);
    ExpectFailureLine(stopped.Finish(60s), "message \"q2\" was not delivered: zelp was stopped before delivery");

    // The same ID again is refused while the first waits, before the plug-in is even loaded.
    const size_t sends = ProbeSends().size();
    ExpectError(Zelp(WithProbe({"send", "Good", "--id", "b1", "--body", "y"}), ProbeOptions()), 1,
                "a message with the ID \"b1\" waits in the outbox already");
    EXPECT_EQ(ProbeSends().size(), sends);

    EXPECT_EQ(Outbox(), "b1\tBad\t\t1\nq1\tQuiet\t\t1\nq2\tQuiet\t\t1\n");
    EXPECT_EQ(Zelp({"outbox", "remove", "q1"}).exitStatus, 0);
    EXPECT_EQ(Outbox(), "b1\tBad\t\t1\nq2\tQuiet\t\t1\n");
    // Every session wrote the games back.
    EXPECT_NE(ReadFile(Home() + "/games/Good.game").find("@tag=SK"), std::string::npos);
}

// The time limit is the user's: a mail server that greets and then keeps the send thread waiting
// must not stretch it by the plug-in's stop, and the message stays for the next run.
TEST_F(SendCommandTest, ASlowMailServerDoesNotStretchTheTimeOut)
{
    ScriptedServer server;
    server.Queue({"220 slow\r\n"}, ScriptedServer::End::Hold);
    ASSERT_EQ(Zelp({"game", "set", "G", "TRNMode=1", "SrvSMTP=127.0.0.1", "PortSMTP=" + server.PortText(),
                    "FrmSMTP=me@here.test", "ToSMTP=game@there.test"})
                  .exitStatus,
              0);

    ZelpProcess send(WithHome({"send", "G", "--id", "s1", "--body", "x", "--timeout", "0.5"}));
    ASSERT_TRUE(send.WaitForOutput("handed GameName=G;ID=s1;", 60s)) << send.Sofar().out;
    const auto handed = std::chrono::steady_clock::now();
    ExpectFailureLine(send.Finish(60s), "message \"s1\" was not delivered: no delivery within 0.5 seconds");
    // The plug-in's stop once added 2.5 s; what is left is the time-out and the unloading.
    EXPECT_LT(std::chrono::steady_clock::now() - handed, 2250ms);
    EXPECT_EQ(Outbox(), "s1\tG\t\t1\n");
}

TEST_F(SendCommandTest, AMessageFileThatDoesNotReadIsKeptAndNotHandedOver)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "A=1"}).exitStatus, 0);
    std::filesystem::create_directories(Home() + "/outbox");
    const std::string broken = Home() + "/outbox/cut.msg";
    const std::string content = "GameName=G\nID=cut\nBody=half a mess";   // the end is missing
    m_folder.Write("home/outbox/cut.msg", content);
    m_folder.Write("home/outbox/other.msg", "GameName=G\nID=not-other\nBody=x\n");

    const auto list = Zelp({"outbox"});
    EXPECT_EQ(list.out, "");
    EXPECT_NE(list.err.find("zelp: warning: " + broken + ":3: "), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("does not match its file name"), std::string::npos) << list.err;

    const auto run = Zelp(WithProbe({"run", "--for", "0.3"}), ProbeOptions());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.find("handed"), std::string::npos) << run.out;
    EXPECT_TRUE(ProbeSends().empty());
    EXPECT_EQ(ReadFile(broken), content);
    // Dropping it needs no reading.
    EXPECT_EQ(Zelp({"outbox", "remove", "cut"}).exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(broken));
}

TEST_F(SendCommandTest, OnlyOneZelpRunsThePlugInForAHome)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "A=1"}).exitStatus, 0);
    ZelpProcess run(WithProbe({"run"}), ProbeOptions(true));
    ASSERT_TRUE(run.WaitForOutput("state 1\n", 60s));

    ExpectError(Zelp(WithProbe({"send", "G", "--id", "s1", "--body", "x"}), ProbeOptions()), 1,
                "another zelp (run or send) is using the plug-in with the home");
    EXPECT_EQ(Outbox(), "");

    // What the running host is told on its standard input goes through.
    ASSERT_TRUE(run.Write("send G --id s1 --body x\n"));
    ASSERT_TRUE(run.WaitForOutput("sent GameName=G;ID=s1;Turn=\n", 60s)) << run.Sofar().out;
    ASSERT_TRUE(run.Write("quit\n"));
    EXPECT_EQ(run.Finish(60s).exitStatus, 0);
    EXPECT_EQ(Outbox(), "");
}

} // namespace

// Orders of a mail game through the real SMTP server: what is missing is said before anything is
// queued; a queued order is sent again with outbox retry or replaced with send --replace; the
// readable lines say which order goes and that it went.
class OrderDeliveryTest : public SendCommandTest {};

TEST_F(OrderDeliveryTest, AMailOrderIsCheckedQueuedRetriedAndReplaced)
{
    RealServers& servers = RealServers::Get();
    const int closed = FreePort();
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "TRNMode=mail", "SrvPOP3=127.0.0.1", "UsrPOP3=u", "PswdPOP3=p",
                    "SubjPOP3=Galaxy", "FrmSMTP=me@player.test"})
                  .exitStatus,
              0);

    // Nothing to send through and no one to send to: said at once, nothing queued.
    ExpectError(Zelp({"send", "Galaxy", "--id", "o1", "--turn", "12", "--body", "first"}), 1,
                "the mail game \"Galaxy\" cannot send orders: SrvSMTP (outgoing mail (SMTP) server) and ToSMTP "
                "(the game server's address that orders go to) are not set (zelp game set Galaxy SrvSMTP=... "
                "ToSMTP=...)");
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "SrvSMTP=127.0.0.1"}).exitStatus, 0);
    ExpectError(Zelp({"send", "Galaxy", "--id", "o1", "--body", "first"}), 1, ": ToSMTP (the game server's address that orders go to) is not set");
    EXPECT_EQ(Outbox(), "");

    // The server is away: the order waits; the same ID is refused unless it replaces the order.
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "ToSMTP=orders@galaxy.test", "PortSMTP=" + std::to_string(closed)})
                  .exitStatus,
              0);
    const auto away = Zelp({"send", "Galaxy", "--id", "o1", "--turn", "12", "--body", "first", "--timeout", "20"});
    EXPECT_EQ(away.exitStatus, 1) << away.out;
    ExpectError(Zelp({"send", "Galaxy", "--id", "o1", "--body", "second", "--timeout", "20"}), 1,
                "waits in the outbox already");
    ASSERT_EQ(Zelp({"outbox", "show", "o1"}).out, "first");

    // Back: outbox retry sends the waiting order as it is, and the readable lines follow it.
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "PortSMTP=" + std::to_string(servers.SmtpPort())}).exitStatus, 0);
    const size_t before = servers.AcceptedMails().size();
    const auto retry = ZelpReadable({"outbox", "retry", "o1"});
    EXPECT_EQ(retry.exitStatus, 0) << retry.err << retry.out;
    EXPECT_EQ(retry.out, "Galaxy: sending order o1 (turn 12)\nGalaxy: order o1 (turn 12) sent\n");
    EXPECT_EQ(Outbox(), "");
    ASSERT_EQ(servers.AcceptedMails().size(), before + 1);
    EXPECT_NE(servers.AcceptedMails().back().find("\r\n\r\nfirst"), std::string::npos) << servers.AcceptedMails().back();
    ExpectError(Zelp({"outbox", "retry", "o1"}), 1, "no message with the ID \"o1\" waits in the outbox");

    // A waiting order replaced: the new text goes, the old one never does.
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "PortSMTP=" + std::to_string(closed)}).exitStatus, 0);
    EXPECT_EQ(Zelp({"send", "Galaxy", "--id", "o2", "--body", "old", "--timeout", "20"}).exitStatus, 1);
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "PortSMTP=" + std::to_string(servers.SmtpPort())}).exitStatus, 0);
    const auto replaced = Zelp({"send", "Galaxy", "--id", "o2", "--body", "new", "--replace"});
    EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
    EXPECT_NE(replaced.out.find("sent GameName=Galaxy;ID=o2;Turn=\n"), std::string::npos) << replaced.out;
    ASSERT_EQ(servers.AcceptedMails().size(), before + 2);
    EXPECT_NE(servers.AcceptedMails().back().find("\r\n\r\nnew"), std::string::npos) << servers.AcceptedMails().back();
    EXPECT_EQ(Outbox(), "");
}

// A run says which waiting orders it hands over, and which went, one readable line each.
TEST_F(SendCommandTest, ARunSaysWhichQueuedOrdersItSends)
{
    ASSERT_EQ(Zelp({"game", "set", "--force", "Good", "Probe=silent"}).exitStatus, 0);
    for (const char* id : {"g1", "g2"})
        ASSERT_EQ(Zelp(WithProbe({"send", "Good", "--id", id, "--turn", "4", "--body", "x", "--timeout", "0.2"}),
                       ProbeOptions())
                      .exitStatus,
                  1);
    ASSERT_EQ(Zelp({"game", "set", "--force", "Good", "Probe="}).exitStatus, 0);
    const auto run = ZelpReadable({"--plugin", ProbePath(), "run", "--for", "2"}, ProbeOptions());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    const auto at = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    for (const char* id : {"g1", "g2"}) {
        const std::string order = std::string("order ") + id + " (turn 4)";
        ASSERT_NE(at("Good: sending " + order), lines.end()) << run.out;
        ASSERT_NE(at("Good: " + order + " sent"), lines.end()) << run.out;
        EXPECT_LT(at("Good: sending " + order), at("Good: " + order + " sent")) << run.out;
    }
    EXPECT_EQ(run.out.find("handed"), std::string::npos) << run.out;
    EXPECT_EQ(Outbox(), "");
}
