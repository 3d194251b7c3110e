// The web check thread end to end: the plug-in's exports with a test host window, the real
// tinyproxy with Basic authorisation, and the tests' own game web interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/Exports.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/web/WebReportCheck.h"
#include "tests/support/TempDir.h"
#include "tests/web/WebGame.h"
#include "tests/web/WebPeers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds one list-page row with three cells: the kind letter, the description and the address to
// fetch.
std::string Row(char kind, const std::string& description, const std::string& locator)
{
    return std::string("<tr><td>") + kind + "</td><td>" + description + "</td><td>" + locator + "</td></tr>";
}

// Names are sorted, so comparisons with expected vectors do not depend on directory order.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// True once `folder` holds `count` files and none of them is still being fetched.
bool Settled(const std::string& folder, size_t count, bool temporaryNamesStay = false)
{
    // A name starting with "wt" marks a file still being fetched. Passing temporaryNamesStay drops
    // that check for tests where such a file is meant to remain.
    const std::vector<std::string> names = FilesIn(folder);
    return names.size() == count &&
           (temporaryNamesStay || std::none_of(names.begin(), names.end(),
                                               [](const std::string& name) { return name.rfind("wt", 0) == 0; }));
}

// rfind(prefix, 0) only looks at position 0, so it works as a starts-with test.
int CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// IdleMs and CheckStopLimitMs are static. SetUp shortens them to 100 and 500 ms so retries and
// stops fit in test time. TearDown puts back 2000 and 30000 so later tests see the usual values.
class WebCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        WebReportCheck::IdleMs = 100;
        CGameProfile::CheckStopLimitMs = 500;
    }
    void TearDown() override
    {
        WebReportCheck::IdleMs = 2000;
        CGameProfile::CheckStopLimitMs = 30000;
    }

    // Restores "Galaxy" as a web game checking `list`, filing into the two folders.
    void RestoreGalaxy(WebGame& plugin, const std::string& list, const std::string& letters = "")
    {
        // The password "pw" is sent in the list request's query. An empty letters argument means
        // the fixture's own letters folder.
        plugin.Restore("Galaxy", {{"URL", peers.BaseUrl() + "/" + list},
                                  {"Password", "pw"},
                                  {"Reports", reports.Path()},
                                  {"Letters", letters.empty() ? this->letters.Path() : letters}});
    }

    std::string Url(const std::string& page) const { return peers.BaseUrl() + "/" + page; }

    WebPeers& peers = WebPeers::Get();
    TempDir reports;
    TempDir letters;
};

} // namespace

