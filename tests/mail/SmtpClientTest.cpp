// The SMTP client: exact commands, recipients, replies and failure texts against the scripted
// server; the mail as a real server (aiosmtpd) stores it; the composed mail's parts.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "plugin/mail/CSmtpClient.h"
#include "plugin/mail/OutgoingMail.h"
#include "tests/mail/RealServers.h"
#include "tests/mail/ScriptedServer.h"
#include "tests/support/FreePort.h"

namespace {

using Step = ScriptedServer::Step;

// The header lines that follow the Subject line in every composed mail; the tests compare mails
// with them byte for byte.
const std::string Header = "X-Mailer: Skyloft for ZELP\r\n"
                           "X-Class: Fast\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n"
                           "Content-Type: text/plain; charset=win1251\r\n";

std::string Helo()
{
    return "HELO " + CSmtpClient::GreetingName(CSocketStream::GetLocalHostName(), "[127.0.0.1]").Str() + "\r\n";
}

// `mail` with the values of its Date and Message-ID lines replaced by DATE and ID, once their
// form has been checked.
std::string Normalised(const std::string& mail, const std::string& idDomain)
{
    // Matches a whole Date line in the form "Thu, 29 Feb 2024 23:05:09 +0000"; the CRLFs around it
    // keep it to one header line.
    static const std::regex date("\r\nDate: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000\r\n");
    // Built on each call because it embeds the domain; the replace puts a backslash before each
    // '.', '[' and ']', so "galaxy.test" becomes "galaxy\.test" and an address literal's brackets
    // do not form a character class.
    const std::regex id("\r\nMessage-ID: <[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]+@" +
                        std::regex_replace(idDomain, std::regex("[.\\[\\]]"), "\\$&") + ">\r\n");
    std::string text = mail;
    // The forms are checked first, so a malformed line fails here instead of showing up later as
    // an unreplaced value in a large diff.
    EXPECT_TRUE(std::regex_search(text, date)) << text;
    EXPECT_TRUE(std::regex_search(text, id)) << text;
    text = std::regex_replace(text, date, "\r\nDate: DATE\r\n");
    return std::regex_replace(text, id, "\r\nMessage-ID: ID\r\n");
}

std::string Added(const std::string& from)
{
    // The lines the client adds after the fixed block, with Date and Message-ID as Normalised
    // leaves them, ending in the blank line before the body.
    return "From: " + from + "\r\nDate: DATE\r\nMessage-ID: ID\r\nMIME-Version: 1.0\r\n\r\n";
}

} // namespace

TEST(SmtpClient, SpeaksTheWholeExchangeWithTheFixedHeaderBlock)
{
    ScriptedServer server;
    // The DATA step reads up to "\r\n.\r\n", so the whole mail text is one recorded command. Eight
    // replies give seven commands, because the final "221 bye" is not followed by a read.
    server.Queue({"220 smtp.test ready\r\n", "250 hello\r\n", "250 sender ok\r\n", "250 rcpt ok\r\n",
                  "250 rcpt ok\r\n", Step("354 go ahead\r\n", "\r\n.\r\n"), "250 queued\r\n", "221 bye\r\n"});
    CSmtpClient client("127.0.0.1", WORD(server.Port()));
    ASSERT_EQ(client.Open(), 1);
    ASSERT_EQ(client.SendEnvelope("north@galaxy.test", "orders@galaxy.test game@galaxy.test"), 1);
    // The text has no final line end; the expected command shows a CRLF added after it, then the
    // "\r\n.\r\n" terminator, with the 8-bit bytes unchanged.
    ASSERT_EQ(client.SendData("Galaxy orders", "move A1 B2\r\n\xC0\xFF"), 1);
    EXPECT_EQ(client.Quit(), 1);
    ASSERT_TRUE(server.WaitForCommands(7));
    std::vector<std::string> commands = server.Commands();
    ASSERT_EQ(commands.size(), 7u);
    // Entry 5 is the mail text. Its Date and Message-ID change on each run, and the ID domain
    // expected is the sender's domain.
    commands[5] = Normalised(commands[5], "galaxy.test");
    EXPECT_EQ(commands, (std::vector<std::string>{
                            Helo(),
                            "MAIL FROM: <north@galaxy.test>\r\n",
                            "RCPT TO: <orders@galaxy.test>\r\n",
                            "RCPT TO: <game@galaxy.test>\r\n",
                            "DATA\r\n",
                            "Subject: Galaxy orders\r\n" + Header + Added("north@galaxy.test") +
                                "move A1 B2\r\n\xC0\xFF\r\n\r\n.\r\n",
                            "QUIT\r\n",
                        }));
    // A fully successful exchange leaves no error text.
    EXPECT_STREQ(client.LastError(), "");
}

