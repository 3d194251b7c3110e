// The web send thread: the form data, the answer's heading, and posting orders end to end
// through the plug-in's exports, the real proxy and the tests' own game web interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "plugin/Exports.h"
#include "plugin/web/AnswerHeading.h"
#include "plugin/web/OrderForm.h"
#include "tests/support/FreePort.h"
#include "tests/web/WebGame.h"
#include "tests/web/WebPeers.h"

namespace {

using Clock = std::chrono::steady_clock;


} // namespace

// Space becomes '+', while CR, LF, NUL, tab, '&', '+', '%', '/', '.', ',', '!' and '"' become
// uppercase %XX. Digits, letters and everything from ':' to DEL pass through unchanged. An empty
// text still gives the bare "order=".
TEST(OrderForm, EscapesEveryByteOutsideTheSafeRangeAfterTheDosConversion)
{
    // Each pair holds a text and its expected form data. The NUL case is built with an explicit
    // length of 2, because a plain literal would end the text at the NUL.
    const std::pair<CString, const char*> cases[] = {
        {"a b&c", "order=a+b%26c"},
        {"x\r\ny", "order=x%0D%0Ay"},
        {"+%/.,!\"", "order=%2B%25%2F%2E%2C%21%22"},
        {"09:;<=>?@AZ[\\]^_`az{|}~\x7F", "order=09:;<=>?@AZ[\\]^_`az{|}~\x7F"},
        {CString("\0\t", 2), "order=%00%09"},
        // Windows-1251 letters become their DOS (866) codes: A, t, a, k, a, yo.
        {"\xC0\xF2\xE0\xEA\xE0\xB8", "order=%80%E2%A0%AA%A0%F1"},
        {"", "order="},
    };
    // The failing text is streamed after the check, so a mismatch names its case.
    for (const auto& [text, form] : cases)
        EXPECT_STREQ(OrderForm::Data(text), form) << text.GetString();
}

// Letter case is ignored, and a heading cut across lines is still found. A stray closing tag
// before the heading does not count. Spaces around ok, a different first heading, a longer word,
// no heading at all or an overlong heading each refuse.
TEST(AnswerHeading, OnlyAFirstHeadingOfOkInAnyCaseAccepts)
{
    struct Case {
        std::vector<const char*> lines;
        bool ok;
    };
    // The heading's text runs to 100000 characters before its closing tag arrives on the next
    // line, and the expected answer is a refusal.
    const std::string longHeading = "<h1>" + std::string(100000, 'x');
    const Case cases[] = {
        {{"<html><body>", "<h1>ok</h1>", "</body></html>"}, true},
        {{"<H1>OK</H1>"}, true},
        {{"<h", "1>o", "k</", "h1>"}, true},
        {{"</h1><h1>ok</h1>"}, true},
        {{"<h1> ok </h1>"}, false},
        {{"<h1>Result</h1>", "<h1>ok</h1>"}, false},
        {{"<h1>okay</h1>"}, false},
        {{"no heading at all"}, false},
        {{longHeading.c_str(), "</h1>"}, false},
    };
    for (const Case& c : cases) {
        // A fresh AnswerHeading for each case, so nothing seen in one case's lines carries over to
        // the next.
        AnswerHeading heading;
        for (const char* line : c.lines)
            heading.Add(line);
        // Only the first line is streamed to name the case; every case has at least one line.
        EXPECT_EQ(heading.IsOk(), c.ok) << c.lines.front();
    }
}