TEST_F(WebCheck, FetchesAndFilesEveryKindThroughTheProxy)
{
    // These are the bytes as the server sends them. Filed copies keep them but turn LF into CR LF,
    // while the host gets the body converted to windowsBody.
    const std::string body = "Hello \x80\xA1\r\nline two\n";   // DOS code page on the server
    for (const char* page : {"c1-report", "c1-p", "c1-b", "c1-h", "c1-t", "c1-i"})
        peers.Page(page, page == std::string("c1-report") ? "REPORT TURN 7\nunits\n" : body);
    // Rows spread over lines, and two rows sharing the page's last line.
    peers.Page("c1-list",
               "<html><table>\n" + Row('r', "Turn report", Url("c1-report")) + "\n<tr><td>p</td>\n<td>" +
                   "Private message 12 message no 3 from race Alpha</td>\n<td>" + Url("c1-p") + "</td>\n</tr>\n" +
                   Row('b', "Broadcast message 12 message no 4 from race Beta", Url("c1-b")) + "\n" +
                   Row('h', "Hypercast message 12 message no 5 from race Gamma", Url("c1-h")) + "\n" +
                   Row('t', "Order translation listing 12 for sequence 6", Url("c1-t")) +
                   Row('i', "Welcome to new game", Url("c1-i")));

    WebGame plugin({.use = true, .authorise = true});
    // The host answers 7 to the report's turn query, so the report is filed as Galaxy_007.rep.
    plugin.host.ReportTurnAnswer = 7;
    RestoreGalaxy(plugin, "c1-list");
    plugin.host.Clear();
    const size_t mark = peers.Mark();
    Check();
    // Six items are counted, the report among them.
    ASSERT_TRUE(plugin.host.PumpUntilLine("status 6 new message(s) found."));
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return Settled(letters.Path(), 4) && Settled(reports.Path(), 2); }));
    // The listing's turn 12 and sequence 6 give "Galaxy_012(06).trn".
    EXPECT_EQ(FilesIn(reports.Path()), (std::vector<std::string>{"Galaxy_007.rep", "Galaxy_012(06).trn"}));
    // Private, broadcast and hypercast letters are filed as .msg, .wal and .hyp, named by sender,
    // turn and sequence. The invitation is filed as Galaxy.inv, without a turn.
    EXPECT_EQ(FilesIn(letters.Path()), (std::vector<std::string>{"Galaxy.inv", "Galaxy_Alpha_012(03).msg",
                                                                 "Galaxy_Beta_012(04).wal", "Galaxy_Gamma_012(05).hyp"}));
    // Each LF in the served report becomes CR LF.
    EXPECT_EQ(reports.Read("Galaxy_007.rep"), "REPORT TURN 7\r\nunits\r\n");
    EXPECT_EQ(letters.Read("Galaxy_Alpha_012(03).msg"), "Hello \x80\xA1\r\nline two\r\n");

    // The Body field ends with ';' and is followed directly by the next field.
    const std::string windowsBody = "Body=Hello \xC0\xE1\r\nline two\r\n;";
    EXPECT_EQ(plugin.host.Count("received " + windowsBody + "From=Alpha;GameName=Galaxy;To=You;Turn=12;Type=1"), 1);
    EXPECT_EQ(plugin.host.Count("received " + windowsBody + "From=Beta;GameName=Galaxy;To=You;Turn=12;Type=3"), 1);
    EXPECT_EQ(plugin.host.Count("received " + windowsBody + "From=Gamma;GameName=Galaxy;To=You;Turn=12;Type=2"), 1);
    // The listing is reported From=Server, and the invitation from GameMaster with no Turn field.
    EXPECT_EQ(plugin.host.Count("received " + windowsBody + "From=Server;GameName=Galaxy;To=You;Turn=12;Type=1"), 1);
    EXPECT_EQ(plugin.host.Count("received " + windowsBody + "From=GameMaster;GameName=Galaxy;To=You;Type=1"), 1);

    const auto requests = peers.RequestsSince(mark);
    // Seven requests: the list plus one per item.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].target, "/c1-list?gamename=Galaxy&password=pw");
    // The report is fetched right after the list, before the letters.
    EXPECT_EQ(requests[1].target, "/c1-report");   // reports come first
    for (const RecordedRequest& request : requests) {
        EXPECT_NE(request.Header("Via").find("tinyproxy"), std::string::npos);
        EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(peers.WebPort()));
        EXPECT_EQ(request.Header("User-Agent"), "SK");
    }

    // Everything is handled now, and remembered in the game's settings.
    plugin.host.Clear();
    // A second check finds nothing, because the items handled are remembered.
    Check();
    ASSERT_TRUE(plugin.host.PumpUntilLine("status No messages."));
    CMapStringToString saved;
    CString game("Galaxy"), tag;
    DWORD version = 0;
    // OnSave fills the map with the game's settings, and the test only asks that key "N.5" is
    // among them.
    OnSave(game, saved, tag, version);
    CString key;
    EXPECT_TRUE(saved.Lookup("N.5", key));
}

TEST_F(WebCheck, ASenderNameCannotPlaceAFileOutsideTheLettersFolder)
{
    // "outer" is a subfolder of the letters folder, so a sender with "../.." would climb out of
    // both.
    const fs::path outer = fs::path(letters.Path()) / "inner";
    fs::create_directories(outer);
    peers.Page("c2-msg", "text\n");
    peers.Page("c2-list", Row('p', "Private message 5 message no 1 from race ../../escaped", Url("c2-msg")) + "\n" +
                              Row('b', "Broadcast message 5 message no 2 from race /tmp/escaped", Url("c2-msg")) + "\n");
    WebGame plugin;
    RestoreGalaxy(plugin, "c2-list", outer.string());
    plugin.host.Clear();
    Check();
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return Settled(outer.string(), 2); }));
    // The host still gets each sender name exactly as written.
    EXPECT_EQ(plugin.host.Count("received Body=text\r\n;From=/tmp/escaped;GameName=Galaxy;To=You;Turn=5;Type=3"), 1);
    EXPECT_EQ(plugin.host.Count("received Body=text\r\n;From=../../escaped;GameName=Galaxy;To=You;Turn=5;Type=1"), 1);
    const std::vector<std::string> files = FilesIn(outer.string());
    for (const std::string& name : files) {
        EXPECT_EQ(name.rfind("Galaxy_", 0), 0u) << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        // Each name keeps the sender's last part, "escaped", followed by turn 5 as "_005(".
        EXPECT_NE(name.find("escaped_005("), std::string::npos) << name;
    }
    // The letters folder itself holds only "inner", so no file climbed one level up.
    EXPECT_EQ(FilesIn(letters.Path()), (std::vector<std::string>{"inner"}));
    // This is the name that an absolute sender path would have produced.
    EXPECT_FALSE(fs::exists("/tmp/escaped_005(02).wal"));
}

