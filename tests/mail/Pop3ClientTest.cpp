// The POP3 client: exact commands and reply handling against the scripted server, and a real
// session against dovecot.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/CFile.h"
#include "plugin/mail/CPop3Client.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/mail/RealServers.h"
#include "tests/mail/ScriptedServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempDir.h"

namespace {

// The replies to the greeting, USER and PASS, in that order.
const std::vector<ScriptedServer::Step> LoggedIn = {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n"};

// `login` is taken by value, so appending to it leaves LoggedIn unchanged for other tests.
std::vector<ScriptedServer::Step> After(std::vector<ScriptedServer::Step> login, std::vector<ScriptedServer::Step> more)
{
    login.insert(login.end(), more.begin(), more.end());
    return login;
}

// Waits up to 2000 ms for `count` commands but ignores the result; a missing command shows up as a
// mismatch in the list that follows.
std::vector<std::string> Sent(const ScriptedServer& server, size_t count)
{
    server.WaitForCommands(count, 2000);
    return server.Commands();
}

} // namespace

TEST(Pop3Client, AGreetingWithErrFailsBeforeTheUserIsSent)
{
    ScriptedServer server;
    // The "+OK" after the refused greeting is never read, because no command goes out.
    server.Queue({"-ERR go away\r\n", "+OK\r\n"});
    CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
    EXPECT_EQ(client.Open(), 0);
    EXPECT_TRUE(server.Commands().empty());
}

TEST(Pop3Client, LogsInAndReadsTheMessageCount)
{
    struct Case {
        const char* statReply;
        long count;
    } cases[] = {
        {"+OK 3 1200\r\n", 3},
        {"+OK 12 34567\r\n", 12},
        {"+OK no digits at all\r\n", 0},
        {"-ERR 5 denied\r\n", 0},
        {"+OK 99999999999999999999999 1\r\n", LONG_MAX},   // never overflows
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.Queue(After(LoggedIn, {c.statReply}));
        CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
        ASSERT_EQ(client.Open(), 1) << c.statReply;
        EXPECT_EQ(client.Stat(), c.count) << c.statReply;
        // Open sends USER and then PASS, and Stat sends STAT; nothing else goes out.
        EXPECT_EQ(Sent(server, 3), (std::vector<std::string>{"USER north\r\n", "PASS secret\r\n", "STAT\r\n"}));
    }
}

TEST(Pop3Client, EveryFailureSaysWhy)
{
    using Step = ScriptedServer::Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        ScriptedServer::End end;
        int operation;   // 0 Open, 1 Stat, 2 Top, 3 Retrieve (the last three after a log-in)
        std::string error;   // PEER stands for 127.0.0.1:port
    } cases[] = {
        {"wrong password", {"+OK ready\r\n", "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n"},
         ScriptedServer::End::Close, 0, "Cannot log in to PEER: -ERR [AUTH] Authentication failed."},
        {"greeting refused", {"-ERR go\taway\r\n"}, ScriptedServer::End::Close, 0, "Cannot log in to PEER: -ERR go?away"},
        {"no answer to USER", {"+OK ready\r\n"}, ScriptedServer::End::Hold, 0,
         "Cannot log in to PEER: no answer within 300 ms."},
        {"closed after the greeting", {"+OK ready\r\n"}, ScriptedServer::End::Close, 0,
         "Cannot log in to PEER: the server closed the connection."},
        {"STAT refused", After(LoggedIn, {"-ERR 5 denied\r\n"}), ScriptedServer::End::Close, 1,
         "Cannot count the messages on PEER: -ERR 5 denied"},
        {"TOP cut off", After(LoggedIn, {"+OK\r\nSubject: x\r\n"}), ScriptedServer::End::Close, 2,
         "Cannot read the header of message 1 on PEER: the server closed the connection."},
        {"RETR refused", After(LoggedIn, {"-ERR no such message\r\n"}), ScriptedServer::End::Close, 3,
         "Cannot retrieve message 1 from PEER: -ERR no such message"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ScriptedServer server;
        server.Queue(c.steps, c.end);
        CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
        // A 300 ms idle time-out makes the held case fail quickly and matches its expected text.
        client.SetIdleTimeout(300);
        const BOOL opened = client.Open();
        if (c.operation == 0) {
            EXPECT_EQ(opened, 0) << c.name;
        } else {
            ASSERT_EQ(opened, 1) << c.name;
            // A successful Open leaves LastError empty before the operation under test.
            EXPECT_STREQ(client.LastError(), "") << c.name;
            CMapStringToString headers;
            // The file is created in every case, but only Retrieve writes to it.
            CFile file((dir / "m").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
            if (c.operation == 1)
                EXPECT_EQ(client.Stat(), 0) << c.name;
            else if (c.operation == 2)
                EXPECT_EQ(client.Top(0, headers), 0) << c.name;
            else
                EXPECT_EQ(client.Retrieve(0, file), 0) << c.name;
        }
        std::string error = c.error;
        // Puts the server's real address and port in place of PEER.
        error.replace(error.find("PEER"), 4, "127.0.0.1:" + server.PortText());
        // SameFailure also accepts a reset where the expected text says the server closed the
        // connection.
        EXPECT_TRUE(SameFailure(client.LastError().Str(), error)) << c.name << ": " << client.LastError().Str();
    }

    const int closed = FreePort();
    CPop3Client refused("127.0.0.1", WORD(closed), "north", "secret");
    EXPECT_EQ(refused.Open(), 0);
    EXPECT_EQ(refused.LastError().Str(), "Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": connection refused.");
    // Names under .invalid never resolve, so the connect fails with "unknown host".
    CPop3Client unknown("no-such-host.invalid", 110, "north", "secret");
    EXPECT_EQ(unknown.Open(), 0);
    EXPECT_STREQ(unknown.LastError(), "Cannot connect to no-such-host.invalid:110: unknown host.");
}

TEST(Pop3Client, TopReadsTheHeaderOfMessageIndexPlusOne)
{
    ScriptedServer server;
    // The keys are lowercased and keep their colon, and the subject keeps its trailing space. The
    // checks below show that an empty value is not stored, the 33-byte header name is dropped, the
    // "\tby b" continuation is not added to Received, and entries from an earlier call are
    // cleared.
    server.Queue(After(LoggedIn, {"+OK\r\n"
                                  "Subject: Galaxy turn 5 \r\n"
                                  "From: vega@galaxy.test\r\n"
                                  "X-Empty:\r\n"
                                  "X-A-Header-Name-Of-Thirty-Three-Bytes: dropped\r\n"
                                  "Received: from a\r\n"
                                  "\tby b\r\n"
                                  "Message-ID: <m1@galaxy.test>\r\n"
                                  "\r\n"
                                  ".\r\n",
                                  "+OK bye\r\n"}));
    CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
    ASSERT_EQ(client.Open(), 1);
    CMapStringToString headers;
    headers["stale"] = "from an earlier message";
    ASSERT_EQ(client.Top(0, headers), 1);
    EXPECT_STREQ(headers["subject:"], "Galaxy turn 5 ");
    EXPECT_STREQ(headers["from:"], "vega@galaxy.test");
    EXPECT_STREQ(headers["message-id:"], "<m1@galaxy.test>");
    EXPECT_STREQ(headers["received:"], "from a");
    CString value;
    EXPECT_FALSE(headers.Lookup("x-empty:", value));
    EXPECT_FALSE(headers.Lookup("stale", value));
    EXPECT_EQ(client.Quit(), 1);
    // Top(0, …) sends "TOP 1 0": indexes start at 0, POP3 message numbers start at 1, and no body
    // lines are asked for.
    EXPECT_EQ(Sent(server, 4)[2], "TOP 1 0\r\n");
    EXPECT_EQ(Sent(server, 4)[3], "QUIT\r\n");
}

TEST(Pop3Client, RetrieveCopiesTheMessageAsTheServerHoldsItUndoingTheDotStuffing)
{
    TempDir dir;
    // The 255 x's put the final dot of this line into a separate piece of the stream, so it must
    // not be taken for a stuffed dot at the start of a line.
    const std::string longLine = std::string(255, 'x') + ".\r\n";   // the dot arrives as a piece of its own
    ScriptedServer server;
    server.Queue(After(LoggedIn, {"+OK 99 octets\r\n"
                                  "Subject: s\r\n"
                                  "\r\n"
                                  "..a stuffed dot\r\n"
                                  "..\r\n"
                                  "...\r\n" +
                                  longLine + "last\n.\r\n"}));
    CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
    ASSERT_EQ(client.Open(), 1);
    {
        CFile file((dir / "m").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        EXPECT_EQ(client.Retrieve(4, file), 1);
    }
    EXPECT_EQ(Sent(server, 3)[2], "RETR 5\r\n");
    // Lines starting with ".." lose one dot, so "..." becomes "..". The bare LF in "last\n" is
    // kept, the dot in the middle of the long line is untouched, and neither the +OK line nor the
    // ".\r\n" terminator is written.
    EXPECT_EQ(dir.Read("m"), "Subject: s\r\n\r\n.a stuffed dot\r\n.\r\n..\r\n" + longLine + "last\n");
}

TEST(Pop3Client, AConnectionThatClosesBeforeTheEndFailsAndKeepsWhatCame)
{
    TempDir dir;
    // Both Top and Retrieve fail when the link closes before the terminator; only the Retrieve
    // pass, run first, writes the file checked after the loop.
    for (const bool top : {false, true}) {
        ScriptedServer server;
        server.Queue(After(LoggedIn, {"+OK\r\nSubject: cut\r\nbody line\r\n"}));
        CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
        ASSERT_EQ(client.Open(), 1);
        if (top) {
            CMapStringToString headers;
            EXPECT_EQ(client.Top(0, headers), 0);
        } else {
            CFile file((dir / "m").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
            EXPECT_EQ(client.Retrieve(0, file), 0);
        }
    }
    EXPECT_EQ(dir.Read("m"), "Subject: cut\r\nbody line\r\n");
}

// A server that sends a line without end would fill the disk: the copy stops at the limit.
TEST(Pop3Client, AMessageBeyondTheSizeLimitFailsAtOnceAndClosesTheConnection)
{
    TempDir dir;
    // The limit is lowered to 64 KiB while the server sends 400 KiB with no terminator and holds
    // the link open, so Retrieve must fail at the limit instead of waiting; the 64 MiB value is
    // restored at the end.
    CPop3Client::MaxMessageBytes = 64 * 1024;
    ScriptedServer server;
    server.Queue(After(LoggedIn, {"+OK\r\n" + std::string(400 * 1024, 'x')}), ScriptedServer::End::Hold);
    CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
    ASSERT_EQ(client.Open(), 1);
    const auto start = std::chrono::steady_clock::now();
    {
        CFile file((dir / "m").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        EXPECT_EQ(client.Retrieve(0, file), 0);
    }
    EXPECT_EQ(client.LastError().Str(),
              "Cannot retrieve message 1 from 127.0.0.1:" + server.PortText() + ": the message is larger than 65536 bytes.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // No more than the 65536-byte limit reaches the file.
    EXPECT_LE(dir.Read("m").size(), size_t(64 * 1024));
    EXPECT_EQ(client.Quit(), 0);   // nothing more is read from a message stream cut off
    CPop3Client::MaxMessageBytes = 64ull * 1024 * 1024;
}

// A failed session owes the server little goodbye: none on a link that stalled (its idle
// time-out already passed once), and a short wait after a refusal, however long the idle
// time-out is.
TEST(Pop3Client, AfterAFailedRetrieveQuitWaitsLittleOrNotAtAll)
{
    const struct {
        const char* name;
        std::string retrReply;
        DWORD idleMs;
        bool quitSent;
    } cases[] = {
        {"stalled mid-message", "+OK\r\nSubject: s\r\npartial", 1500, false},
        {"refused", "-ERR no such message\r\n", 20000, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        // Hold keeps the link open without replies, so any wait for QUIT's reply would last until
        // a time-out.
        server.Queue(After(LoggedIn, {c.retrReply}), ScriptedServer::End::Hold);
        CPop3Client client("127.0.0.1", WORD(server.Port()), "north", "secret");
        client.SetIdleTimeout(c.idleMs);
        ASSERT_EQ(client.Open(), 1);
        {
            CFile file((dir / "m").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
            EXPECT_EQ(client.Retrieve(0, file), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.Quit(), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        // The bound rests on FailedQuitReplyLimitMs, not on the idle time-out, which is 20000 ms
        // in the refused case.
        EXPECT_LT(took, std::chrono::milliseconds(CPop3Client::FailedQuitReplyLimitMs + 4000));
        EXPECT_EQ(client.IdleTimeout(), c.idleMs);   // the short wait was for the goodbye only
        if (c.quitSent) {
            EXPECT_EQ(Sent(server, 4).back(), "QUIT\r\n");
        } else {
            // On a stalled link Quit returns before the idle time-out and sends no QUIT, so RETR
            // stays the last command and a fourth never arrives within 300 ms.
            EXPECT_LT(took, std::chrono::milliseconds(c.idleMs));
            EXPECT_FALSE(server.WaitForCommands(4, 300));
            EXPECT_EQ(server.Commands().back(), "RETR 1\r\n");
        }
    }
}

TEST(Pop3Client, ARealServerServesTheMailboxAndKeepsEveryMessage)
{
    RealServers& servers = RealServers::Get();
    // A fresh mailbox receives the two messages in delivery order, so index 1 is the letter and
    // index 0 the report.
    const std::string user = servers.NewMailbox();
    servers.Deliver(user, Fixture("report_plain.eml"));
    servers.Deliver(user, Fixture("letter_koi8.eml"));
    TempDir dir;

    CPop3Client client("127.0.0.1", WORD(servers.Pop3Port()), user.c_str(), "secret");
    // Two sessions on one client: Open works again after Quit, and Stat still counts 2, so
    // retrieval removes no message.
    for (int session = 0; session < 2; ++session) {
        ASSERT_EQ(client.Open(), 1);
        EXPECT_EQ(client.Stat(), 2);
        CMapStringToString headers;
        ASSERT_EQ(client.Top(1, headers), 1);
        EXPECT_STREQ(headers["message-id:"], "<letter-koi8@galaxy.test>");
        CFile file((dir / "report").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        ASSERT_EQ(client.Retrieve(0, file), 1);
        // Closed before Quit so that the file holds every byte when it is read; the second
        // session's modeCreate starts the file afresh.
        file.Close();
        EXPECT_EQ(client.Quit(), 1);
    }
    // The server sends CRLF and stuffs the dot; the copy is the message as the server holds it.
    EXPECT_EQ(dir.Read("report"), WithCrlf(Fixture("report_plain.eml")));

    CPop3Client wrong("127.0.0.1", WORD(servers.Pop3Port()), user.c_str(), "not-the-password");
    EXPECT_EQ(wrong.Open(), 0);
    EXPECT_EQ(wrong.LastError().Str(), "Cannot log in to 127.0.0.1:" + std::to_string(servers.Pop3Port()) +
                                           ": -ERR [AUTH] Authentication failed.");
}

TEST(Pop3Client, ARealServerHandsBackLinesOfDotsAsTheyWereDelivered)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    // A header line and body lines that start with dots; "end." has its dot at the end, where no
    // stuffing applies.
    const std::string message = "Subject: dots\r\n.X-Dotted: header\r\n\r\n.\r\n.one\r\n..two\r\n...\r\nend.\r\n";
    servers.Deliver(user, message);
    TempDir dir;
    CPop3Client client("127.0.0.1", WORD(servers.Pop3Port()), user.c_str(), "secret");
    ASSERT_EQ(client.Open(), 1);
    CMapStringToString headers;
    ASSERT_EQ(client.Top(0, headers), 1);
    EXPECT_STREQ(headers[".x-dotted:"], "header");   // not "..x-dotted:" as the server sends it
    {
        CFile file((dir / "m").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        ASSERT_EQ(client.Retrieve(0, file), 1);
    }
    EXPECT_EQ(client.Quit(), 1);
    // The retrieved copy equals the delivered bytes, with the server's dot-stuffing undone.
    EXPECT_EQ(dir.Read("m"), message);
}
