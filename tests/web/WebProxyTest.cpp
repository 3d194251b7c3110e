// The proxy session and header lines of the web transport, and the Base64 encoder.
#include <gtest/gtest.h>

#include <memory>

#include "platform/CHttpConnection.h"
#include "platform/CHttpFile.h"
#include "plugin/connectivity/Base64Encode.h"
#include "plugin/connectivity/WebProxy.h"
#include "tests/web/WebPeers.h"

TEST(Base64Encode, EncodesEveryByteByItsUnsignedValue)
{
    const std::pair<CString, const char*> cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {":", "Og=="},
        {"player:secret", "cGxheWVyOnNlY3JldA=="},
        {CString("\xFF\xFE\xFD", 3), "//79"},
        {CString("\x00\xE0", 2), "AOA="},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_STREQ(Base64Encode(input), expected) << input.GetString();
    // No line breaks, however long.
    std::string long76;
    for (int i = 0; i < 19; ++i)
        long76 += "eHh4";
    EXPECT_EQ(Base64Encode(CString(std::string(57, 'x'))).Str(), long76);
}

TEST(ProxyRequestHeaders, SixLinesOrSevenWithTheCredentials)
{
    ConnectionSettings settings;
    settings.Param = ParamUseProxy;
    settings.P3 = "player";
    settings.P4 = "secret";
    const CString six = "Proxy-Connection: Keep-Alive\r\nUser-Agent: SK\r\nPragma: no-cache\r\n"
                        "Host: game.example:8080\r\nAccept: */*\r\nAccept-Charset: *,cp-1251,koi8-r";
    EXPECT_STREQ(WebProxy::ProxyRequestHeaders(settings, "game.example", 8080), six);

    settings.Param = ParamUseProxy | ParamProxyAuth;
    EXPECT_STREQ(WebProxy::ProxyRequestHeaders(settings, "game.example", 8080),
                 six + "\r\nProxy-authorization: Basic cGxheWVyOnNlY3JldA==");
    settings.P3.Empty();
    settings.P4.Empty();
    EXPECT_STREQ(WebProxy::ProxyRequestHeaders(settings, "game.example", 8080),
                 six + "\r\nProxy-authorization: Basic Og==");
}

TEST(CreateInternetSession, ThroughTheNamedProxyOnlyWhenItIsSwitchedOn)
{
    ConnectionSettings settings;
    settings.P1 = "proxy.example";
    settings.P2 = "3128";
    std::unique_ptr<CInternetSession> system(WebProxy::CreateInternetSession(settings));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetAccessType(), INTERNET_OPEN_TYPE_PRECONFIG);
    EXPECT_STREQ(system->GetProxyName(), "");
    EXPECT_EQ(system->GetContext(), 1u);

    settings.Param = ParamUseProxy;
    std::unique_ptr<CInternetSession> proxied(WebProxy::CreateInternetSession(settings));
    ASSERT_NE(proxied, nullptr);
    EXPECT_EQ(proxied->GetAccessType(), INTERNET_OPEN_TYPE_PROXY);
    EXPECT_STREQ(proxied->GetProxyName(), "proxy.example:3128");
    DWORD timeout = 0;
    EXPECT_TRUE(proxied->QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, timeout));
    EXPECT_EQ(timeout, WebProxy::ReceiveTimeoutMs.load());
}

TEST(CreateInternetSession, ItsSessionAndHeadersPassTheRealProxy)
{
    WebPeers& peers = WebPeers::Get();
    peers.Page("proxy-session", "passed\n");
    ConnectionSettings settings;
    settings.Param = ParamUseProxy | ParamProxyAuth;
    settings.P1 = "127.0.0.1";
    settings.P2.Format("%d", peers.ProxyPort());
    settings.P3 = WebPeers::ProxyUser;
    settings.P4 = WebPeers::ProxyPassword;
    std::unique_ptr<CInternetSession> session(WebProxy::CreateInternetSession(settings));
    std::unique_ptr<CHttpConnection> connection(session->GetHttpConnection("127.0.0.1", INTERNET_PORT(peers.WebPort())));
    std::unique_ptr<CHttpFile> file(connection->OpenRequest("GET", "/proxy-session"));
    const CString headers = WebProxy::ProxyRequestHeaders(settings, "127.0.0.1", WORD(peers.WebPort()));
    file->SendRequest(headers, DWORD(headers.GetLength()));
    DWORD status = 0;
    EXPECT_TRUE(file->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 200u);
    CString line;
    ASSERT_TRUE(file->ReadString(line));
    EXPECT_STREQ(line, "passed");
}