TEST(SmtpClient, GreetsWithAFullyQualifiedNameOrElseTheAddressLiteral)
{
    const struct {
        const char* host;
        const char* literal;
        const char* greeting;
    } cases[] = {
        {"mail.galaxy.test", "[10.0.0.5]", "mail.galaxy.test"},
        {"vm", "[10.0.0.5]", "[10.0.0.5]"},
        {"localhost.localdomain", "[127.0.0.1]", "[127.0.0.1]"},
        {"host.", "[127.0.0.1]", "[127.0.0.1]"},
        {"a..b", "[127.0.0.1]", "[127.0.0.1]"},
        {"under_score.test", "[127.0.0.1]", "[127.0.0.1]"},
        {"vm", "", "vm"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CSmtpClient::GreetingName(c.host, c.literal), c.greeting) << c.host;
}

TEST(SmtpClient, SkipsEmptyRecipientsAndFailsWhenNoneIsLeft)
{
    struct Case {
        const char* list;
        std::vector<std::string> rcpts;
    } cases[] = {
        {"a@x; b@x", {"RCPT TO: <a@x>\r\n", "RCPT TO: <b@x>\r\n"}},
        {"a@x,,b@x", {"RCPT TO: <a@x>\r\n", "RCPT TO: <b@x>\r\n"}},
        {"a@x,", {"RCPT TO: <a@x>\r\n"}},
        {" ;a@x\tb@x", {"RCPT TO: <a@x>\r\n", "RCPT TO: <b@x>\r\n"}},
        {"", {}},
        {" ; ,", {}},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        // Replies: greeting, HELO, one for MAIL FROM and one per recipient, then 354 for DATA.
        // E.g. "a@x; b@x" gives six steps, so five commands: HELO, MAIL, two RCPT and DATA.
        std::vector<Step> steps = {"220 ready\r\n", "250 hello\r\n"};
        if (!c.rcpts.empty())
            steps.push_back("250 ok\r\n");
        for (size_t i = 0; i < c.rcpts.size(); ++i)
            steps.push_back("250 ok\r\n");
        steps.push_back("354 go\r\n");
        server.Queue(steps);
        CSmtpClient client("127.0.0.1", WORD(server.Port()));
        ASSERT_EQ(client.Open(), 1);
        std::vector<std::string> expected = {Helo()};
        // With no address left, the client stops after HELO and sends no MAIL FROM; the error
        // quotes the list as given.
        if (c.rcpts.empty()) {
            EXPECT_EQ(client.SendEnvelope("me@x", c.list), 0) << c.list;
            EXPECT_EQ(client.LastError().Str(), "Cannot send the mail: the recipient list \"" + std::string(c.list) +
                                                    "\" holds no address.");
        } else {
            EXPECT_EQ(client.SendEnvelope("me@x", c.list), 1) << c.list;
            expected.push_back("MAIL FROM: <me@x>\r\n");
            expected.insert(expected.end(), c.rcpts.begin(), c.rcpts.end());
            expected.push_back("DATA\r\n");
        }
        ASSERT_TRUE(server.WaitForCommands(expected.size()));
        EXPECT_EQ(server.Commands(), expected) << c.list;
    }
}

TEST(SmtpClient, AcceptsOnlyTheExactReplyCodeAndSaysWhatWasRefused)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* recipients;
        // An entry may hold several acceptable texts split by '|'.
        std::string error;   // PEER stands for 127.0.0.1:port
    } cases[] = {
        {"251 to RCPT (forwarding) fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "251 forwarded\r\n"}, "a@x",
         "Cannot send mail to <a@x> through PEER: 251 forwarded"},
        {"a refused second recipient fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n",
                                              "550-5.1.1 no such user\r\n550 5.1.1 try later\r\n"}, "a@x;b@x",
         "Cannot send mail to <b@x> through PEER: 550-5.1.1 no such user 550 5.1.1 try later"},
        {"a refused sender fails", {"220 ready\r\n", "250 hello\r\n", "553 no\x01\r\n"}, "a@x",
         "Cannot send mail from <me@x> through PEER: 553 no?"},
        {"DATA without 354 fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n"}, "a@x",
         "Cannot start the mail text on PEER: 250 ok"},
        {"a server that closes fails", {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n"}, "a@x",
         // The closed connection shows on the read, or as a reset of the command sent into it.
         "Cannot send mail to <a@x> through PEER: the server closed the connection.|"
         "Cannot send mail to <a@x> through PEER: connection reset by the server."},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.Queue(c.steps);
        CSmtpClient client("127.0.0.1", WORD(server.Port()));
        ASSERT_EQ(client.Open(), 1) << c.name;
        EXPECT_EQ(client.SendEnvelope("me@x", c.recipients), 0) << c.name;
        // A '|' is appended to both texts, so only a whole alternative matches: with errors "A|B|"
        // an error "A" is found as "A|", and a mere prefix of an alternative is not.
        std::string errors = c.error + "|";
        for (size_t at; (at = errors.find("PEER")) != std::string::npos;)
            errors.replace(at, 4, "127.0.0.1:" + server.PortText());
        const std::string error = client.LastError().Str();
        // The cases show a multi-line reply joined into one line by spaces, a control byte shown
        // as '?', and 251 refused because it is not exactly 250.
        EXPECT_NE(errors.find(error + "|"), std::string::npos) << c.name << ": " << error;
        client.Quit();
        // The error from the envelope must survive the QUIT that follows it.
        EXPECT_EQ(client.LastError().Str(), error) << c.name;   // QUIT does not hide the cause
    }

    ScriptedServer refusing;
    refusing.Queue({"554 no service\r\n"});
    CSmtpClient client("127.0.0.1", WORD(refusing.Port()));
    // A 554 greeting fails Open itself, before any command is sent.
    EXPECT_EQ(client.Open(), 0);
    EXPECT_EQ(client.LastError().Str(), "Cannot open a mail session with 127.0.0.1:" + refusing.PortText() + ": 554 no service");
}

