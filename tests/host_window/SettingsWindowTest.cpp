/*
 * Tests the settings window with real Qt widgets on the offscreen platform, driving it with QTest
 * clicks and key presses and checking the plug-in's configuration state. For each test, SetUp
 * loads the plug-in through the test host, restores game Galaxy with Every=5 and TRNMode=1, builds
 * the page tree and shows the window, whose apply callback runs OnOk. TearDown undoes these steps
 * in reverse order. Saved reads a value back through OnSave. The last test runs the zelp binary
 * itself, once to take screenshots and once without any display.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "host/QtDialogFrontEnd.h"
#include "host/SettingsWindow.h"
#include "platform/CDataExchange.h"
#include "plugin/CTransportManager.h"
#include "plugin/Exports.h"
#include "plugin/config/CDirectPage.h"
#include "plugin/config/CProxyPage.h"
#include "plugin/config/CTransportPage.h"
#include "plugin/config/ConfigPages.h"
#include "plugin/profile/CGameProfile.h"
#include "tests/plugin/TestHost.h"
#include "tests/host_window/OffscreenQtTest.h"
#include "tests/support/TempDir.h"

namespace {

// The real window with real widgets on Qt's offscreen platform, over the real plug-in pages;
// QTest clicks and types into it as a person would.
class SettingsWindowTest : public OffscreenQtTest {
protected:
    void SetUp() override
    {
        // Points POSTRIDER_RASAPI32 at a path that does not exist; TearDown unsets it again.
        setenv("POSTRIDER_RASAPI32", "/nonexistent/librasapi32.so", 1);
        OnLoad(host.Window(), TestHost::Message);
        CMapStringToString settings;
        settings["Every"] = "5";
        settings["TRNMode"] = "1";
        CString game("Galaxy"), tag("SK");
        DWORD version = 100;
        // Restoring comes before CreateConfigDialog, so the pages are built over these values; the
        // saved Every of "5" after Cancel depends on it.
        OnRestore(game, settings, tag, version);
        CreateConfigDialog(&tree, game);
        frontEnd.SetMessageLine(nullptr);
        // The apply callback counts its calls in applied, which the tests read to tell whether OK
        // applied anything.
        window = std::make_unique<SettingsWindow>(tree, "Galaxy", [this] {
            ++applied;
            CString name("Galaxy");
            OnOk(name);
        });
        frontEnd.SetWindow(window.get());
        frontEnd.SetMessageLine(window->MessageLine());
        window->show();
    }

    void TearDown() override
    {
        // The window goes first, then the page tree it was built over.
        window.reset();
        ConfigPages::DestroyPages(tree);
        PrepareExit();
        // Resets the edited connection settings and applies them for the game being configured, so
        // a test's edits do not remain in TheManager for the next test.
        TheManager().Edit = ConnectionSettings();
        CString game = TheManager().ConfigGame;
        OnOk(game);
        unsetenv("POSTRIDER_RASAPI32");
    }

    template <class Widget>
    Widget* On(const char* page, int id)
    {
        // On switches to the page first; dynamic_cast gives null when the widget for id is another
        // type, hence the ASSERT_NE checks.
        EXPECT_TRUE(window->Show(page));
        return dynamic_cast<Widget*>(window->Page(page)->WidgetFor(id));
    }

    // Check boxes and radios take clicks on their box and text only: click beside the box.
    static void Tick(QAbstractButton* button)
    {
        // Clicks 6 pixels in from the left and halfway down; for a button 20 pixels high that is
        // (6, 10).
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    static std::string Saved(const char* key)
    {
        CMapStringToString map;
        CString name("Galaxy"), tag;
        DWORD version = 0;
        // A key missing from the filled map leaves value empty, so Saved returns "".
        OnSave(name, map, tag, version);
        CString value;
        map.Lookup(key, value);
        return value.Str();
    }

    TestHost host;
    CWnd parent;
    CTreeCtrl tree{&parent};
    QtDialogFrontEnd frontEnd;
    std::unique_ptr<SettingsWindow> window;
    int applied = 0;
};


} // namespace

TEST_F(SettingsWindowTest, ShowsTheSixPagesAndARadioClickReachesTheCopy)
{
    EXPECT_EQ(window->PageNames(), (std::vector<QString>{"Transport", "Connection", "WEB", "Proxy", "SMTP/POP3", "Direct"}));
    auto* web = On<QRadioButton>("Transport", CTransportPage::IdWeb);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->text(), QStringLiteral("WEB-Interface"));
    Tick(web);
    // Restored as 1, TRNMode becomes 0 with the click on the web radio.
    EXPECT_EQ(TheManager().ConfigCopy->TRNMode, 0u);
    EXPECT_TRUE(web->isChecked());
    EXPECT_FALSE(On<QRadioButton>("Transport", CTransportPage::IdMail)->isChecked());
    Tick(web);   // a second click keeps it checked
    EXPECT_TRUE(web->isChecked());
}

TEST_F(SettingsWindowTest, AnUnsignedFieldRefusesLettersWithItsMessage)
{
    auto* every = On<QLineEdit>("Transport", CTransportPage::IdEvery);
    ASSERT_NE(every, nullptr);
    every->setFocus();
    every->selectAll();
    QTest::keyClicks(every, "7x");
    EXPECT_EQ(TheManager().ConfigCopy->Every, 7u);   // "7" was taken, "7x" was refused
    EXPECT_EQ(window->MessageLine()->text(), QString(CDataExchange::UnsignedRefusal));
    // The field keeps showing the refused text even though the copy holds 7.
    EXPECT_EQ(every->text(), QStringLiteral("7x"));
}

TEST_F(SettingsWindowTest, UsingTheProxyEnablesItsFields)
{
    auto* address = On<QLineEdit>("Proxy", CProxyPage::IdAddress);
    auto* auth = On<QCheckBox>("Proxy", CProxyPage::IdUseAuth);
    auto* user = On<QLineEdit>("Proxy", CProxyPage::IdUser);
    EXPECT_FALSE(address->isEnabled());
    EXPECT_FALSE(auth->isEnabled());
    // Ticking the proxy box enables the address and the auth box; the user field waits for auth.
    Tick(On<QCheckBox>("Proxy", CProxyPage::IdUseProxy));
    EXPECT_TRUE(address->isEnabled());
    EXPECT_TRUE(auth->isEnabled());
    EXPECT_FALSE(user->isEnabled());
    Tick(auth);
    EXPECT_TRUE(user->isEnabled());
    QTest::keyClicks(address, "proxy.local");
    EXPECT_STREQ(TheManager().Edit.P1, "proxy.local");
    // Param gains both flags from the two ticks.
    EXPECT_EQ(TheManager().Edit.Param, DWORD(ParamUseProxy | ParamProxyAuth));
}

TEST_F(SettingsWindowTest, ServersAreAddedAndDeleted)
{
    auto* text = On<QLineEdit>("Direct", CDirectPage::IdNewServer);
    auto* add = On<QPushButton>("Direct", CDirectPage::IdAdd);
    auto* remove = On<QPushButton>("Direct", CDirectPage::IdDelete);
    auto* list = On<QListWidget>("Direct", CDirectPage::IdServers);
    EXPECT_FALSE(add->isEnabled());
    // Added as beta and then alpha, yet alpha is first below, so the list keeps its entries
    // sorted.
    for (const char* server : {"beta.example", "alpha.example"}) {
        text->selectAll();
        QTest::keyClicks(text, server);
        EXPECT_TRUE(add->isEnabled());
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_FALSE(add->isEnabled());   // now listed
    }
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("alpha.example"));
    EXPECT_FALSE(remove->isEnabled());
    // Clicking the center of the first item's rectangle selects it, which enables Delete.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("beta.example"));
    // Deleting alpha also removes it from Edit.Servers.
    ASSERT_EQ(TheManager().Edit.Servers.GetCount(), 1);
    EXPECT_STREQ(TheManager().Edit.Servers.GetHead(), "beta.example");
}

TEST_F(SettingsWindowTest, OkAppliesWhatWasChangedAndCancelDoesNot)
{
    auto* every = On<QLineEdit>("Transport", CTransportPage::IdEvery);
    every->selectAll();
    QTest::keyClicks(every, "9");
    // Cancel after typing 9: the callback does not run and the saved Every stays 5.
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(Saved("Every"), "5");

    // Shown again without retyping, so OK applies the 9 that was typed before Cancel.
    window->show();
    QTest::mouseClick(window->OkButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(Saved("Every"), "9");
}

TEST(ZelpSettingsTest, DrawsEveryPageOffscreenAndWithoutADisplaySaysWhatToDoInstead)
{
    TempDir dir;
    const std::string zelp = std::string(std::getenv("POSTRIDER_BIN_DIR")) + "/zelp --home " + dir.Path() + "/home";
    // The game is set up first, so the settings command has a game to open.
    ASSERT_EQ(std::system((zelp + " game set Galaxy TRNMode=1 >/dev/null").c_str()), 0);
    const std::string shots = dir.Path() + "/shots";
    ASSERT_EQ(std::system((zelp + " settings Galaxy --screenshot " + shots + " >/dev/null").c_str()), 0);
    for (const char* page : {"transport", "connection", "web", "proxy", "smtp-pop3", "direct"})
        EXPECT_GT(std::filesystem::file_size(shots + "/" + page + ".png"), 1000u) << page;

    // env -u removes the three display variables for this run only; standard error goes to the
    // file err.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + zelp +
                                " settings Galaxy 2>" + dir.Path() + "/err";
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::string said = dir.Read("err");
    EXPECT_NE(said.find("no display"), std::string::npos) << said;
    EXPECT_NE(said.find("zelp game set Galaxy"), std::string::npos) << said;
    // The advice must be a single line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}
