// The layer's HTTP client classes against the tests' own web server and a real tinyproxy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/AfxParseURL.h"
#include "platform/CHttpConnection.h"
#include "platform/CHttpFile.h"
#include "platform/CInternetException.h"
#include "platform/CInternetSession.h"
#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "tests/support/FreePort.h"
#include "tests/web/WebPeers.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Answer {
    DWORD status = 0;
    std::vector<std::string> lines;
};

struct Exchange {
    const char* verb = "GET";
    std::string object = "/";
    std::string headers = {};
    std::string body = {};
    DWORD flags = INTERNET_FLAG_EXISTING_CONNECT;
    int port = 0;   // the web server's when 0
};

Answer Perform(CInternetSession& session, const Exchange& exchange)
{
    const int port = exchange.port != 0 ? exchange.port : WebPeers::Get().WebPort();
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection("127.0.0.1", INTERNET_PORT(port)));
    std::unique_ptr<CHttpFile> file(
        connection->OpenRequest(exchange.verb, exchange.object.c_str(), nullptr, 1, nullptr, nullptr, exchange.flags));
    file->SendRequest(exchange.headers.empty() ? nullptr : exchange.headers.c_str(),
                      static_cast<DWORD>(exchange.headers.size()),
                      exchange.body.empty() ? nullptr : const_cast<char*>(exchange.body.data()),
                      static_cast<DWORD>(exchange.body.size()));
    Answer answer;
    EXPECT_TRUE(file->QueryInfoStatusCode(answer.status));
    CString line;
    while (file->ReadString(line))
        answer.lines.push_back(line.Str());
    return answer;
}

// The error number of the exception an exchange throws; 0 when none is thrown.
DWORD FailureOf(CInternetSession& session, const Exchange& exchange, std::string* message = nullptr)
{
    try {
        Perform(session, exchange);
    } catch (const CInternetException& e) {
        if (message != nullptr)
            *message = e.ErrorMessage().Str();
        return e.m_dwError;
    }
    return 0;
}

std::string ProxyName() { return "127.0.0.1:" + std::to_string(WebPeers::Get().ProxyPort()); }

// The header lines the web transport sends through the proxy, with these credentials.
std::string ProxyHeaders(const std::string& host, const char* base64Credentials)
{
    std::string text = "Proxy-Connection: Keep-Alive\r\nUser-Agent: SK\r\nPragma: no-cache\r\nHost: " + host +
                       "\r\nAccept: */*\r\nAccept-Charset: *,cp-1251,koi8-r";
    if (base64Credentials != nullptr)
        text += std::string("\r\nProxy-authorization: Basic ") + base64Credentials;
    return text;
}

const char* const GoodCredentials = "cGxheWVyOnNlY3JldA==";   // player:secret
const char* const WrongCredentials = "cGxheWVyOndyb25n";      // player:wrong

class HttpClient : public ::testing::Test {
protected:
    WebPeers& peers = WebPeers::Get();
    CInternetSession direct{"client-test", 1, INTERNET_OPEN_TYPE_DIRECT};
};

} // namespace

TEST(AfxParseUrl, SplitsAddressesAndRefusesWhatIsNoAddress)
{
    struct Case {
        const char* url;
        BOOL ok;
        DWORD service;
        const char* server;
        const char* object;
        INTERNET_PORT port;
    };
    const Case cases[] = {
        {"http://game.example/list.cgi?gamename=G&date=1", TRUE, AFX_INET_SERVICE_HTTP, "game.example",
         "/list.cgi?gamename=G&date=1", 80},
        {"HTTPS://game.example:8443", TRUE, AFX_INET_SERVICE_HTTPS, "game.example", "/", 8443},
        {"http://user:pw@127.0.0.1:18080?x=1", TRUE, AFX_INET_SERVICE_HTTP, "127.0.0.1", "/?x=1", 18080},
        {"http://[::1]:81/a#frag", TRUE, AFX_INET_SERVICE_HTTP, "::1", "/a#frag", 81},
        {"ftp://files.example/orders", TRUE, AFX_INET_SERVICE_FTP, "files.example", "/orders", 21},
        {"  game.example/list  ", TRUE, AFX_INET_SERVICE_HTTP, "game.example", "/list", 80},
        {"http://host:/x", TRUE, AFX_INET_SERVICE_HTTP, "host", "/x", 80},
        {"", FALSE, 0, "", "", 0},
        {"mailto://x@y", FALSE, 0, "", "", 0},
        {"http:///path", FALSE, AFX_INET_SERVICE_HTTP, "", "", 0},
        {"http://host:0/", FALSE, AFX_INET_SERVICE_HTTP, "", "", 0},
        {"http://host:65536/", FALSE, AFX_INET_SERVICE_HTTP, "", "", 0},
        {"http://host:8o/", FALSE, AFX_INET_SERVICE_HTTP, "", "", 0},
        {"http://ho st/", FALSE, AFX_INET_SERVICE_HTTP, "", "", 0},
    };
    for (const Case& c : cases) {
        DWORD service = 99;
        CString server("unchanged"), object("unchanged");
        INTERNET_PORT port = 7;
        EXPECT_EQ(AfxParseURL(c.url, service, server, object, port), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(service, c.service) << c.url;
            EXPECT_STREQ(server, c.server) << c.url;
            EXPECT_STREQ(object, c.object) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        } else {
            EXPECT_STREQ(server, "unchanged") << c.url;
            EXPECT_EQ(port, 7) << c.url;
        }
    }
}

