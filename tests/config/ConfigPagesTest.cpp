/*
 * These tests run the plug-in's configuration pages from end to end. Each test loads the plug-in
 * against a TestHost, restores a game's settings through OnRestore, builds the page tree with
 * CreateConfigDialog and works the controls through user actions of the fake. It then checks the
 * controls, the manager's Edit and ConfigCopy, and what OnSave writes after OnOk. The helpers find
 * a page by its tree text and a control by its id, and they throw when one is missing, so the test
 * fails with a name instead of using null. All plug-in state lives in the object TheManager()
 * returns, so SetUp and TearDown reset it between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/CDialog.h"
#include "platform/CTreeCtrl.h"
#include "plugin/CTransportManager.h"
#include "plugin/Exports.h"
#include "plugin/HostProtocol.h"
#include "plugin/config/CConnectionPage.h"
#include "plugin/config/CDirectPage.h"
#include "plugin/config/CMailPage.h"
#include "plugin/config/CProxyPage.h"
#include "plugin/config/CTransportPage.h"
#include "plugin/config/CWebPage.h"
#include "plugin/config/ConfigPages.h"
#include "plugin/profile/CGameProfile.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/DialogFrontEndFake.h"
#include "tests/support/TempDir.h"

namespace {

using Settings = std::map<std::string, std::string>;

// The test thread is the host: it owns the host window (answering the queries from a table),
// the settings window whose tree gets the pages, and the dialog front-end. The plug-in runs
// with its real worker and the real remote-access library on a state file of the test's own.
class ConfigPagesTest : public ::testing::Test {
protected:
    // The state file is named before Load runs, so the remote-access library reads and logs in
    // this test's own folder. The host answers these queries from the table. The Direct page shows
    // "direct.host:4100" split into host "direct.host" and port "4100".
    void SetUp() override
    {
        setenv("POSTRIDER_RAS_STATE", (dir / "rasstate").c_str(), 1);
        unsetenv("POSTRIDER_RASAPI32");   // the library beside the program
        // Nulling the pointer after the delete lets a test expect ConfigCopy to be null when its
        // own Open made no copy.
        delete TheManager().ConfigCopy;   // none left from an earlier test
        TheManager().ConfigCopy = nullptr;
        host.Answers[HostCode::QueryRace] = "Host Race";
        host.Answers[HostCode::QueryPassword] = "host-password";
        host.Answers[HostCode::QueryReportsFolder] = "/host/reports";
        host.Answers[HostCode::QueryLettersFolder] = "/host/letters";
        host.Answers[HostCode::QueryDirectServer] = "direct.host:4100";
    }

    // The pages are destroyed before PrepareExit. Default ConnectionSettings are then applied
    // through OnOk, so the next test starts with empty live settings (for example Param 0).
    void TearDown() override
    {
        ConfigPages::DestroyPages(tree);
        PrepareExit();
        // Back to the defaults for the next test: OnOk makes the edit values live.
        TheManager().Edit = ConnectionSettings();
        CString game = TheManager().ConfigGame;
        OnOk(game);
        unsetenv("POSTRIDER_RAS_STATE");
    }

    // The state file is written before OnLoad. The default empty text lists no dial-up entries. A
    // failed ASSERT ends only this helper, not the calling test.
    void Load(const std::string& rasState = "")
    {
        dir.Write("rasstate", rasState);
        OnLoad(host.Window(), TestHost::Message);
        ASSERT_TRUE(TheManager().IsWorkerRunning());
    }

    // This builds the game's stored settings, the way OnRestore receives them, with tag "SK" and
    // version 100. Keys that are left out are simply absent from the map.
    static void AddGame(const char* game, const Settings& settings)
    {
        CMapStringToString map;
        for (const auto& [key, value] : settings)
            map[CString(key)] = CString(value);
        CString name(game), tag("SK");
        DWORD version = 100;
        OnRestore(name, map, tag, version);
    }

    // This saves the game into a fresh map and returns the value of one key. A missing key gives
    // "", the same as a key saved empty.
    static std::string Saved(const char* game, const char* key)
    {
        CMapStringToString map;
        CString name(game), tag;
        DWORD version = 0;
        OnSave(name, map, tag, version);
        CString value;
        map.Lookup(key, value);
        return value.Str();
    }

    // The old pages are destroyed and the tree is cleared first. That way the tree holds only the
    // pages of this preparation, and Item finds no stale items.
    void Open(const char* game)
    {
        ConfigPages::DestroyPages(tree);
        tree.DeleteAllItems();
        CString name(game);
        CreateConfigDialog(&tree, name);
    }

    // This is a depth-first search. Each child is compared before its own subtree, and then its
    // next sibling is tried. It returns the first match at any depth, such as "Proxy" under "WEB"
    // under "Transport", or nullptr.
    HTREEITEM Item(const char* text, HTREEITEM parent = TVI_ROOT) const
    {
        for (HTREEITEM item = tree.GetChildItem(parent); item != nullptr; item = tree.GetNextSiblingItem(item)) {
            if (tree.GetItemText(item) == text)
                return item;
            if (HTREEITEM below = Item(text, item))
                return below;
        }
        return nullptr;
    }

    CDialog& Page(const char* text) const
    {
        // The item data holds the page's CDialog. A page that is not found, or that has no data,
        // throws with its name.
        auto* page = reinterpret_cast<CDialog*>(tree.GetItemData(Item(text)));
        if (page == nullptr)
            throw std::runtime_error(std::string("no page ") + text);
        return *page;
    }

    CDialogControl& Control(const char* page, int id) const
    {
        CDialogControl* control = Page(page).GetDlgItem(id);
        if (control == nullptr)
            throw std::runtime_error(std::string("no control ") + std::to_string(id) + " on " + page);
        return *control;
    }

    std::string Text(const char* page, int id) const { return Control(page, id).GetWindowText().Str(); }

    // This reads the entries of a list or combo box in the order it shows them, which is sorted in
    // the Connection and Direct tests.
    std::vector<std::string> Items(const char* page, int id) const
    {
        std::vector<std::string> items;
        CDialogControl& list = Control(page, id);
        for (int i = 0; i < list.GetCount(); ++i)
            items.push_back(list.GetText(i).Str());
        return items;
    }

    // This walks the list from head to tail, with GetNext moving pos until it is nullptr. It gives
    // insertion order, unlike the sorted list box.
    static std::vector<std::string> ListOf(const CStringList& list)
    {
        std::vector<std::string> items;
        for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
            items.push_back(list.GetNext(pos).Str());
        return items;
    }

    // Members are built in this order. settingsWindow must exist before tree, which takes its
    // address, and the tree is destroyed before the window.
    TempDir dir;
    TestHost host;
    CWnd settingsWindow;
    CTreeCtrl tree{&settingsWindow};
    DialogFrontEndFake frontEnd;
};

// Reports, Direct and PortDirect are empty or 0, so the pages fill them from the host's answers.
// TRNMode 1 shows as the mail choice. "Zorg/Galaxy" is the stored game name that the Direct test
// sees queried.
const Settings Galaxy = {
    {"Game", "Zorg/Galaxy"}, {"Race", "Old Race"}, {"Password", "old"}, {"TRNMode", "1"},
    {"Reports", ""}, {"Letters", "/mine/letters"}, {"Every", "5"}, {"Days", "2"},
    {"URL", "http://game.example/list"}, {"BackURL", "http://game.example/order"},
    {"SrvSMTP", "smtp.example"}, {"PortSMTP", "25"}, {"SrvPOP3", "pop.example"}, {"PortPOP3", "110"},
    {"UsrPOP3", "me"}, {"PswdPOP3", "secret"}, {"Direct", ""}, {"PortDirect", "0"},
};

} // namespace

// Consecutive entries are checked as siblings only when they share a parent. Here that holds for
// Connection then WEB, WEB then SMTP/POP3, and SMTP/POP3 then Direct. Transport then Connection,
// and WEB then Proxy, are parent then child. Proxy then SMTP/POP3 have different parents.
TEST_F(ConfigPagesTest, TheTreeHoldsTheSixPagesInItsOrderEachAChildOfTheTreesWindow)
{
    Load();
    AddGame("Galaxy", Galaxy);
    Open("Galaxy");
    struct Expected {
        const char* text;
        const char* parent;
        UINT templateId;
    } expected[] = {{"Transport", nullptr, 130}, {"Connection", "Transport", 132}, {"WEB", "Transport", 129},
                    {"Proxy", "WEB", 131},       {"SMTP/POP3", "Transport", 133},  {"Direct", "Transport", 134}};
    EXPECT_EQ(tree.GetCount(), 6u);
    HTREEITEM previous = nullptr;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        const HTREEITEM item = Item(e.text);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(tree.GetParentItem(item), e.parent != nullptr ? Item(e.parent) : nullptr);
        if (previous != nullptr && tree.GetParentItem(previous) == tree.GetParentItem(item)) {
            EXPECT_EQ(tree.GetNextSiblingItem(previous), item);   // inserted last among its siblings
        }
        previous = item;
        EXPECT_EQ(Page(e.text).Template().id, e.templateId);
        EXPECT_EQ(Page(e.text).GetParent(), &settingsWindow);
    }
    EXPECT_EQ(Text("Transport", CTransportPage::IdWeb), "WEB-Interface");
    EXPECT_EQ(Text("Connection", CConnectionPage::IdDisconnect), "Disconnect after finish checking.");
    EXPECT_EQ(Text("Proxy", CProxyPage::IdUseAuth), "Using authorization");
    EXPECT_EQ(Text("Direct", CDirectPage::IdUnselectAll), "&Unselect all");
    // Both password fields are recognised by the ES_PASSWORD style bit.
    EXPECT_TRUE(Control("SMTP/POP3", CMailPage::IdPswdPop3).Style() & ES_PASSWORD);
    EXPECT_TRUE(Control("Proxy", CProxyPage::IdPassword).Style() & ES_PASSWORD);
}

// "Unknown" was never restored. So the copy that Open("Galaxy") made is gone and none takes its
// place, and the host is never asked for Unknown's direct server.
TEST_F(ConfigPagesTest, AGameWithoutAProfileGetsADisabledWebPageAndOtherPagesThatWriteNoCopy)
{
    Load();
    AddGame("Galaxy", Galaxy);
    Open("Galaxy");   // a copy of another game exists before
    Open("Unknown");
    EXPECT_EQ(TheManager().ConfigCopy, nullptr);
    EXPECT_FALSE(Page("WEB").IsWindowEnabled());
    EXPECT_FALSE(Control("WEB", CWebPage::IdUrl).AcceptsInput());
    EXPECT_EQ(Text("Transport", CTransportPage::IdReports), "");
    EXPECT_EQ(Text("SMTP/POP3", CMailPage::IdSrvSmtp), "");
    EXPECT_EQ(Text("Direct", CDirectPage::IdDirect), "");
    EXPECT_EQ(host.Count("query direct Unknown"), 0);

    // The other pages stay usable, and what they change outside the copy is kept.
    EXPECT_TRUE(Control("Transport", CTransportPage::IdWeb).UserClick());
    EXPECT_TRUE(Control("SMTP/POP3", CMailPage::IdSrvSmtp).UserType("typed"));
    EXPECT_TRUE(Control("Proxy", CProxyPage::IdUseProxy).UserClick());
    // The proxy bit lands in Edit, and OnOk makes it live even though no game profile is saved.
    EXPECT_EQ(TheManager().Edit.Param & ParamUseProxy, DWORD(ParamUseProxy));
    CString unknown("Unknown");
    OnOk(unknown);
    EXPECT_EQ(Saved("Unknown", "Game"), "");   // no profile was made from anything
    EXPECT_EQ(TheManager().LiveSettings().Param & ParamUseProxy, DWORD(ParamUseProxy));
}

// `copy` refers to the object made by this Open and is valid until the next Open. Race and
// password come from the host, while Letters and Every keep the stored values.
TEST_F(ConfigPagesTest, TheTransportPageRefreshesTheGameAndFillsAndRefillsTheFolders)
{
    Load();
    AddGame("Galaxy", Galaxy);
    Open("Galaxy");
    const CGameProfile& copy = *TheManager().ConfigCopy;
    EXPECT_STREQ(copy.Game, "Galaxy");   // always the game being configured, and asked anew
    EXPECT_STREQ(copy.Race, "Host Race");
    EXPECT_STREQ(copy.Password, "host-password");
    EXPECT_EQ(Control("Transport", CTransportPage::IdMail).GetCheck(), 1);
    EXPECT_EQ(Text("Transport", CTransportPage::IdReports), "/host/reports");   // was empty
    EXPECT_EQ(Text("Transport", CTransportPage::IdLetters), "/mine/letters");
    EXPECT_EQ(Text("Transport", CTransportPage::IdEvery), "5");
    int lower = 0, upper = 0;
    Control("Transport", CTransportPage::IdEverySpin).GetRange32(lower, upper);
    // The spin runs from 0 to 60 and starts at the stored Every of 5.
    EXPECT_EQ(std::make_pair(lower, upper), std::make_pair(0, 60));
    EXPECT_EQ(Control("Transport", CTransportPage::IdEverySpin).GetPos32(), 5);
    // The web page, initialised after this one, shows what it refreshed.
    EXPECT_EQ(Text("WEB", CWebPage::IdRace), "Host Race");
    EXPECT_EQ(Text("WEB", CWebPage::IdGame), "Galaxy");

    CDialogControl& letters = Control("Transport", CTransportPage::IdLetters);
    letters.UserType("/other/letters");
    EXPECT_STREQ(copy.Letters, "/other/letters");
    letters.UserType("");   // cleared: refilled with the host's answer at once
    EXPECT_EQ(letters.GetWindowText().Str(), "/host/letters");
    EXPECT_STREQ(copy.Letters, "/host/letters");

    // One folder is queued, so the first browse takes it, starting from the reports field's text.
    frontEnd.folders.push_back("/chosen/reports");
    Control("Transport", CTransportPage::IdReportsBrowse).UserClick();
    Control("Transport", CTransportPage::IdLettersBrowse).UserClick();   // cancelled
    ASSERT_EQ(frontEnd.browses.size(), 2u);
    EXPECT_EQ(frontEnd.browses[0].title, "Select reports folder");
    EXPECT_EQ(frontEnd.browses[0].start, "/host/reports");
    EXPECT_EQ(frontEnd.browses[1].title, "Select letters folder");
    EXPECT_EQ(Text("Transport", CTransportPage::IdReports), "/chosen/reports");
    EXPECT_STREQ(copy.Reports, "/chosen/reports");
    EXPECT_STREQ(copy.Letters, "/host/letters");

    // "x9" is refused with the unsigned-number message, and Every keeps 5.
    Control("Transport", CTransportPage::IdEvery).UserType("x9");
    EXPECT_EQ(frontEnd.messages, std::vector<std::string>{CDataExchange::UnsignedRefusal});
    EXPECT_EQ(copy.Every, 5u);
    Control("Transport", CTransportPage::IdEverySpin).UserStep(1);   // the field holds no number: from the position
    EXPECT_EQ(copy.Every, 6u);
    Control("Transport", CTransportPage::IdDirect).UserClick();
    // Choosing Direct sets TRNMode to 2, where the mail choice had 1.
    EXPECT_EQ(copy.TRNMode, 2u);
}

TEST_F(ConfigPagesTest, TheConnectionPageListsEveryEntryAndFollowsItsEnableRule)
{
    // The state file lists three entries. "Home%20ISP" appears as "Home ISP", and the list shows
    // them sorted.
    Load("entry name=Office\nentry name=Home%20ISP\nentry name=Backup\n");
    TheManager().Edit.Connection = 0;
    TheManager().Edit.DialEntry = "home";   // the list's search ignores case and takes a prefix
    TheManager().Edit.Param = ParamAutoDial;
    CString none("none");
    // Edit is applied before Open because the preparation rebuilds Edit from the live settings,
    // and unapplied edits would be lost. host.Clear drops the queries logged so far.
    OnOk(none);
    host.Clear();
    Open("none");
    EXPECT_EQ(Items("Connection", CConnectionPage::IdEntries), (std::vector<std::string>{"Backup", "Home ISP", "Office"}));
    const std::string log = dir.Read("rasstate");
    // The second call's buffer of 792 is three times 264, matching the count of 3 that the first
    // call reported.
    EXPECT_NE(log.find("call RasEnumEntriesA buffer=264 -> 603 count=3"), std::string::npos) << log;
    EXPECT_NE(log.find("call RasEnumEntriesA buffer=792 -> 0 count=3"), std::string::npos) << log;

    CDialogControl& entries = Control("Connection", CConnectionPage::IdEntries);
    CDialogControl& autoDial = Control("Connection", CConnectionPage::IdAutoDial);
    CDialogControl& disconnect = Control("Connection", CConnectionPage::IdDisconnect);
    EXPECT_EQ(Control("Connection", CConnectionPage::IdDialUp).GetCheck(), 1);
    EXPECT_EQ(entries.GetText(entries.GetCurSel()).Str(), "Home ISP");
    EXPECT_EQ(autoDial.GetCheck(), 1);
    EXPECT_TRUE(autoDial.IsWindowEnabled());
    EXPECT_TRUE(disconnect.IsWindowEnabled());

    disconnect.UserClick();
    EXPECT_EQ(TheManager().Edit.Param, DWORD(ParamAutoDial | ParamAutoHangUp));
    autoDial.UserClick();
    // With auto-dial off, the disconnect box is disabled, while ParamAutoHangUp stays set.
    EXPECT_FALSE(disconnect.IsWindowEnabled());
    EXPECT_EQ(TheManager().Edit.Param, DWORD(ParamAutoHangUp));

    Control("Connection", CConnectionPage::IdLan).UserClick();
    EXPECT_EQ(TheManager().Edit.Connection, 1u);
    // LAN clears the selection, but the stored dial entry is kept for a later return to dial-up.
    EXPECT_EQ(entries.GetCurSel(), CB_ERR);
    EXPECT_STREQ(TheManager().Edit.DialEntry, "home");   // kept
    for (int id : {CConnectionPage::IdChooseLabel, CConnectionPage::IdEntries, CConnectionPage::IdAutoDial})
        EXPECT_FALSE(Control("Connection", id).IsWindowEnabled()) << id;

    Control("Connection", CConnectionPage::IdDialUp).UserClick();
    EXPECT_TRUE(entries.IsWindowEnabled());
    // Auto-dial stays disabled until an entry is chosen in the list, even though DialEntry still
    // holds "home".
    EXPECT_FALSE(autoDial.IsWindowEnabled());   // no entry chosen yet
    entries.UserChoose(entries.FindStringExact(-1, "Office"));
    EXPECT_STREQ(TheManager().Edit.DialEntry, "Office");
    EXPECT_EQ(TheManager().Edit.Connection, 0u);
    EXPECT_TRUE(autoDial.IsWindowEnabled());
}

// The library path points nowhere, so no entries load. The page then disables dial-up and shows
// LAN, yet Edit.Connection keeps its 0.
TEST_F(ConfigPagesTest, WithoutEntriesDialUpIsDisabledAndLanShownWhateverTheSetting)
{
    setenv("POSTRIDER_RASAPI32", "/nonexistent/librasapi32.so", 1);
    Load();
    TheManager().Edit.Connection = 0;
    CString none("none");
    OnOk(none);
    Open("none");
    unsetenv("POSTRIDER_RASAPI32");
    EXPECT_FALSE(Control("Connection", CConnectionPage::IdDialUp).IsWindowEnabled());
    EXPECT_EQ(Control("Connection", CConnectionPage::IdLan).GetCheck(), 1);
    EXPECT_EQ(TheManager().Edit.Connection, 0u);
    EXPECT_EQ(Control("Connection", CConnectionPage::IdEntries).GetCount(), 0);
}

TEST_F(ConfigPagesTest, ChoosingAKnownGameAppliesItsTemplate)
{
    Load();
    // Three templates: one with every value empty, one full, and one with only a negative date.
    const std::string ini = dir.Write("games.ini",
                                      "[Empty url]\nurl=\ngame=\nrace=\npassword=\n"
                                      "[Full]\nurl=http://full/list\nurlout=http://full/order\ngame=Full Game\n"
                                      "race=Knights\npassword=pw\nsuffix=&x=1\ndate=3\n"
                                      "[Negative]\ndate=-4\n");
    TheManager().GameRegistry.Read(ini.c_str());
    AddGame("Galaxy", Galaxy);
    Open("Galaxy");
    CGameProfile& copy = *TheManager().ConfigCopy;
    EXPECT_STREQ(copy.GameFileName, "Galaxy");
    EXPECT_EQ(Items("WEB", CWebPage::IdTemplates), (std::vector<std::string>{"Empty url", "Full", "Negative"}));
    CDialogControl& templates = Control("WEB", CWebPage::IdTemplates);

    Control("WEB", CWebPage::IdSuffix).UserType("&mine=1");
    templates.UserChoose(templates.FindStringExact(-1, "Empty url"));
    EXPECT_STREQ(copy.URL, "http://");
    EXPECT_FALSE(Control("WEB", CWebPage::IdBackUrl).IsWindowEnabled());
    EXPECT_STREQ(copy.BackURL, "http://game.example/order");   // unchanged
    EXPECT_STREQ(copy.Game, "Galaxy");                          // empty: the game being configured
    EXPECT_STREQ(copy.Race, "Host Race");
    EXPECT_STREQ(copy.Password, "host-password");
    EXPECT_FALSE(Control("WEB", CWebPage::IdSuffix).IsWindowEnabled());
    EXPECT_STREQ(copy.Suffix, "&mine=1");
    EXPECT_EQ(copy.Days, 2u);

    // A full template enables the URL fields and copies each value, including the date into Days
    // and the spin.
    templates.UserChoose(templates.FindStringExact(-1, "Full"));
    for (int id : {CWebPage::IdUrl, CWebPage::IdBackUrl, CWebPage::IdSuffix})
        EXPECT_TRUE(Control("WEB", id).IsWindowEnabled()) << id;
    EXPECT_STREQ(copy.URL, "http://full/list");
    EXPECT_STREQ(copy.BackURL, "http://full/order");
    EXPECT_STREQ(copy.Game, "Full Game");
    EXPECT_STREQ(copy.Race, "Knights");
    EXPECT_STREQ(copy.Suffix, "&x=1");
    EXPECT_EQ(copy.Days, 3u);
    EXPECT_EQ(Control("WEB", CWebPage::IdDaysSpin).GetPos32(), 3);
    EXPECT_EQ(Text("WEB", CWebPage::IdDays), "3");

    Control("WEB", CWebPage::IdGame).UserType("Zorg/Other");
    // The game's file name replaces '/' with '_'.
    EXPECT_STREQ(copy.GameFileName, "Zorg_Other");
    Control("WEB", CWebPage::IdBackUrl).UserType("http://typed/order");
    EXPECT_STREQ(copy.BackURL, "http://full/order");   // taken when the field is left
    Control("WEB", CWebPage::IdBackUrl).UserLeave();
    EXPECT_STREQ(copy.BackURL, "http://typed/order");

    // A negative date gives 0 days. With no url key, the URL field is disabled and keeps the
    // previous template's URL.
    templates.UserChoose(templates.FindStringExact(-1, "Negative"));
    EXPECT_EQ(copy.Days, 0u);
    EXPECT_FALSE(Control("WEB", CWebPage::IdUrl).IsWindowEnabled());
    EXPECT_STREQ(copy.URL, "http://full/list");
}

TEST_F(ConfigPagesTest, ProxyCredentialsNeedTheProxyAndKeepTheirBit)
{
    Load();
    TheManager().Edit.P1 = "proxy.local";
    TheManager().Edit.P2 = "3128";
    TheManager().Edit.P3 = "user";
    TheManager().Edit.P4 = "pass";
    CString none("none");
    OnOk(none);
    Open("none");
    // Showing the fields ran no handler that would have read the others half shown.
    EXPECT_EQ(Text("Proxy", CProxyPage::IdPort), "3128");
    EXPECT_STREQ(TheManager().Edit.P2, "3128");
    EXPECT_STREQ(TheManager().Edit.P4, "pass");

    CDialogControl& useProxy = Control("Proxy", CProxyPage::IdUseProxy);
    CDialogControl& useAuth = Control("Proxy", CProxyPage::IdUseAuth);
    // A click on a disabled control returns false and changes nothing.
    EXPECT_FALSE(useAuth.UserClick());   // disabled while the proxy is not used
    EXPECT_EQ(TheManager().Edit.Param & ParamProxyAuth, 0u);
    useProxy.UserClick();
    useAuth.UserClick();
    EXPECT_TRUE(Control("Proxy", CProxyPage::IdUser).IsWindowEnabled());
    Control("Proxy", CProxyPage::IdPassword).UserType("new pass");
    EXPECT_STREQ(TheManager().Edit.P4, "new pass");
    // Turning the proxy off disables the credential fields and clears ParamUseProxy, while
    // ParamProxyAuth stays set.
    useProxy.UserClick();
    EXPECT_FALSE(Control("Proxy", CProxyPage::IdUser).IsWindowEnabled());
    EXPECT_FALSE(Control("Proxy", CProxyPage::IdPassword).IsWindowEnabled());
    EXPECT_EQ(TheManager().Edit.Param, DWORD(ParamProxyAuth));
}

// The servers are stored unsorted. The list box shows them sorted, while Edit.Servers keeps
// insertion order and adds new ones at its tail.
TEST_F(ConfigPagesTest, TheDirectPageAddsAndDeletesServersInListAndSetting)
{
    Load();
    TheManager().Edit.Servers.AddTail("beta.example");
    TheManager().Edit.Servers.AddTail("alpha.example");
    TheManager().Edit.Servers.AddTail("gamma.example");
    TheManager().Edit.ServersPort = 40000;   // beyond the spin's range: shown and kept as it is
    CString none("none");
    OnOk(none);
    AddGame("Galaxy", Galaxy);
    Open("Galaxy");
    // The preparation asked for the stored game and got an answer: the page asks no more.
    EXPECT_EQ(host.Count("query direct Zorg/Galaxy"), 1);
    EXPECT_EQ(host.Count("query direct Galaxy"), 0);
    EXPECT_EQ(Text("Direct", CDirectPage::IdDirect), "direct.host");
    EXPECT_EQ(Text("Direct", CDirectPage::IdPortDirect), "4100");
    EXPECT_EQ(Text("Direct", CDirectPage::IdServersPort), "40000");
    EXPECT_EQ(Items("Direct", CDirectPage::IdServers),
              (std::vector<std::string>{"alpha.example", "beta.example", "gamma.example"}));

    CDialogControl& add = Control("Direct", CDirectPage::IdAdd);
    CDialogControl& remove = Control("Direct", CDirectPage::IdDelete);
    CDialogControl& text = Control("Direct", CDirectPage::IdNewServer);
    EXPECT_FALSE(add.IsWindowEnabled());
    EXPECT_FALSE(remove.IsWindowEnabled());
    text.UserType("beta.example");
    EXPECT_FALSE(add.IsWindowEnabled());   // listed already
    text.UserType("delta.example");
    ASSERT_TRUE(add.UserClick());
    EXPECT_FALSE(add.IsWindowEnabled());
    EXPECT_EQ(ListOf(TheManager().Edit.Servers),
              (std::vector<std::string>{"beta.example", "alpha.example", "gamma.example", "delta.example"}));

    CDialogControl& servers = Control("Direct", CDirectPage::IdServers);
    // Both selected servers leave the list box and the setting, and Delete is disabled again once
    // nothing is selected.
    servers.UserSelectItems({servers.FindStringExact(-1, "alpha.example"), servers.FindStringExact(-1, "gamma.example")});
    EXPECT_TRUE(remove.IsWindowEnabled());
    ASSERT_TRUE(remove.UserClick());
    EXPECT_EQ(Items("Direct", CDirectPage::IdServers), (std::vector<std::string>{"beta.example", "delta.example"}));
    EXPECT_EQ(ListOf(TheManager().Edit.Servers), (std::vector<std::string>{"beta.example", "delta.example"}));
    EXPECT_FALSE(remove.IsWindowEnabled());
    Control("Direct", CDirectPage::IdSelectAll).UserClick();
    EXPECT_EQ(servers.GetSelCount(), 2);
    EXPECT_TRUE(remove.IsWindowEnabled());
    Control("Direct", CDirectPage::IdUnselectAll).UserClick();
    EXPECT_FALSE(remove.IsWindowEnabled());
    EXPECT_EQ(TheManager().Edit.ServersPort, 40000u);

    // Unanswered, the copy's direct server stays empty, and the page asks for the game it shows.
    host.Answers.erase(HostCode::QueryDirectServer);
    host.Clear();
    Open("Galaxy");
    EXPECT_EQ(host.Count("query direct Galaxy"), 1);
    EXPECT_EQ(Text("Direct", CDirectPage::IdDirect), "");
}

// Each page gets one edit. Clicking Web sets TRNMode to 0, the direct host comes from the host's
// answer, Reports is filled from the host, and Letters keeps its stored value.
TEST_F(ConfigPagesTest, EditsOnEveryPageReachTheStoredSettingsAfterOkAndSave)
{
    Load("entry name=Office\n");
    AddGame("Galaxy", Galaxy);
    Open("Galaxy");
    Control("Transport", CTransportPage::IdWeb).UserClick();
    Control("Transport", CTransportPage::IdEvery).UserType("15");
    Control("Connection", CConnectionPage::IdDialUp).UserClick();
    Control("Connection", CConnectionPage::IdEntries).UserChoose(0);
    Control("Connection", CConnectionPage::IdAutoDial).UserClick();
    Control("WEB", CWebPage::IdUrl).UserType("http://new/list");
    Control("WEB", CWebPage::IdDays).UserType("7");
    Control("Proxy", CProxyPage::IdUseProxy).UserClick();
    Control("Proxy", CProxyPage::IdAddress).UserType("proxy.new");
    Control("SMTP/POP3", CMailPage::IdPortPop3).UserType("70000");   // 16 bits kept: 4464
    Control("SMTP/POP3", CMailPage::IdSubjSmtp).UserType("Orders");
    Control("Direct", CDirectPage::IdNewServer).UserType("srv.new");
    Control("Direct", CDirectPage::IdAdd).UserClick();
    Control("Direct", CDirectPage::IdServersPort).UserType("3700");
    Control("Direct", CDirectPage::IdPortDirect).UserType("4200");

    // Nothing is applied before OnOk.
    EXPECT_EQ(Saved("Galaxy", "TRNMode"), "1");
    EXPECT_EQ(TheManager().LiveSettings().Param, 0u);

    CString game("Galaxy");
    OnOk(game);
    const Settings expected = {
        {"TRNMode", "0"}, {"Every", "15"}, {"URL", "http://new/list"}, {"Days", "7"}, {"PortPOP3", "4464"},
        {"SubjSMTP", "Orders"}, {"Direct", "direct.host"}, {"PortDirect", "4200"}, {"Game", "Galaxy"},
        {"Race", "Host Race"}, {"Reports", "/host/reports"}, {"Letters", "/mine/letters"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Saved("Galaxy", key.c_str()), value) << key;
    const ConnectionSettings live = TheManager().LiveSettings();
    EXPECT_EQ(live.Connection, 0u);
    EXPECT_STREQ(live.DialEntry, "Office");
    EXPECT_EQ(live.Param, DWORD(ParamAutoDial | ParamUseProxy));
    EXPECT_STREQ(live.P1, "proxy.new");
    EXPECT_EQ(live.ServersPort, 3700u);
    EXPECT_EQ(ListOf(live.Servers), std::vector<std::string>{"srv.new"});
}

// The second Open builds the copy again from the stored settings and Edit from the live ones, so
// all three unapplied edits vanish.
TEST_F(ConfigPagesTest, ANewPreparationDiscardsEditsThatWereNotApplied)
{
    Load();
    AddGame("Galaxy", Galaxy);
    Open("Galaxy");
    Control("SMTP/POP3", CMailPage::IdSrvSmtp).UserType("unapplied.example");
    Control("Proxy", CProxyPage::IdUseProxy).UserClick();
    Control("Direct", CDirectPage::IdNewServer).UserType("unapplied");
    Control("Direct", CDirectPage::IdAdd).UserClick();

    Open("Galaxy");
    EXPECT_STREQ(TheManager().ConfigCopy->SrvSMTP, "smtp.example");
    EXPECT_EQ(Text("SMTP/POP3", CMailPage::IdSrvSmtp), "smtp.example");
    EXPECT_EQ(TheManager().Edit.Param, 0u);
    EXPECT_EQ(Control("Proxy", CProxyPage::IdUseProxy).GetCheck(), 0);
    EXPECT_TRUE(TheManager().Edit.Servers.IsEmpty());
    CString game("Galaxy");
    OnOk(game);
    EXPECT_EQ(Saved("Galaxy", "SrvSMTP"), "smtp.example");
}

// No Load was run, so no worker exists: no page is made, and a null tree is accepted as well.
TEST_F(ConfigPagesTest, WithoutAWorkerNoPageIsMade)
{
    CString game("Galaxy");
    CreateConfigDialog(&tree, game);
    EXPECT_EQ(tree.GetCount(), 0u);
    CreateConfigDialog(nullptr, game);
}
