// The SMTP client: exact commands, recipients and replies against the scripted server; the mail
// as a real server (aiosmtpd) stores it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/mail/CSmtpClient.h"
#include "tests/mail/RealServers.h"
#include "tests/mail/ScriptedServer.h"

namespace {

using Step = ScriptedServer::Step;

const std::string Header = "X-Mailer: Skyloft for ZELP\r\n"
                           "X-Class: Fast\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n"
                           "Content-Type: text/plain; charset=win1251\r\n"
                           "\r\n";

std::string Helo()
{
    return "HELO " + CSocketStream::GetLocalHostName().Str() + "\r\n";
}

} // namespace

TEST(SmtpClient, SpeaksTheWholeExchangeWithTheFixedHeaderBlock)
{
    ScriptedServer server;
    server.Queue({"220 smtp.test ready\r\n", "250 hello\r\n", "250 sender ok\r\n", "250 rcpt ok\r\n",
                  "250 rcpt ok\r\n", Step("354 go ahead\r\n", "\r\n.\r\n"), "250 queued\r\n", "221 bye\r\n"});
    CSmtpClient client("127.0.0.1", WORD(server.Port()));
    ASSERT_EQ(client.Open(), 1);
    ASSERT_EQ(client.SendEnvelope("north@galaxy.test", "orders@galaxy.test game@galaxy.test"), 1);
    ASSERT_EQ(client.SendData("Galaxy orders", "move A1 B2\r\n\xC0\xFF"), 1);
    EXPECT_EQ(client.Quit(), 1);
    ASSERT_TRUE(server.WaitForCommands(7));
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{
                                     Helo(),
                                     "MAIL FROM: <north@galaxy.test>\r\n",
                                     "RCPT TO: <orders@galaxy.test>\r\n",
                                     "RCPT TO: <game@galaxy.test>\r\n",
                                     "DATA\r\n",
                                     "Subject: Galaxy orders\r\n" + Header + "move A1 B2\r\n\xC0\xFF\r\n\r\n.\r\n",
                                     "QUIT\r\n",
                                 }));
}

TEST(SmtpClient, CutsTheRecipientListAtCommasSemicolonsAndBlanks)
{
    struct Case {
        const char* list;
        std::vector<std::string> rcpts;
    } cases[] = {
        {"a@x; b@x", {"RCPT TO: <a@x>\r\n", "RCPT TO: <>\r\n", "RCPT TO: <b@x>\r\n"}},
        {"a@x,", {"RCPT TO: <a@x>\r\n"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        std::vector<Step> steps = {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n"};
        for (size_t i = 0; i < c.rcpts.size(); ++i)
            steps.push_back("250 ok\r\n");
        steps.push_back("354 go\r\n");
        server.Queue(steps);
        CSmtpClient client("127.0.0.1", WORD(server.Port()));
        ASSERT_EQ(client.Open(), 1);
        EXPECT_EQ(client.SendEnvelope("me@x", c.list), 1) << c.list;
        ASSERT_TRUE(server.WaitForCommands(c.rcpts.size() + 3));
        std::vector<std::string> expected = {Helo(), "MAIL FROM: <me@x>\r\n"};
        expected.insert(expected.end(), c.rcpts.begin(), c.rcpts.end());
        expected.push_back("DATA\r\n");
        EXPECT_EQ(server.Commands(), expected) << c.list;
    }
}

TEST(SmtpClient, AcceptsOnlyTheExactReplyCode)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* recipients;
    } cases[] = {
        {"251 to RCPT (forwarding) fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "251 forwarded\r\n"}, "a@x"},
        {"a refused empty recipient fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n",
                                             "550 empty address\r\n"}, "a@x;b@x"},
        {"a refused sender fails", {"220 ready\r\n", "250 hello\r\n", "553 no\r\n"}, "a@x"},
        {"DATA without 354 fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n"}, "a@x"},
        {"a server that closes fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n"}, "a@x"},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.Queue(c.steps);
        CSmtpClient client("127.0.0.1", WORD(server.Port()));
        ASSERT_EQ(client.Open(), 1) << c.name;
        EXPECT_EQ(client.SendEnvelope("me@x", c.recipients), 0) << c.name;
    }

    ScriptedServer refusing;
    refusing.Queue({"554 no service\r\n"});
    CSmtpClient client("127.0.0.1", WORD(refusing.Port()));
    EXPECT_EQ(client.Open(), 0);
}

TEST(SmtpClient, ReadsMultiLineAndOverlongRepliesWhole)
{
    ScriptedServer server;
    server.Queue({"220-smtp.test first greeting line\r\n220-second line\r\n220 last line\r\n",
                  "250-smtp.test\r\n250-SIZE 33554432\r\n250 HELP\r\n",
                  "250 " + std::string(400, 'k') + "\r\n",
                  "250 rcpt ok\r\n", "354 go\r\n"});
    CSmtpClient client("127.0.0.1", WORD(server.Port()));
    ASSERT_EQ(client.Open(), 1);
    EXPECT_EQ(client.SendEnvelope("me@x", "a@x"), 1);
}

TEST(SmtpClient, ARealServerStoresTheMailAsSent)
{
    RealServers& servers = RealServers::Get();
    const size_t before = servers.AcceptedMails().size();
    CSmtpClient client("127.0.0.1", WORD(servers.SmtpPort()));

    ASSERT_EQ(client.Open(), 1);
    ASSERT_EQ(client.SendEnvelope("north@galaxy.test", "orders@galaxy.test"), 1);
    ASSERT_EQ(client.SendData("Galaxy orders turn 5", "move A1 B2\r\n\xE1\xE2 8-bit\r\nend of orders"), 1);
    EXPECT_EQ(client.Quit(), 1);

    // No dot-stuffing: a line of a single dot ends the mail at that line.
    ASSERT_EQ(client.Open(), 1);
    ASSERT_EQ(client.SendEnvelope("north@galaxy.test", "orders@galaxy.test"), 1);
    EXPECT_EQ(client.SendData("cut", "before\r\n.\r\nafter"), 1);

    ASSERT_EQ(client.Open(), 1);
    EXPECT_EQ(client.SendEnvelope("north@galaxy.test", "orders@galaxy.test reject-me@galaxy.test"), 0);

    const std::vector<std::string> mails = servers.AcceptedMails();
    ASSERT_EQ(mails.size(), before + 2);
    EXPECT_EQ(mails[before], "Subject: Galaxy orders turn 5\r\n" + Header + "move A1 B2\r\n\xE1\xE2 8-bit\r\nend of orders\r\n\r\n");
    EXPECT_EQ(mails[before + 1], "Subject: cut\r\n" + Header + "before\r\n");
}