TEST_F(HttpClient, ReadsTheBodyLineByLineWhateverTheLineEnds)
{
    peers.Page("lines", std::string("one\r\ntwo\nthree\r\n\r\nzero\0byte\nlast", 32));
    const Answer answer = Perform(direct, {.object = "/lines?x=1"});
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.lines,
              (std::vector<std::string>{"one", "two", "three", "", std::string("zero\0byte", 9), "last"}));
}

TEST_F(HttpClient, SendsTheGivenHeaderLinesAsTheyStand)
{
    peers.Page("headers", "x\n");
    const size_t mark = peers.Mark();
    Perform(direct, {.object = "/headers", .headers = ProxyHeaders("game.example:8080", nullptr)});
    Perform(direct, {.object = "/headers"});
    const auto requests = peers.RequestsSince(mark);
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& given = requests[0];
    EXPECT_EQ(given.method, "GET");
    EXPECT_EQ(given.Header("Host"), "game.example:8080");
    EXPECT_EQ(given.Header("User-Agent"), "SK");
    EXPECT_EQ(given.Header("Pragma"), "no-cache");
    EXPECT_EQ(given.Header("Accept-Charset"), "*,cp-1251,koi8-r");
    EXPECT_EQ(given.Header("Proxy-Connection"), "Keep-Alive");
    EXPECT_FALSE(given.HasHeader("Content-Type"));
    // Without lines of its own a request names the session's agent and the real server.
    EXPECT_EQ(requests[1].Header("User-Agent"), "client-test");
    EXPECT_EQ(requests[1].Header("Host"), "127.0.0.1:" + std::to_string(peers.WebPort()));
}

TEST_F(HttpClient, PostsTheBodyWithNothingAddedToIt)
{
    const std::string form = "order=a+b%26c%0D%0A" + std::string(100000, 'x');
    const size_t mark = peers.Mark();
    const Answer accepted = Perform(direct, {.verb = "POST",
                                         .object = "/orders",
                                         .headers = "Content-Type: application/x-www-form-urlencoded",
                                         .body = form});
    const Answer refused = Perform(direct, {.verb = "POST", .object = "/orders", .body = "nothing=1"});
    EXPECT_EQ(accepted.status, 200u);
    EXPECT_EQ(accepted.lines, (std::vector<std::string>{
                                  "<html><head><title>result</title></head><body><h1>ok</h1></body></html>"}));
    EXPECT_EQ(refused.status, 400u);
    const auto requests = peers.RequestsSince(mark);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, form);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
    EXPECT_FALSE(requests[1].HasHeader("Content-Type"));
    EXPECT_EQ(requests[1].body, "nothing=1");
}

TEST_F(HttpClient, AnswersOfEveryStatusCanBeRead)
{
    peers.Page("missing", "<h1>gone</h1>\n", R"({"status": 404})");
    peers.Page("moved", "", R"({"location": "/moved-target"})");
    peers.Page("moved-target", "arrived\n");
    const Answer missing = Perform(direct, {.object = "/missing"});
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.lines, (std::vector<std::string>{"<h1>gone</h1>"}));
    const Answer followed = Perform(direct, {.object = "/moved"});
    EXPECT_EQ(followed.status, 200u);
    EXPECT_EQ(followed.lines, (std::vector<std::string>{"arrived"}));
    const Answer kept = Perform(direct, {.object = "/moved", .flags = INTERNET_FLAG_NO_AUTO_REDIRECT});
    EXPECT_EQ(kept.status, 302u);
}