// With the proxy in use and authorised, one order is posted. The host sees the state lines, the
// sent notice and the success status. The web interface records exactly one POST carrying the
// proxy's Via header and the expected form body.
TEST(WebOrderPost, DeliversThroughTheProxyWithItsCredentials)
{
    WebPeers& peers = WebPeers::Get();
    WebGame plugin({.use = true, .authorise = true});
    // The query string in BackURL is kept as the POST target.
    plugin.Restore("Galaxy", {{"BackURL", peers.BaseUrl() + "/orders?game=Galaxy"}});
    // Cleared after Restore, so Lines holds only what the Send produces.
    plugin.host.Clear();
    // RequestsSince leaves out requests recorded before this mark, so traffic from earlier tests
    // does not count.
    const size_t mark = peers.Mark();
    // In the expected body the space becomes '+', CR LF becomes %0D%0A, and the Windows-1251
    // letters become their DOS codes, escaped. The '&', '+' and '%' become %26, %2B and %25.
    plugin.Send("Galaxy", "M1", "5", "Move A1 B2\r\n\xC0\xF2\xE0\xEA\xE0 & +50%");
    // The post runs on the send thread, so the host window is pumped until the final status
    // arrives before anything is compared.
    ASSERT_TRUE(plugin.host.PumpUntilLine("status The message \"M1\" was sent successfully."));
    // The comparison is exact, so it also fixes the order of the lines and shows that no other
    // status was reported.
    EXPECT_EQ(plugin.host.Lines(), (std::vector<std::string>{"state 1", "state 3", "state 1",
                                                             "sent GameName=Galaxy;ID=M1;Turn=5",
                                                             "status The message \"M1\" was sent successfully."}));
    const auto requests = peers.RequestsSince(mark);
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/orders?game=Galaxy");
    EXPECT_EQ(post.body, "order=Move+A1+B2%0D%0A%80%E2%A0%AA%A0+%26+%2B50%25");
    EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.Header("User-Agent"), "SK");
    // Host names the web interface, not the proxy, even though the request went through tinyproxy.
    EXPECT_EQ(post.Header("Host"), "127.0.0.1:" + std::to_string(peers.WebPort()));
    EXPECT_NE(post.Header("Via").find("tinyproxy"), std::string::npos);
}

// An answer whose first heading is Error fails even though an ok heading follows it. An ok page
// sent with HTTP status 500 fails too. Neither case gets a sent notice, and both end in state 12.
TEST(WebOrderPost, RefusalsAreReportedAsFailedDeliveries)
{
    WebPeers& peers = WebPeers::Get();
    peers.Page("refusing", "<html><body><h1>Error</h1><h1>ok</h1></body></html>\n");
    // The third argument sets how the page is served, here with status 500.
    peers.Page("broken", "<html><body><h1>ok</h1></body></html>\n", R"({"status": 500})");
    struct Case {
        const char* what;
        std::string page;
    };
    const Case cases[] = {{"answer headed Error", "/refusing"}, {"ok page with status 500", "/broken"}};
    for (const Case& c : cases) {
        // The default Proxy does not use tinyproxy, so each refusal comes straight from the web
        // interface.
        WebGame plugin;
        plugin.Restore("G", {{"BackURL", peers.BaseUrl() + c.page}});
        plugin.host.Clear();
        plugin.Send("G", "M7", "1", "order text");
        EXPECT_TRUE(plugin.host.PumpUntilLine("status Error delivering message \"M7\".")) << c.what;
        EXPECT_EQ(plugin.host.Lines(), (std::vector<std::string>{"state 1", "state 3", "state 12",
                                                                 "status Error delivering message \"M7\"."}))
            << c.what;
    }
}

TEST(WebOrderPost, AProxyThatRefusesTheCredentialsFailsTheDelivery)
{
    WebPeers& peers = WebPeers::Get();
    // tinyproxy answers at once and closes without reading the form, so the refusal arrives
    // either as its answer page or as a reset connection: both are failed deliveries.
    const std::vector<std::string> refusals = {"status Error delivering message \"M7\".",
                                               "status The connection with the server was reset.",
                                               "status The connection with the server was terminated abnormally."};
    // The first case gives the wrong password. The second uses the proxy without authorising, so
    // no credentials reach it.
    const WebGame::Proxy cases[] = {{.use = true, .authorise = true, .password = "wrong"}, {.use = true}};
    for (const WebGame::Proxy& proxy : cases) {
        WebGame plugin(proxy);
        plugin.Restore("G", {{"BackURL", peers.BaseUrl() + "/orders"}});
        plugin.host.Clear();
        const size_t mark = peers.Mark();
        plugin.Send("G", "M7", "1", "order text");
        // After state 12, pumping 100 ms more collects any late status before the count.
        ASSERT_TRUE(plugin.host.PumpUntilLine("state 12")) << proxy.password;
        plugin.host.PumpFor(100);
        const std::vector<std::string> lines = plugin.host.Lines();
        // Exactly one refusal is reported, whichever of the three forms it took.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return std::find(refusals.begin(), refusals.end(), line) != refusals.end();
                                }),
                  1)
            << proxy.password;
        EXPECT_EQ(plugin.host.Count("sent GameName=G;ID=M7;Turn=1"), 0);
        EXPECT_EQ(peers.RequestsSince(mark).size(), 0u);   // nothing got past the proxy
    }
}