TEST(SmtpClient, AClosedPortAndAServerThatNeverAnswersAreNamed)
{
    // Nothing listens on this port, so the connect is refused.
    const int closed = FreePort();
    CSmtpClient refused("127.0.0.1", WORD(closed));
    EXPECT_EQ(refused.Open(), 0);
    EXPECT_EQ(refused.LastError().Str(), "Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": connection refused.");

    ScriptedServer silent;
    silent.Queue({"220 ready\r\n"}, ScriptedServer::End::Hold);   // HELO is never answered
    CSmtpClient client("127.0.0.1", WORD(silent.Port()));
    // Hold keeps the connection open after the greeting without answering, so only this 300 ms
    // limit ends the wait for the HELO reply.
    client.SetIdleTimeout(300);
    EXPECT_EQ(client.Open(), 0);
    EXPECT_EQ(client.LastError().Str(), "Cannot open a mail session with 127.0.0.1:" + silent.PortText() +
                                            ": no answer within 300 ms.");
}

TEST(SmtpClient, ReadsMultiLineAndOverlongRepliesWhole)
{
    ScriptedServer server;
    // A three-line greeting, a multi-line HELO reply and a 400-character line must each be read as
    // one reply; the fifth step answers DATA with 354.
    server.Queue({"220-smtp.test first greeting line\r\n220-second line\r\n220 last line\r\n",
                  "250-smtp.test\r\n250-SIZE 33554432\r\n250 HELP\r\n",
                  "250 " + std::string(400, 'k') + "\r\n",
                  "250 rcpt ok\r\n", "354 go\r\n"});
    CSmtpClient client("127.0.0.1", WORD(server.Port()));
    ASSERT_EQ(client.Open(), 1);
    EXPECT_EQ(client.SendEnvelope("me@x", "a@x"), 1);
}

TEST(SmtpClient, ARealServerStoresEveryLineAsGiven)
{
    RealServers& servers = RealServers::Get();
    // The real server is shared with the other tests, so this test's mail is the one at index
    // `before`.
    const size_t before = servers.AcceptedMails().size();
    CSmtpClient client("127.0.0.1", WORD(servers.SmtpPort()));

    // A line of a single dot, lines that begin with dots, bare LF and bare CR line ends, 8-bit
    // text and an 8-bit subject: the server stores the text line for line.
    const CString subject = "Galaxy \xCF\xF0\xE8\xEA\xE0\xE7\xFB turn 5";
    const CString text = "move A1 B2\n.\n.starts with a dot\r\n..two dots\rbare CR\r\n\xE1\xE2 8-bit\nend of orders";
    ASSERT_EQ(client.Open(), 1);
    ASSERT_EQ(client.SendEnvelope("north@galaxy.test", "orders@galaxy.test"), 1);
    ASSERT_EQ(client.SendData(subject, text), 1);
    EXPECT_EQ(client.Quit(), 1);

    ASSERT_EQ(client.Open(), 1);
    // The second session is refused at RCPT with the server's 550 reply, and nothing from it is
    // stored, hence exactly one new mail.
    EXPECT_EQ(client.SendEnvelope("north@galaxy.test", "orders@galaxy.test reject-me@galaxy.test"), 0);
    EXPECT_EQ(client.LastError().Str(), "Cannot send mail to <reject-me@galaxy.test> through 127.0.0.1:" +
                                            std::to_string(servers.SmtpPort()) +
                                            ": 550 5.1.1 <reject-me@galaxy.test>: Recipient address rejected");

    const std::vector<std::string> mails = servers.AcceptedMails();
    ASSERT_EQ(mails.size(), before + 1);
    // Bare LF and bare CR become CRLF, and the dotted lines come back as written. The 8-bit
    // subject becomes an encoded word on a folded line after "Galaxy".
    EXPECT_EQ(Normalised(mails[before], "galaxy.test"),
              "Subject: Galaxy\r\n =?windows-1251?B?z/Do6uDn+w==?= turn 5\r\n" + Header + Added("north@galaxy.test") +
                  "move A1 B2\r\n.\r\n.starts with a dot\r\n..two dots\r\nbare CR\r\n\xE1\xE2 8-bit\r\n"
                  "end of orders\r\n\r\n");
    // The greeting names the host the way servers that refuse bare names accept.
    const std::vector<std::string> envelopes = servers.AcceptedEnvelopes();
    ASSERT_EQ(envelopes.size(), before + 1);
    // The greeting name is checked in the envelope JSON the server recorded.
    EXPECT_NE(envelopes[before].find("\"helo\": \"" +
                                     CSmtpClient::GreetingName(CSocketStream::GetLocalHostName(), "[127.0.0.1]").Str() +
                                     "\""),
              std::string::npos)
        << envelopes[before];
}

TEST(OutgoingMail, TheTextGoesOutWithCrLfLineEndsAndDotStuffed)
{
    // LF, CR and CRLF each become CRLF ("\n\r" counts as two line ends); a dot is doubled only at
    // a line start, so "z." stays. No line end is added at the end, and empty text stays empty.
    const std::pair<CString, const char*> cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\rb\r\nc\n\rd", "a\r\nb\r\nc\r\n\r\nd"},
        {".\n.x\n..y\nz.\n", "..\r\n..x\r\n...y\r\nz.\r\n"},
        {".", ".."},
        {"\r\r\n.", "\r\n\r\n.."},
        {"", ""},
    };
    for (const auto& [text, sent] : cases)
        EXPECT_STREQ(OutgoingMail::Text(text), sent) << text.GetString();
}