TEST_F(HttpClient, BytesThatCannotStandInARequestLineAreEscaped)
{
    peers.Page("escaped", "x\n");
    const size_t mark = peers.Mark();
    Perform(direct, {.object = "/escaped?racename=Dark Elves&password=a#b\xE9\t"});
    const auto requests = peers.RequestsSince(mark);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/escaped?racename=Dark%20Elves&password=a%23b%E9%09");
}

TEST_F(HttpClient, TheNamedProxyForwardsRequestsThatCarryItsCredentials)
{
    CInternetSession viaProxy(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, ProxyName().c_str());
    peers.Page("proxied", "through\n");
    const std::string host = "127.0.0.1:" + std::to_string(peers.WebPort());
    const size_t mark = peers.Mark();
    const Answer answer = Perform(viaProxy, {.object = "/proxied", .headers = ProxyHeaders(host, GoodCredentials)});
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.lines, (std::vector<std::string>{"through"}));
    const auto requests = peers.RequestsSince(mark);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].Header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));   // spent at the proxy

    // Refusals are answers, not hangs: none without credentials, 401 for wrong ones (tinyproxy).
    const Answer without = Perform(viaProxy, {.object = "/proxied", .headers = ProxyHeaders(host, nullptr)});
    const Answer wrong = Perform(viaProxy, {.object = "/proxied", .headers = ProxyHeaders(host, WrongCredentials)});
    EXPECT_EQ(without.status, 407u);
    EXPECT_EQ(wrong.status, 401u);
    EXPECT_EQ(peers.RequestsSince(mark).size(), 1u);
}

TEST_F(HttpClient, PreconfiguredSessionsFollowTheProxyVariablesDirectOnesDoNot)
{
    peers.Page("configured", "x\n");
    setenv("http_proxy",
           ("http://player:secret@127.0.0.1:" + std::to_string(peers.ProxyPort())).c_str(), 1);
    CInternetSession preconfigured;
    const size_t mark = peers.Mark();
    const Answer viaProxy = Perform(preconfigured, {.object = "/configured"});
    const Answer notViaProxy = Perform(direct, {.object = "/configured"});
    unsetenv("http_proxy");
    EXPECT_EQ(viaProxy.status, 200u);
    EXPECT_EQ(notViaProxy.status, 200u);
    const auto requests = peers.RequestsSince(mark);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].HasHeader("Via"));
    EXPECT_FALSE(requests[1].HasHeader("Via"));
}