TEST_F(WebCheck, ErrorAnswersAreFailuresNotEmptyLists)
{
    peers.Page("c3-msg", "text\n");
    const std::string rows = Row('p', "Private message 5 message no 1 from race Alpha", Url("c3-msg"));
    // The served page does contain a row, so finding no letter files shows that a 500 answer's
    // rows are not taken.
    peers.Page("c3-error", rows, R"({"status": 500})");
    peers.Page("c3-list", rows);
    struct Case {
        const char* what;
        WebGame::Proxy proxy;
        const char* list;
        const char* status;
    };
    const Case cases[] = {
        {"server error", {}, "c3-error", "status The web interface answered with HTTP status 500."},
        {"wrong proxy password", {.use = true, .authorise = true, .password = "wrong"}, "c3-list",
         "status The web interface answered with HTTP status 401."},
        {"no proxy credentials", {.use = true}, "c3-list", "status The web interface answered with HTTP status 407."},
    };
    for (const Case& c : cases) {
        WebGame plugin(c.proxy);
        RestoreGalaxy(plugin, c.list);
        plugin.host.Clear();
        Check();
        ASSERT_TRUE(plugin.host.PumpUntilLine("state 12")) << c.what;
        // The error status comes between state 3 and state 12, with no item count.
        EXPECT_EQ(plugin.host.Lines(),
                  (std::vector<std::string>{"state 1", "status Checking...", "state 3", c.status, "state 12"}))
            << c.what;
        plugin.host.PumpFor(300);   // idle steps find nothing pending
        EXPECT_TRUE(FilesIn(letters.Path()).empty()) << c.what;
    }
}

TEST_F(WebCheck, AMessageThatCannotBeFetchedStaysPendingWithoutLeavingFiles)
{
    // The letter's page answers 404 until its behaviour is cleared below.
    peers.Page("c4-msg", "late text\n", R"({"status": 404})");
    peers.Page("c4-list", Row('p', "Private message 9 message no 1 from race Alpha", Url("c4-msg")));
    WebGame plugin;
    RestoreGalaxy(plugin, "c4-list");
    plugin.host.Clear();
    Check();
    ASSERT_TRUE(plugin.host.PumpUntilLine("status 1 new message(s) found."));
    // At least three 404 statuses show that the pending letter is retried on the idle steps.
    ASSERT_TRUE(plugin.host.PumpUntil(
        [&] { return plugin.host.Count("status The web interface answered with HTTP status 404.") >= 3; }));
    // Failed attempts leave nothing behind: at most the file of an attempt under way is there.
    const std::vector<std::string> during = FilesIn(letters.Path());
    // At most one file, the "wt" file of the attempt under way, may be seen at this moment.
    EXPECT_LE(during.size(), 1u);
    for (const std::string& name : during)
        EXPECT_EQ(name.rfind("wt", 0), 0u) << name;

    // Once the page answers, the next retry files the letter under its final name.
    peers.Behaviour("c4-msg", "{}");
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return Settled(letters.Path(), 1); }));
    EXPECT_EQ(FilesIn(letters.Path()), (std::vector<std::string>{"Galaxy_Alpha_009(01).msg"}));
    EXPECT_EQ(letters.Read("Galaxy_Alpha_009(01).msg"), "late text\r\n");
}

