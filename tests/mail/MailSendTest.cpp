// Mail sending: a game's orders go out through the exports to a real SMTP server; a failed send
// says why; a job whose server stops answering is cancelled within its bound and returns the
// network.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/Wait.h"
#include "plugin/Exports.h"
#include "plugin/connectivity/ConnectionEvents.h"
#include "plugin/mail/CSmtpClient.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/CSendJob.h"
#include "tests/mail/RealServers.h"
#include "tests/mail/ScriptedServer.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/FreePort.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock since `start`, truncated; the cancel and destruction
// bounds below are checked in these units.
long MsSince(Clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Before each test, SetUp loads the plugin through its OnLoad export into a TestHost window, and
// after each test TearDown calls PrepareExit. Each test therefore talks to the plugin only through
// the exports and the host's message lines.
class MailSend : public ::testing::Test {
protected:
    void SetUp() override { OnLoad(host.Window(), TestHost::Message); }
    void TearDown() override
    {
        // Only when a test has failed, the lines the host received are printed, each cut to 200
        // characters, to show what the plugin reported.
        if (HasFailure()) {
            for (const std::string& line : host.Lines())
                std::fprintf(stderr, "host saw: %s\n", line.substr(0, 200).c_str());
        }
        PrepareExit();
    }
    void RestoreGame(int port, const char* to)
    {
        CMapStringToString settings;
        settings["TRNMode"] = "1";
        settings["Game"] = "Galaxy";
        settings["SrvSMTP"] = "127.0.0.1";
        settings["PortSMTP"] = std::to_string(port).c_str();
        settings["FrmSMTP"] = "north@galaxy.test";
        settings["ToSMTP"] = to;
        settings["SubjSMTP"] = "Galaxy orders";
        settings["SrvPOP3"] = "127.0.0.1";
        settings["PortPOP3"] = "1";
        CString game("Galaxy"), tag("SK");
        DWORD version = 100;
        OnRestore(game, settings, tag, version);
    }
    // The GameName, ID and Turn given here come back in the host's "sent" line, which the tests
    // count.
    static void SendOrders(const char* id, const char* body)
    {
        CMapStringToString message;
        message["GameName"] = "Galaxy";
        message["ID"] = id;
        message["Turn"] = "5";
        message["Body"] = body;
        Send(message);
    }

    TestHost host;
};

} // namespace

TEST_F(MailSend, OrdersGoOutAndTheHostIsToldOfTheDelivery)
{
    // The real servers are shared by all tests, so earlier mails may already be there; the count
    // taken first lets the check expect exactly one more.
    RealServers& servers = RealServers::Get();
    const size_t before = servers.AcceptedMails().size();
    RestoreGame(servers.SmtpPort(), "orders@galaxy.test,referee@galaxy.test");
    // The body holds bare LF line ends, a lone dot line, a two-dot line and two bytes above 0x7F.
    // The expected mail below shows LF turned into CRLF, both dot lines arriving unchanged and the
    // high bytes kept under an 8bit transfer encoding.
    SendOrders("id-1", "move A1 B2\n.\n..\n\xC1\xC2");
    // Pumps host messages until the success status appears; if it never comes, ASSERT stops the
    // test before the mailbox is read.
    ASSERT_TRUE(host.PumpUntilLine("status The message \"id-1\" was sent successfully."));
    EXPECT_EQ(host.Count("sent GameName=Galaxy;ID=id-1;Turn=5"), 1);
    const std::vector<std::string> mails = servers.AcceptedMails();
    ASSERT_EQ(mails.size(), before + 1);
    // From, Date, Message-ID and MIME-Version form one run of headers whose Date and Message-ID
    // differ on every send. The regex swaps that run for a single "ADDED" line, and it still
    // demands a +0000 date and a Message-ID ending in @galaxy.test.
    const std::regex added("From: north@galaxy\\.test\r\nDate: [^\r\n]+ \\+0000\r\nMessage-ID: <[^\r\n]+@galaxy\\.test>\r\n"
                           "MIME-Version: 1\\.0\r\n");
    // The expected text fixes the header order: Subject through Content-Type first, then the
    // replaced run, then a blank line. The body follows with a line end added after its last bytes
    // and one empty line after that.
    EXPECT_EQ(std::regex_replace(mails.back(), added, "ADDED\r\n"), "Subject: Galaxy orders\r\n"
                                                                     "X-Mailer: Skyloft for ZELP\r\n"
                                                                     "X-Class: Fast\r\n"
                                                                     "Content-Transfer-Encoding: 8bit\r\n"
                                                                     "Content-Type: text/plain; charset=win1251\r\n"
                                                                     "ADDED\r\n"
                                                                     "\r\n"
                                                                     "move A1 B2\r\n.\r\n..\r\n\xC1\xC2\r\n\r\n");
}