TEST_F(HttpClient, FailuresBecomeInternetExceptionsWithTheirNumbers)
{
    const int closed = FreePort();
    std::string message;
    EXPECT_EQ(FailureOf(direct, {.port = closed}, &message), DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_EQ(message, "A connection with the server could not be established.");

    CInternetSession deadProxy(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, ("127.0.0.1:" + std::to_string(closed)).c_str());
    EXPECT_EQ(FailureOf(deadProxy, {}, &message), DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_EQ(message, "A connection with the proxy server could not be established.");

    CInternetSession badProxy(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, "127.0.0.1:proxy");
    EXPECT_EQ(FailureOf(badProxy, {}), DWORD(ERROR_INTERNET_INVALID_URL));

    // An HTTPS request really speaks TLS, which this plain server does not.
    peers.Page("plain", "x\n");
    EXPECT_EQ(FailureOf(direct, {.object = "/plain", .flags = INTERNET_FLAG_SECURE}),
              DWORD(ERROR_INTERNET_SECURITY_CHANNEL_ERROR));

    EXPECT_THROW(direct.GetHttpConnection(""), CInternetException);
    CInternetSession closedSession;
    closedSession.Close();
    try {
        closedSession.GetHttpConnection("127.0.0.1", 80);
        ADD_FAILURE() << "a closed session made a connection";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, DWORD(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
    }
    std::unique_ptr<CHttpConnection> connection(direct.GetHttpConnection("127.0.0.1", 80));
    std::unique_ptr<CHttpFile> unsent(connection->OpenRequest("GET", "/"));
    CString line;
    try {
        unsent->ReadString(line);
        ADD_FAILURE() << "read before sending";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, DWORD(ERROR_INTERNET_INVALID_OPERATION));
    }
}

TEST_F(HttpClient, ABrokenOffAnswerFailsAfterTheLinesThatArrived)
{
    peers.Page("short", "first\nsecond\n", R"({"short_by": 100})");
    std::unique_ptr<CHttpConnection> connection(direct.GetHttpConnection("127.0.0.1", INTERNET_PORT(peers.WebPort())));
    std::unique_ptr<CHttpFile> file(connection->OpenRequest("GET", "/short"));
    file->SendRequest();
    CString line;
    ASSERT_TRUE(file->ReadString(line));
    EXPECT_STREQ(line, "first");
    ASSERT_TRUE(file->ReadString(line));
    EXPECT_STREQ(line, "second");
    try {
        file->ReadString(line);
        ADD_FAILURE() << "a short answer was read as complete";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
    }
}

TEST_F(HttpClient, SilenceLongerThanTheReceiveTimeoutFails)
{
    peers.Page("silent", "late\n", R"({"delay": 5})");
    peers.Page("stalling", "early\nlate\n", R"({"stall_after": 6, "stall": 5})");
    direct.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
    const auto start = Clock::now();
    EXPECT_EQ(FailureOf(direct, {.object = "/silent"}), DWORD(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

    std::unique_ptr<CHttpConnection> connection(direct.GetHttpConnection("127.0.0.1", INTERNET_PORT(peers.WebPort())));
    std::unique_ptr<CHttpFile> file(connection->OpenRequest("GET", "/stalling"));
    file->SendRequest();
    CString line;
    ASSERT_TRUE(file->ReadString(line));
    EXPECT_STREQ(line, "early");
    const auto stalled = Clock::now();
    EXPECT_THROW(file->ReadString(line), CInternetException);
    EXPECT_LT(Clock::now() - stalled, std::chrono::seconds(3));
}

namespace {

struct CancelledExchange {
    std::string object;
    std::atomic<bool> sent{false};
};

DWORD ExchangeUntilCancelled(LPVOID argument)
{
    auto* exchange = static_cast<CancelledExchange*>(argument);
    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT);
    std::unique_ptr<CHttpConnection> connection(
        session.GetHttpConnection("127.0.0.1", INTERNET_PORT(WebPeers::Get().WebPort())));
    std::unique_ptr<CHttpFile> file(connection->OpenRequest("GET", exchange->object.c_str()));
    exchange->sent = true;
    file->SendRequest();
    CString line;
    while (file->ReadString(line)) {
    }
    return 5;
}

} // namespace

TEST_F(HttpClient, ACancelledThreadLeavesItsTransferPromptly)
{
    peers.Page("waiting", "never\n", R"({"delay": 20})");
    peers.Page("dripping", "", R"({"repeat": {"line": "drop\n", "count": 1000}, "chunk": 5, "chunk_delay": 0.2})");
    for (const char* object : {"/waiting", "/dripping"}) {
        CancelledExchange exchange;
        exchange.object = object;
        const size_t mark = peers.Mark();
        HANDLE thread = CreateThread(nullptr, 0, &ExchangeUntilCancelled, &exchange, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        for (int i = 0; i < 200 && peers.RequestsSince(mark).empty(); ++i)
            Sleep(25);
        ASSERT_EQ(peers.RequestsSince(mark).size(), 1u) << object;
        Sleep(300);   // well inside the exchange
        const auto start = Clock::now();
        StopThread(thread, 0, 77);
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0) << object;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << object;
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 77u) << object;
        CloseHandle(thread);
    }
}

TEST_F(HttpClient, WhatAnAnswerHoldsStaysBoundedWhateverTheServerSends)
{
    const size_t bound = CHttpFile::MaxLineLength + 256 * 1024;
    // One line of 3 MiB, then 8 MB of short lines.
    peers.Page("huge", "", R"({"repeat": {"line": "x", "count": 3145738, "tail": "\nend\n"}})");
    peers.Page("long", "", R"({"repeat": {"line": "0123456789abcdef0123456789abcdef\n", "count": 250000}})");

    std::unique_ptr<CHttpConnection> connection(direct.GetHttpConnection("127.0.0.1", INTERNET_PORT(peers.WebPort())));
    std::unique_ptr<CHttpFile> huge(connection->OpenRequest("GET", "/huge"));
    huge->SendRequest();
    CString line;
    std::vector<int> lengths;
    while (huge->ReadString(line)) {
        EXPECT_LE(huge->HeldBytes(), bound);
        lengths.push_back(line.GetLength());
    }
    EXPECT_EQ(lengths, (std::vector<int>{1048576, 1048576, 1048576, 10, 3}));

    std::unique_ptr<CHttpFile> many(connection->OpenRequest("GET", "/long"));
    many->SendRequest();
    size_t lines = 0;
    size_t mostHeld = 0;
    while (many->ReadString(line)) {
        ++lines;
        mostHeld = std::max(mostHeld, many->HeldBytes());
    }
    EXPECT_EQ(lines, 250000u);
    EXPECT_LE(mostHeld, bound);
}