TEST_F(WebCheck, FilingWithoutAFinalNameStillCountsTheItemAsHandled)
{
    peers.Page("c5-msg", "text\n");
    peers.Page("c5-report", "report\n");
    // "too few words 3" cannot be read as a letter, 'x' is no known kind, and the host refuses the
    // report's turn. All three items are still counted as found.
    peers.Page("c5-list", Row('p', "too few words 3", Url("c5-msg")) + Row('r', "Turn report", Url("c5-report")) +
                              "\n" + Row('x', "unknown kind", Url("c5-msg")) + "\n");
    WebGame plugin;
    plugin.host.ReportTurnAnswer = -1;   // the host does not take the report
    RestoreGalaxy(plugin, "c5-list");
    plugin.host.Clear();
    Check();
    ASSERT_TRUE(plugin.host.PumpUntilLine("status 3 new message(s) found."));
    ASSERT_TRUE(plugin.host.PumpUntil([&] {
        // Without a readable description, the host's notices carry no From or Turn.
        return plugin.host.Count("received Body=text\r\n;GameName=Galaxy;To=You") == 2 &&
               CountStartingWith(plugin.host.Lines(), "query report-turn ") == 1;
    }));
    plugin.host.PumpFor(300);
    // The files keep their "wt" names, so Settled is told to accept them.
    EXPECT_TRUE(Settled(letters.Path(), 2, true));
    EXPECT_TRUE(Settled(reports.Path(), 1, true));
    for (const std::string& name : FilesIn(letters.Path()))
        EXPECT_EQ(name.rfind("wt", 0), 0u) << name;
    EXPECT_EQ(FilesIn(reports.Path())[0].rfind("wt", 0), 0u);
    plugin.host.Clear();
    // Even though none got a final name, all three items are handled, so a new check finds
    // nothing.
    Check();
    ASSERT_TRUE(plugin.host.PumpUntilLine("status No messages."));
}

TEST_F(WebCheck, AnExistingFinalNameKeepsBothFilesEachUnderAFinalName)
{
    peers.Page("c6-msg", "new text\n");
    peers.Page("c6-list", Row('i', "Welcome to new game", Url("c6-msg")));
    // An older invitation already holds the final name.
    letters.Write("Galaxy.inv", "older invitation");
    WebGame plugin;
    RestoreGalaxy(plugin, "c6-list");
    plugin.host.Clear();
    Check();
    // The new invitation takes "-2" before the extension and leaves the older file untouched.
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return FilesIn(letters.Path()).size() == 2 && std::filesystem::exists(letters / "Galaxy-2.inv"); }));
    EXPECT_EQ(FilesIn(letters.Path()), (std::vector<std::string>{"Galaxy-2.inv", "Galaxy.inv"}));
    EXPECT_EQ(letters.Read("Galaxy.inv"), "older invitation");
    EXPECT_EQ(letters.Read("Galaxy-2.inv"), "new text\r\n");
}

TEST_F(WebCheck, AnEmptyFolderSettingAsksForNoNetwork)
{
    peers.Page("c7-msg", "text\n");
    peers.Page("c7-list", Row('p', "Private message 1 message no 1 from race A", Url("c7-msg")));
    WebGame plugin;
    // The letters folder setting is empty, while the reports folder is set.
    plugin.Restore("Galaxy", {{"URL", Url("c7-list")}, {"Reports", reports.Path()}, {"Letters", ""}});
    Check();
    ASSERT_TRUE(plugin.host.PumpUntilLine("status 1 new message(s) found."));
    // Marked after the list was read, so only the fetches of the item would count.
    const size_t mark = peers.Mark();
    ASSERT_TRUE(plugin.host.PumpUntil(
        [&] { return plugin.host.Count("status Empty reports or mail directory.") >= 3; }));
    EXPECT_EQ(peers.RequestsSince(mark).size(), 0u);
}

TEST_F(WebCheck, StoppingAGameEndsACheckStuckInASilentServer)
{
    // The page opens a row that never closes, and is served with "stall_after" 4 and "stall" 30.
    peers.Page("c8-list", "<tr>" + std::string(100, 'x'), R"({"stall_after": 4, "stall": 30})");
    WebGame plugin;
    RestoreGalaxy(plugin, "c8-list");
    const size_t mark = peers.Mark();
    Check();
    // The list request must reach the server before the game is closed.
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return !peers.RequestsSince(mark).empty(); }));
    plugin.host.PumpFor(200);
    const auto start = Clock::now();
    CString game("Galaxy");
    ::Close(game);
    // PrepareExit returns 0 well within 5 seconds, far short of the 30-second stall;
    // CheckStopLimitMs is 500 here.
    EXPECT_EQ(PrepareExit(), 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}