TEST_F(MailSend, AFailedSendSaysWhyAfterTheErrorText)
{
    RealServers& servers = RealServers::Get();
    const std::string smtp = "127.0.0.1:" + std::to_string(servers.SmtpPort());
    const int closed = FreePort();
    ScriptedServer silent;
    // The scripted server sends only its greeting and keeps the socket open, so the plugin's wait
    // for a HELO reply can end only by its idle time-out.
    silent.Queue({"220 ready\r\n"}, ScriptedServer::End::Hold);   // HELO is never answered
    struct Case {
        int port;
        const char* to;
        std::string cause;
    } cases[] = {
        {servers.SmtpPort(), "reject-me@galaxy.test",
         "Cannot send mail to <reject-me@galaxy.test> through " + smtp +
             ": 550 5.1.1 <reject-me@galaxy.test>: Recipient address rejected"},
        {servers.SmtpPort(), "; ,", "Cannot send the mail: the recipient list \"; ,\" holds no address."},
        {closed, "orders@galaxy.test", "Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": connection refused."},
        {silent.Port(), "orders@galaxy.test",
         "Cannot open a mail session with 127.0.0.1:" + silent.PortText() + ": no answer within 300 ms."},
    };
    // Lowered so that the silent-server case fails after 300 ms, matching its cause text; the
    // default of 60000 is put back after the loop.
    CSocketStream::DefaultIdleTimeoutMs = 300;
    for (const Case& c : cases) {
        // Clearing the host's lines for each case lets the full line list be compared exactly.
        host.Clear();
        RestoreGame(c.port, c.to);
        SendOrders("id-2", "orders");
        ASSERT_TRUE(host.PumpUntilLine("status " + c.cause)) << c.cause;
        // Each failure gives the same four lines in this order: two state lines, the generic error
        // status naming the message, then the cause.
        EXPECT_EQ(host.Lines(), (std::vector<std::string>{"state 1", "state 12", "status Error delivering message \"id-2\".",
                                                          "status " + c.cause}));
        // A failed send produces no "sent" line for its message.
        EXPECT_EQ(host.Count("sent GameName=Galaxy;ID=id-2;Turn=5"), 0);
    }
    CSocketStream::DefaultIdleTimeoutMs = 60000;
}

// Drives CSendJob directly, without the exports, against a server that answers the greeting and
// then nothing.
TEST(MailSendJob, ACancelEndsAStalledSendInTimeAndTheNetworkIsReturned)
{
    ScriptedServer server;
    server.Queue({"220 ready\r\n"}, ScriptedServer::End::Hold);   // HELO is never answered
    CGameProfile profile;
    profile.TRNMode = 1;
    profile.SrvSMTP = "127.0.0.1";
    profile.PortSMTP = WORD(server.Port());
    ResetConnectionEvents();   // no dial-up thread runs here: the test plays its part
    // Signals ConnectedEvent in place of the dial-up thread, so the job finds the network up.
    ConnectedEvent.SetEvent();
    auto job = std::make_unique<CSendJob>("Galaxy", "5", "id-3", "orders", profile);
    ASSERT_NE(job->MailClient, nullptr);
    job->Start();
    // Waits for the first command (HELO) so that the cancel lands while the job waits for a reply
    // that never comes.
    ASSERT_TRUE(server.WaitForCommands(1));
    auto start = Clock::now();
    // Cancel must return within 1500 ms even though the server stays silent.
    job->Cancel();
    EXPECT_LT(MsSince(start), 1500);
    EXPECT_FALSE(job->HasThread());
    EXPECT_FALSE(job->IsFinished());
    // The job made exactly one network request and one release; each shows both as a signalled
    // event and in the counters.
    EXPECT_EQ(WaitForSingleObject(ConnectRequestEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(TakeNetworkRequests(), 1u);
    EXPECT_EQ(WaitForSingleObject(ConnectReleaseEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(TakeNetworkReleases(), 1u);
    // Destroying the job says QUIT to a server that does not answer: bounded as well.
    start = Clock::now();
    // Destroying the job sends QUIT and waits for its reply no longer than QuitReplyLimitMs; the
    // extra 1000 ms is slack for the test.
    job.reset();
    EXPECT_LT(MsSince(start), long(CSendJob::QuitReplyLimitMs) + 1000);
    ASSERT_TRUE(server.WaitForCommands(2));
    // Resets the events so that this test's signals do not reach later tests.
    ResetConnectionEvents();
    EXPECT_EQ(server.Commands().back(), "QUIT\r\n");
}