TEST(OutgoingMail, An8BitSubjectBecomesEncodedWordsAndAnAsciiOneStaysAsItIs)
{
    const std::string word = "\xCF\xF0\xE8\xEA\xE0\xE7\xFB";   // seven letters of windows-1251
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += (i > 0 ? " " : "") + word;
    const std::pair<std::string, std::string> cases[] = {
        {"Galaxy orders turn 5", "Subject: Galaxy orders turn 5\r\n"},
        {"", "Subject: \r\n"},
        {"two\r\nlines", "Subject: two  lines\r\n"},
        {word + " \xED\xE0 \xF5\xEE\xE4 5", "Subject: =?windows-1251?B?z/Do6uDn+yDt4CD17uQ=?= 5\r\n"},
        // 63 bytes: two encoded words of at most 75 characters, the second on a folded line.
        {"Galaxy " + eight + " turn 5",
         "Subject: Galaxy\r\n =?windows-1251?B?z/Do6uDn+yDP8Ojq4Of7IM/w6Org5/sgz/Do6uDn+yDP8Ojq4Of7IM/w?=\r\n"
         " =?windows-1251?B?6Org5/sgz/Do6uDn+yDP8Ojq4Of7?= turn 5\r\n"},
    };
    for (const auto& [subject, line] : cases)
        EXPECT_EQ(OutgoingMail::SubjectLine(CString(subject)).Str(), line) << subject;
}

TEST(OutgoingMail, DateIdAndDomainHaveTheirStandardForms)
{
    using namespace std::chrono;
    // The epoch (a Thursday) and a leap day test the weekday and date fields, both in UTC.
    EXPECT_STREQ(OutgoingMail::Date(system_clock::time_point()), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_STREQ(OutgoingMail::Date(sys_days(year(2024) / 2 / 29) + hours(23) + minutes(5) + seconds(9)),
                 "Thu, 29 Feb 2024 23:05:09 +0000");
    const CString first = OutgoingMail::MessageId("galaxy.test");
    // Two ids for the same domain must differ.
    EXPECT_NE(first, OutgoingMail::MessageId("galaxy.test"));
    EXPECT_TRUE(std::regex_match(first.Str(), std::regex("<[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]+@galaxy\\.test>")));
    const std::pair<const char*, const char*> domains[] = {
        {"north@galaxy.test", "galaxy.test"}, {"<a@b.c>", "b.c"}, {"no-at", ""}, {"a@", ""}, {"a@b c", ""}, {"a@.x", ""}};
    for (const auto& [address, domain] : domains)
        EXPECT_STREQ(OutgoingMail::DomainOf(address), domain) << address;
}