TEST(WebOrderPost, AddressesThatCannotBePostedToFailWithTheirOwnTexts)
{
    WebPeers& peers = WebPeers::Get();
    {
        WebGame plugin;
        // The ftp scheme is refused before any network use. There are no state lines, only the
        // Invalid out URL status, and no request reaches the server.
        plugin.Restore("G", {{"BackURL", "ftp://127.0.0.1:" + std::to_string(peers.WebPort()) + "/orders"}});
        plugin.host.Clear();
        const size_t mark = peers.Mark();
        plugin.Send("G", "M1", "1", "text");
        EXPECT_TRUE(plugin.host.PumpUntilLine("status Invalid out URL."));
        // Pumping on for 200 ms shows that nothing else follows the refusal.
        plugin.host.PumpFor(200);
        EXPECT_EQ(plugin.host.Lines(), (std::vector<std::string>{"status Invalid out URL."}));
        EXPECT_EQ(peers.RequestsSince(mark).size(), 0u);
    }
    {
        WebGame plugin;
        // A port from FreePort, where the expected status shows that no connection could be made.
        plugin.Restore("G", {{"BackURL", "http://127.0.0.1:" + std::to_string(FreePort()) + "/orders"}});
        plugin.host.Clear();
        plugin.Send("G", "M2", "1", "text");
        EXPECT_TRUE(plugin.host.PumpUntilLine("state 12"));
        // Here the status comes before state 12, while the refusals above report state 12 before
        // their status.
        EXPECT_EQ(plugin.host.Lines(),
                  (std::vector<std::string>{"state 1", "state 3",
                                            "status A connection with the server could not be established.",
                                            "state 12"}));
    }
}

// The first order hangs on a 30-second delay and is cancelled. The second order is then sent, and
// both are reported sent once each, well within 6 seconds of the cancel.
TEST(WebOrderPost, ACancelledPostEndsPromptlyAndIsSentAgainWithTheNextOrder)
{
    WebPeers& peers = WebPeers::Get();
    // The 30-second delay is far past the 6-second limit at the end. A success within that limit
    // shows the cancel cut the wait short rather than waiting it out.
    peers.Page("slow-orders", "<h1>ok</h1>\n", R"({"delay": 30})");
    WebGame plugin;
    plugin.Restore("G", {{"BackURL", peers.BaseUrl() + "/slow-orders"}});
    const size_t mark = peers.Mark();
    plugin.Send("G", "M1", "3", "first");
    // Waiting until the server holds the first request makes the cancel hit a post already under
    // way.
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return !peers.RequestsSince(mark).empty(); }));
    plugin.host.PumpFor(200);

    const auto cancelled = Clock::now();
    Cancel();
    // The worker serves a Send before a Cancel that it has not picked up yet: let it start.
    plugin.host.PumpFor(300);
    // Clearing the delay lets both the resent first order and the second order be answered at
    // once.
    peers.Behaviour("slow-orders", "{}");
    plugin.Send("G", "M2", "3", "second");
    ASSERT_TRUE(plugin.host.PumpUntilLine("status The message \"M2\" was sent successfully."));
    ASSERT_TRUE(plugin.host.PumpUntilLine("status The message \"M1\" was sent successfully."));
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(6));
    // One notice per message: the cancelled attempt reports no success of its own.
    EXPECT_EQ(plugin.host.Count("sent GameName=G;ID=M1;Turn=3"), 1);
    EXPECT_EQ(plugin.host.Count("sent GameName=G;ID=M2;Turn=3"), 1);
    std::vector<std::string> bodies;
    for (const RecordedRequest& request : peers.RequestsSince(mark))
        bodies.push_back(request.body);
    // Both jobs run at once after the restart, so they may arrive in either order.
    std::sort(bodies.begin(), bodies.end());
    // "order=first" appears twice: once for the cancelled attempt that reached the server, and
    // once for its resend.
    EXPECT_EQ(bodies, (std::vector<std::string>{"order=first", "order=first", "order=second"}));
}
