// The modem pick dialog, driven through the layer's dialog model (no window system): what it
// lists, how a choice reaches the manager, and what OK and Cancel leave behind.
#include "devices/CModemManager.h"
#include "devices/CModemPickDialog.h"
#include "platform/CWnd.h"
#include "tests/support/DialogFrontEndFake.h"
#include "tests/support/SerialTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

const char kClass[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\";

void Install(const std::string& index, const std::map<std::string, std::string>& values)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kClass + index).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, text] : values)
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

std::vector<std::string> Items(const CDialogControl& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetText(i).Str());
    return items;
}

class ModemPickDialogTest : public ::testing::Test {
protected:
    // Two modems at indexes 0000 and 0002 (listed unsorted: "Zeta" before "Beta"), and a
    // virtual one between them that is no modem.
    void SetUp() override
    {
        Install("0000", {{"Model", "Zeta 56K"}, {"AttachedTo", "COM2"}});
        Install("0001", {{"Model", "IP Virtual Modem"}, {"AttachedTo", "COM9"}});
        Install("0002", {{"Model", "Beta 33.6"}, {"AttachedTo", "COM5"}});
    }

    serialtest::PrivateRegistry m_registry;
};

TEST_F(ModemPickDialogTest, ChildPageListsTheInstalledModemsAndEverySelectionChoosesOne)
{
    const DialogTemplate& page = CModemPickDialog::Template;
    EXPECT_EQ(page.id, 6000u);
    EXPECT_EQ(page.cx, 250);
    EXPECT_EQ(page.cy, 170);
    ASSERT_EQ(page.items.size(), 4u) << "an icon, two texts and the list; nothing to confirm";
    EXPECT_EQ(page.items[0].kind, DialogControlKind::Icon);
    EXPECT_STREQ(page.items[1].text, "More than one modem was detected.");
    EXPECT_STREQ(page.items[2].text, "Please select a modem for testing.");
    EXPECT_EQ(page.items[3].id, 6000);
    EXPECT_EQ(page.items[3].kind, DialogControlKind::DropDownList);
    EXPECT_EQ(page.items[3].style & CBS_SORT, 0u);

    CWnd parent;
    CModemManager manager;
    manager.CreateConfig(&parent);
    CModemPickDialog* dialog = manager.GetPickDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsCreated());
    EXPECT_EQ(dialog->GetParent(), &parent);
    CDialogControl* list = dialog->GetDlgItem(CModemPickDialog::IdList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dialog->m_list.GetControl(), list) << "the data exchange binds the list";
    EXPECT_EQ(Items(*list), (std::vector<std::string>{"Zeta 56K", "Beta 33.6"})) << "registry order";
    // The first is selected and chosen at once.
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(dialog->GetChosen(), 0);
    EXPECT_EQ(manager.GetModemIndex(), 0);
    EXPECT_EQ(manager.GetComPort(), CString("COM2"));

    ASSERT_TRUE(list->UserChoose(1));
    EXPECT_EQ(dialog->GetChosen(), 1);
    EXPECT_EQ(manager.GetModemIndex(), 2);
    EXPECT_EQ(manager.GetComPort(), CString("COM5"));

    // Copies and assignments never take the dialog over; the target keeps its own.
    CModemManager copy(manager);
    EXPECT_EQ(copy.GetPickDialog(), nullptr);
    EXPECT_EQ(copy.GetComPort(), CString("COM5"));
    CModemManager other;
    other.CreateConfig(nullptr);
    CModemPickDialog* own = other.GetPickDialog();
    other = manager;
    EXPECT_EQ(other.GetPickDialog(), own);

    // A new CreateConfig replaces the dialog (the old one is freed: the leak check sees it) and
    // starts again from the first modem.
    manager.CreateConfig(&parent);
    ASSERT_NE(manager.GetPickDialog(), nullptr);
    EXPECT_EQ(manager.GetPickDialog()->GetDlgItem(CModemPickDialog::IdList)->GetCurSel(), 0);
    EXPECT_EQ(manager.GetComPort(), CString("COM2"));
}

// Modal, through the front-end: what the person does, and what the manager holds afterwards.
// The manager held the second modem (COM5) before the dialog opened.
TEST_F(ModemPickDialogTest, ModalPickKeepsTheChoiceOnOkAndUndoesItOnCancel)
{
    struct Case {
        const char* name;
        int choose;     // -1: leave the first
        int button;     // IDOK or IDCANCEL
        int result;
        int chosen;
        const char* port;
        int index;
    };
    const Case cases[] = {
        {"OK on the first", -1, IDOK, IDOK, 0, "COM2", 0},
        {"OK on the second", 1, IDOK, IDOK, 1, "COM5", 2},
        {"Cancel after a choice", 0, IDCANCEL, IDCANCEL, -1, "COM5", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModemManager manager;
        manager.UpdateContent(1);
        CModemPickDialog dialog(&manager, true);
        DialogFrontEndFake frontEnd;
        std::vector<std::string> shown;
        frontEnd.modalScript = [&](CDialog& running) {
            CDialogControl* list = running.GetDlgItem(CModemPickDialog::IdList);
            shown = Items(*list);
            if (c.choose >= 0) {
                ASSERT_TRUE(list->UserChoose(c.choose));
            }
            ASSERT_TRUE(running.GetDlgItem(c.button)->UserClick());
        };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(shown, (std::vector<std::string>{"Zeta 56K", "Beta 33.6"}));
        EXPECT_EQ(dialog.GetChosen(), c.chosen);
        EXPECT_EQ(manager.GetComPort(), CString(c.port));
        EXPECT_EQ(manager.GetModemIndex(), c.index);
    }
}

TEST(ModemPickDialogEmptyTest, NoModemListsNothingAndChoosesNone)
{
    serialtest::PrivateRegistry registry;
    CModemManager manager;
    manager.CreateConfig(nullptr);
    ASSERT_NE(manager.GetPickDialog(), nullptr);
    CDialogControl* list = manager.GetPickDialog()->GetDlgItem(CModemPickDialog::IdList);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurSel(), LB_ERR);
    EXPECT_EQ(manager.GetPickDialog()->GetChosen(), -1);
    EXPECT_EQ(manager.GetModemIndex(), -1);
    EXPECT_TRUE(manager.IsEmptyComName());

    // Without a front-end a modal pick cannot be shown: -1, and the manager is untouched.
    ASSERT_EQ(GetDialogFrontEnd(), nullptr);
    CModemPickDialog modal(&manager, true);
    EXPECT_EQ(modal.DoModal(), -1);
    EXPECT_EQ(modal.IsCreated(), FALSE);
}

} // namespace
