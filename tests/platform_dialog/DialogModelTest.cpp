/*
 * Tests the dialog model through SamplePage, a page built from the Sample template whose handlers
 * record each notification as "id:code". A DialogFrontEndFake stands in for the window system:
 * while it lives it collects message boxes and folder choices and runs modal dialogs from a
 * script. Tests act as the person through User* calls and as the program through setters. They
 * then compare control states, the members read by UpdateData, the recorded events and what a
 * Recorder observer heard. Create must come before any data exchange, and a page is created only
 * once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CComboBox.h"
#include "platform/CDataExchange.h"
#include "platform/CDialog.h"
#include "platform/DialogFrontEnd.h"
#include "tests/support/DialogFrontEndFake.h"

namespace {

// Control ids, whose numbers appear in the recorded events, e.g. "103:click" for Flag.
enum : int {
    Name = 100, Count = 101, CountSpin = 102, Flag = 103,
    ModeA = 104, ModeB = 105, ModeC = 106, SideA = 107, SideB = 108,
    Choice = 109, Servers = 110, Apply = 111,
};

// ModeA and SideA carry WS_GROUP, so ModeA to ModeC form one radio group and SideA and SideB
// another. The spin sits right after Count, the control it takes as its buddy. Choice and Servers
// are sorted, and Servers allows several selections.
const DialogTemplate Sample{
    500, "", 250, 170, "MS Sans Serif", 8,
    {
        {IDC_STATIC, DialogControlKind::Static, "Name:", 0, 5, 5, 40, 8},
        {Name, DialogControlKind::Edit, "", 0, 50, 5, 100, 12},
        {Count, DialogControlKind::Edit, "", ES_NUMBER, 50, 20, 30, 12},
        {CountSpin, DialogControlKind::Spin, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT, 80, 20, 10, 12},
        {Flag, DialogControlKind::CheckBox, "Flag", 0, 5, 35, 60, 10},
        {ModeA, DialogControlKind::RadioButton, "A", WS_GROUP, 5, 50, 30, 10},
        {ModeB, DialogControlKind::RadioButton, "B", 0, 40, 50, 30, 10},
        {ModeC, DialogControlKind::RadioButton, "C", 0, 75, 50, 30, 10},
        {SideA, DialogControlKind::RadioButton, "Left", WS_GROUP, 5, 65, 30, 10},
        {SideB, DialogControlKind::RadioButton, "Right", 0, 40, 65, 30, 10},
        {Choice, DialogControlKind::DropDownList, "", CBS_SORT, 5, 80, 100, 60},
        {Servers, DialogControlKind::ListBox, "", LBS_SORT | LBS_MULTIPLESEL, 5, 95, 100, 50},
        {Apply, DialogControlKind::Button, "&Apply", 0, 120, 95, 40, 14},
    }};

// A page with one member per data-exchange control and a handler for every notification it
// can get, each recording "id:code" with the members it read at that moment.
class SamplePage : public CDialog {
public:
    // Registers one handler for each notification the tests send: edit changes for Name and Count,
    // leaving Name, clicks on the check box, radios and button, and selection changes for both
    // lists.
    SamplePage() : CDialog(Sample)
    {
        for (int id : {Name, Count})
            OnCommand(id, EN_CHANGE, [this, id] { Record(id, "change"); });
        OnCommand(Name, EN_KILLFOCUS, [this] { Record(Name, "leave"); });
        for (int id : {Flag, ModeA, ModeB, ModeC, SideA, SideB, Apply})
            OnCommand(id, BN_CLICKED, [this, id] { Record(id, "click"); });
        OnCommand(Choice, CBN_SELCHANGE, [this] { Record(Choice, "select"); });
        OnCommand(Servers, LBN_SELCHANGE, [this] { Record(Servers, "select"); });
    }

    CString name = "first";
    UINT count = 7;
    int flag = 1;
    // mode 1 checks ModeB at creation, and side -1 checks no Side radio.
    int mode = 1;
    int side = -1;
    std::vector<std::string> events;
    // When set, each handler first reads every member with UpdateData(TRUE), so a test can see
    // what a handler reads at that moment.
    bool readInHandlers = false;

protected:
    // Members are exchanged in this order, and a refused field does not stop the ones after it.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, Name, name);
        DDX_Text(dx, Count, count);
        DDX_Check(dx, Flag, flag);
        DDX_Radio(dx, ModeA, mode);
        DDX_Radio(dx, SideA, side);
    }

private:
    void Record(int id, const char* what)
    {
        if (readInHandlers)
            UpdateData(TRUE);
        events.push_back(std::to_string(id) + ":" + what);
    }
};

// Keeps the id and kind of each change the observer is told about, in order.
class Recorder : public DialogObserver {
public:
    void ControlChanged(CDialog&, CDialogControl& control, DialogChange change) override
    {
        changes.push_back({control.GetDlgCtrlID(), change});
    }
    std::vector<std::pair<int, DialogChange>> changes;
};

class DialogModelTest : public ::testing::Test {
protected:
    // The page is created before each test, and its events are then cleared so that only what the
    // test does is recorded.
    void SetUp() override { ASSERT_TRUE(page.Create(nullptr)); page.events.clear(); }
    // Dereferences the control of id, so only ids that have a control may be passed; IDC_STATIC
    // has none.
    CDialogControl& Item(int id) { return *page.GetDlgItem(id); }

    // Declared before the page, so the fake exists for the page's whole life.
    DialogFrontEndFake frontEnd;
    SamplePage page;
};

} // namespace

TEST_F(DialogModelTest, InitialisationShowsTheMembersAndReadingTakesThePersonsEdits)
{
    EXPECT_STREQ(Item(Name).GetWindowText(), "first");
    EXPECT_STREQ(Item(Count).GetWindowText(), "7");
    EXPECT_EQ(Item(Flag).GetCheck(), 1);
    EXPECT_EQ(Item(ModeB).GetCheck(), 1);
    EXPECT_EQ(Item(SideA).GetCheck() + Item(SideB).GetCheck(), 0);
    EXPECT_EQ(page.GetDlgItem(IDC_STATIC), nullptr);

    EXPECT_TRUE(Item(Name).UserType("second"));
    // Spaces around the number are accepted, giving 42.
    EXPECT_TRUE(Item(Count).UserType(" 42 "));
    // Clicking the check box toggles it from 1 to 0. Clicking ModeC and SideB makes mode 2 and
    // side 1, each being the index within its own group.
    EXPECT_TRUE(Item(Flag).UserClick());
    EXPECT_TRUE(Item(ModeC).UserClick());
    EXPECT_TRUE(Item(SideB).UserClick());
    ASSERT_TRUE(page.UpdateData(TRUE));
    EXPECT_STREQ(page.name, "second");
    EXPECT_EQ(page.count, 42u);
    EXPECT_EQ(page.flag, 0);
    EXPECT_EQ(page.mode, 2);
    EXPECT_EQ(page.side, 1);
    // A clean read shows no message.
    EXPECT_TRUE(frontEnd.messages.empty());
}

TEST_F(DialogModelTest, ClickingARadioClearsOnlyItsOwnGroup)
{
    Item(SideA).UserClick();
    // Clicking ModeA clears ModeB in its own group but leaves SideA, in the other group, checked.
    Item(ModeA).UserClick();
    EXPECT_EQ(Item(ModeA).GetCheck(), 1);
    EXPECT_EQ(Item(ModeB).GetCheck(), 0);
    EXPECT_EQ(Item(SideA).GetCheck(), 1);
    Item(ModeA).UserClick();   // clicking the checked one keeps it checked
    EXPECT_EQ(Item(ModeA).GetCheck(), 1);
}

TEST_F(DialogModelTest, AnUnsignedFieldRefusesWhatIsNotAnUnsignedNumber)
{
    // Each text is typed into Count and read. Zero, the largest UINT and numbers with surrounding
    // spaces are accepted. Empty text, letters, any sign, trailing letters and an inner space are
    // refused, as are 4294967296 (one past the UINT range) and longer overflows.
    struct Case {
        const char* text;
        bool taken;
        UINT value;
    } cases[] = {
        {"0", true, 0},          {"4294967295", true, 4294967295u}, {"\t12 ", true, 12},
        {"", false, 0},          {"abc", false, 0},                 {"-1", false, 0},
        {"+5", false, 0},        {"12a", false, 0},                 {"4294967296", false, 0},
        {"1 2", false, 0},       {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset before each case, so a refused text leaves count at 7. Name and Flag, exchanged
        // before and after Count, must still be read, and flag is set back to 1 so the next case
        // shows it read again.
        page.count = 7;
        page.name = "old";
        frontEnd.messages.clear();
        Item(Name).UserType("new");
        Item(Count).UserType(c.text);
        Item(Flag).SetCheck(0);
        EXPECT_EQ(page.UpdateData(TRUE), c.taken ? TRUE : FALSE);
        EXPECT_EQ(page.count, c.taken ? c.value : 7u);
        // The other members are read all the same, before and after the refused field.
        EXPECT_STREQ(page.name, "new");
        EXPECT_EQ(page.flag, 0);
        // A refusal shows exactly the UnsignedRefusal message, and an accepted text shows none.
        EXPECT_EQ(frontEnd.messages, c.taken ? std::vector<std::string>{}
                                             : std::vector<std::string>{CDataExchange::UnsignedRefusal});
        page.flag = 1;
    }
}

TEST_F(DialogModelTest, OneMessageForSeveralRefusedFieldsAndNoHandlerRunsWhileShowing)
{
    Recorder recorder;
    page.SetObserver(&recorder);
    page.name = "shown";
    page.count = 3;
    page.UpdateData(FALSE);   // sets both edits' texts: their change handlers stay locked out
    EXPECT_TRUE(page.events.empty());
    EXPECT_FALSE(recorder.changes.empty());   // the front-end still hears it
    page.SetObserver(nullptr);
    EXPECT_STREQ(Item(Count).GetWindowText(), "3");

    // Typed by the person, so the change handler runs, but with readInHandlers still off it reads
    // nothing.
    Item(Count).UserType("bad");
    page.readInHandlers = true;
    Item(Flag).UserClick();         // its handler reads: one refusal
    EXPECT_EQ(frontEnd.messages.size(), 1u);
    EXPECT_EQ(page.flag, 0);        // read although Count was refused
}

TEST_F(DialogModelTest, NotificationsReachTheMessageMapAsTheWindowSystemSendsThem)
{
    // Items are added first so the program's selection calls below have something to select;
    // events from adding are dropped.
    Item(Choice).AddString("x");
    Item(Servers).AddString("s");
    page.events.clear();

    // The program's calls: only an edit's new text notifies.
    Item(Name).SetWindowText("set");
    Item(Flag).SetCheck(0);
    Item(Choice).SetCurSel(0);
    Item(Servers).SetSel(-1, TRUE);
    Item(CountSpin).SetPos32(3);   // writes the buddy
    // Of the program's calls, only setting Name's text and the spin writing its buddy Count
    // produce events. The check box, the list selections and the spin position notify nothing
    // themselves.
    EXPECT_EQ(page.events, (std::vector<std::string>{"100:change", "101:change"}));

    page.events.clear();
    Item(Name).UserType("typed");
    Item(Name).UserLeave();
    Item(Flag).UserClick();
    Item(ModeA).UserClick();
    Item(Apply).UserClick();
    Item(Choice).UserChoose(0);
    Item(Servers).UserSelectItems({});
    // Each of the person's actions notifies in the order made, including an empty selection in the
    // list.
    EXPECT_EQ(page.events, (std::vector<std::string>{"100:change", "100:leave", "103:click", "104:click",
                                                      "111:click", "109:select", "110:select"}));
}

TEST_F(DialogModelTest, DisabledHiddenOrMisfittingControlsRefuseThePerson)
{
    Item(Choice).AddString("x");
    page.events.clear();
    // A disabled check box refuses the click and keeps its check; a hidden edit refuses typing.
    Item(Flag).EnableWindow(FALSE);
    EXPECT_FALSE(Item(Flag).UserClick());
    EXPECT_EQ(Item(Flag).GetCheck(), 1);
    Item(Flag).EnableWindow(TRUE);
    Item(Name).ShowWindow(FALSE);
    EXPECT_FALSE(Item(Name).UserType("hidden"));
    Item(Name).ShowWindow(TRUE);

    // Disabling the page keeps each control's own enabled state but makes the control refuse
    // input.
    page.EnableWindow(FALSE);
    EXPECT_TRUE(Item(Apply).IsWindowEnabled());   // its own state stays
    EXPECT_FALSE(Item(Apply).AcceptsInput());
    EXPECT_FALSE(Item(Apply).UserClick());
    EXPECT_FALSE(Item(Choice).UserChoose(0));
    page.EnableWindow(TRUE);

    // Actions that do not fit the control are refused. These are clicking an edit, typing into a
    // check box, choosing index 5 of a one-item list, selecting item 3 of an empty list, and
    // adding a string to a button, which returns LB_ERR. None of them records an event or changes
    // the edit's text.
    EXPECT_FALSE(Item(Name).UserClick());
    EXPECT_FALSE(Item(Flag).UserType("x"));
    EXPECT_FALSE(Item(Choice).UserChoose(5));
    EXPECT_FALSE(Item(Servers).UserSelectItems({3}));
    EXPECT_EQ(Item(Name).GetCheck(), 0);
    EXPECT_EQ(Item(Apply).AddString("x"), LB_ERR);
    EXPECT_TRUE(page.events.empty());
    EXPECT_STREQ(Item(Name).GetWindowText(), "first");
}

TEST_F(DialogModelTest, SortedListsFindAndSelectIgnoringCase)
{
    CDialogControl& choice = Item(Choice);
    // Added as beta, Alpha, gamma, alpha. The sort ignores case, and "Alpha" stays before "alpha"
    // as it was added first.
    for (const char* text : {"beta", "Alpha", "gamma", "alpha"})
        choice.AddString(text);
    EXPECT_EQ(choice.GetCount(), 4);
    std::vector<std::string> order;
    for (int i = 0; i < choice.GetCount(); ++i)
        order.push_back(choice.GetText(i).Str());
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma"}));

    // SelectString matches by prefix, ignoring case, so "GAM" finds gamma at 3. A failed search
    // leaves the selection where it was.
    EXPECT_EQ(choice.SelectString(-1, "GAM"), 3);
    EXPECT_EQ(choice.GetCurSel(), 3);
    EXPECT_EQ(choice.SelectString(-1, "delta"), CB_ERR);
    EXPECT_EQ(choice.GetCurSel(), 3);                   // unchanged
    EXPECT_EQ(choice.FindString(0, "alp"), 1);         // starts after the given item
    EXPECT_EQ(choice.FindString(1, "alp"), 0);         // and goes round
    // FindStringExact needs the whole text, ignoring case.
    EXPECT_EQ(choice.FindStringExact(-1, "BETA"), 2);
    EXPECT_EQ(choice.FindStringExact(-1, "bet"), CB_ERR);
    EXPECT_EQ(choice.AddString("zeta"), 4);
    // DeleteString returns the remaining count, going from 5 to 4 after "zeta" was added, and the
    // selection at 3 moves down to 2. Deleting the selected item then leaves no selection.
    EXPECT_EQ(choice.DeleteString(0), 4);
    EXPECT_EQ(choice.GetCurSel(), 2);                   // "gamma" moved up
    EXPECT_EQ(choice.DeleteString(2), 3);
    EXPECT_EQ(choice.GetCurSel(), CB_ERR);
}

TEST_F(DialogModelTest, AMultipleSelectionListKeepsEachItemsSelection)
{
    CDialogControl& list = Item(Servers);
    // Sorted, the list reads a, b, c, so selecting 0 and 2 picks a and c.
    for (const char* text : {"c", "a", "b"})
        list.AddString(text);
    ASSERT_TRUE(list.UserSelectItems({0, 2}));
    EXPECT_EQ(list.GetSelCount(), 2);
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{0, 2}));
    EXPECT_EQ(list.SetCurSel(1), LB_ERR);   // no single current item here
    // Deleting "a" moves "c" from 2 to 1, keeping its selection.
    list.DeleteString(0);
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{1}));
    // Index -1 applies to every item: both remaining items are selected, then none.
    list.SetSel(-1, TRUE);
    EXPECT_EQ(list.GetSelCount(), 2);
    list.SetSel(-1, FALSE);
    EXPECT_EQ(list.GetSelCount(), 0);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
}

TEST_F(DialogModelTest, ASpinStepsFromItsBuddysNumberWithinItsRange)
{
    CDialogControl& spin = Item(CountSpin);
    // The auto buddy is Count, the control before the spin in the template.
    ASSERT_EQ(spin.GetBuddy(), &Item(Count));
    spin.SetRange32(0, 10);
    spin.SetPos32(4);
    EXPECT_STREQ(Item(Count).GetWindowText(), "4");
    // Positions are clamped to the range, so 50 becomes 10.
    spin.SetPos32(50);
    EXPECT_EQ(spin.GetPos32(), 10);
    Item(Count).UserType("8");
    // A step starts from the number in the buddy: 8 + 1 = 9, then 9 + 5 = 14, clamped to 10.
    ASSERT_TRUE(spin.UserStep(1));
    EXPECT_EQ(spin.GetPos32(), 9);
    spin.UserStep(5);
    EXPECT_EQ(spin.GetPos32(), 10);
    Item(Count).UserType("junk");   // not a number: the step starts from the position
    spin.UserStep(-3);
    // From position 10, a step of -3 gives 7, which is also written into the buddy.
    EXPECT_EQ(spin.GetPos32(), 7);
    EXPECT_STREQ(Item(Count).GetWindowText(), "7");
    // Narrowing the range clamps the current position from 7 down to 5.
    spin.SetRange32(0, 5);
    EXPECT_EQ(spin.GetPos32(), 5);
}

TEST_F(DialogModelTest, TheObserverHearsEveryChangeAlsoThoseMadeByHandlers)
{
    Recorder recorder;
    page.SetObserver(&recorder);
    page.readInHandlers = true;
    // With readInHandlers set, the Flag handler's read adds no change of its own.
    Item(Flag).UserClick();
    Item(Name).EnableWindow(FALSE);
    Item(Name).EnableWindow(FALSE);   // no change, nothing told
    Item(Choice).AddString("x");
    Item(Choice).UserChoose(0);
    Item(CountSpin).SetPos32(2);
    using C = DialogChange;
    // The spin's new position is heard as Range for the spin, then as Text for its buddy Count.
    EXPECT_EQ(recorder.changes, (std::vector<std::pair<int, C>>{
                                    {Flag, C::Check}, {Name, C::Enabled}, {Choice, C::Items},
                                    {Choice, C::Selection}, {CountSpin, C::Range}, {Count, C::Text}}));
    EXPECT_EQ(page.count, 2u);   // the buddy's change handler read it
    recorder.changes.clear();
    // Disabling the page tells one change per control, the static label included.
    page.EnableWindow(FALSE);
    EXPECT_EQ(recorder.changes.size(), static_cast<size_t>(page.GetControlCount()));
    page.SetObserver(nullptr);
}

TEST(DialogTemplateTest, MalformedTemplatesAndASecondCreateFail)
{
    // A duplicate id 5 makes creation fail, and so does a spin with UDS_AUTOBUDDY whose only
    // earlier control is a button. Repeated IDC_STATIC ids are allowed.
    const DialogTemplate twice{1, "", 10, 10, "", 8,
                               {{5, DialogControlKind::Edit, "", 0, 0, 0, 1, 1},
                                {5, DialogControlKind::Button, "", 0, 0, 0, 1, 1}}};
    const DialogTemplate lonelySpin{2, "", 10, 10, "", 8,
                                    {{5, DialogControlKind::Button, "", 0, 0, 0, 1, 1},
                                     {6, DialogControlKind::Spin, "", UDS_AUTOBUDDY, 0, 0, 1, 1}}};
    const DialogTemplate statics{3, "", 10, 10, "", 8,
                                 {{IDC_STATIC, DialogControlKind::Static, "a", 0, 0, 0, 1, 1},
                                  {IDC_STATIC, DialogControlKind::GroupBox, "b", 0, 0, 0, 1, 1}}};
    CDialog a(twice), b(lonelySpin), c(statics);
    EXPECT_FALSE(a.Create(nullptr));
    EXPECT_FALSE(b.Create(nullptr));
    EXPECT_TRUE(c.Create(nullptr));
    // Creating an already created page again fails and adds no controls.
    EXPECT_FALSE(c.Create(nullptr));
    EXPECT_EQ(c.GetControlCount(), 2);
    EXPECT_FALSE(a.UpdateData(TRUE));   // nothing to read before it exists
}

TEST(DialogModalTest, ModalDialogsRunThroughTheFrontEnd)
{
    {
        SamplePage page;
        // Without a front-end a modal dialog cannot run, so it returns -1.
        EXPECT_EQ(page.DoModal(), -1);   // no front-end
    }
    DialogFrontEndFake frontEnd;
    {
        SamplePage page;
        // The script plays the person during DoModal. OK with an unreadable Count is refused with
        // one message, and OK after typing "12" ends the dialog.
        frontEnd.modalScript = [](CDialog& dialog) {
            dialog.GetDlgItem(Count)->UserType("x");
            dialog.Notify(IDOK, BN_CLICKED);       // refused: the dialog stays
            EXPECT_FALSE(dialog.IsEnded());
            dialog.GetDlgItem(Count)->UserType("12");
            dialog.Notify(IDOK, BN_CLICKED);
        };
        EXPECT_EQ(page.DoModal(), IDOK);
        EXPECT_EQ(page.count, 12u);
        EXPECT_EQ(frontEnd.messages.size(), 1u);
    }
    {
        SamplePage page;
        frontEnd.modalScript = [](CDialog& dialog) { dialog.Notify(IDCANCEL, BN_CLICKED); };
        EXPECT_EQ(page.DoModal(), IDCANCEL);
        // A page already made cannot run modally again.
        EXPECT_EQ(page.DoModal(), -1);   // made already
    }
}

TEST(DialogFrontEndTest, MessageBoxAndFolderChooserGoToTheInstalledFrontEnd)
{
    CString chosen("kept");
    // Without a front-end the message box returns 0 and the folder chooser fails, leaving chosen
    // as it was.
    EXPECT_EQ(AfxMessageBox("nobody sees this"), 0);
    EXPECT_FALSE(BrowseForFolder(nullptr, "Pick", "/tmp", chosen));
    {
        DialogFrontEndFake frontEnd;
        // The fake answers browses from this list. Once the list is empty, the chooser reports a
        // cancel and chosen keeps the last folder.
        frontEnd.folders.push_back("/data/reports");
        EXPECT_EQ(AfxMessageBox("hello"), IDOK);
        EXPECT_TRUE(BrowseForFolder(nullptr, "Pick", "/tmp", chosen));
        EXPECT_STREQ(chosen, "/data/reports");
        EXPECT_FALSE(BrowseForFolder(nullptr, "Again", nullptr, chosen));   // cancelled
        EXPECT_STREQ(chosen, "/data/reports");
        EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"hello"});
        ASSERT_EQ(frontEnd.browses.size(), 2u);
        EXPECT_EQ(frontEnd.browses[1].title, "Again");
        // A null start folder is passed on as an empty one.
        EXPECT_EQ(frontEnd.browses[1].start, "");
    }
    // Destroying the fake removes it as the front-end.
    EXPECT_EQ(GetDialogFrontEnd(), nullptr);
}

// A drop-down list handle: unbound it does nothing; DDX_Control binds it to the control of its
// id and refuses a control of another kind.
TEST(ComboBoxTest, BindsThroughTheDataExchangeOnlyToADropDownList)
{
    // An unbound handle returns CB_ERR, 0 or an empty text from every call and changes nothing.
    CComboBox unbound;
    EXPECT_EQ(unbound.AddString("x"), CB_ERR);
    EXPECT_EQ(unbound.GetCount(), 0);
    EXPECT_EQ(unbound.GetCurSel(), CB_ERR);
    EXPECT_EQ(unbound.SetCurSel(0), CB_ERR);
    EXPECT_EQ(unbound.GetLBText(0), CString(""));
    unbound.ResetContent();

    SamplePage page;
    ASSERT_TRUE(page.Create(nullptr));
    CComboBox list;
    // An exchange on the created page, with FALSE as its second argument, binds the handle through
    // DDX_Control; its calls then act on the page's own sorted list.
    CDataExchange dx(&page, FALSE);
    DDX_Control(&dx, Choice, list);
    EXPECT_EQ(list.GetControl(), page.GetDlgItem(Choice));
    list.ResetContent();
    list.AddString("beta");
    list.AddString("Alpha");
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetLBText(0), CString("Alpha")) << "the page's list is sorted";
    EXPECT_EQ(list.SetCurSel(1), 1);
    EXPECT_EQ(page.GetDlgItem(Choice)->GetCurSel(), 1);

    // Binding to the edit throws std::logic_error, and Attach to it returns false.
    EXPECT_THROW(DDX_Control(&dx, Name, list), std::logic_error) << "an edit is no drop-down list";
    EXPECT_FALSE(list.Attach(page.GetDlgItem(Name)));
    EXPECT_EQ(list.GetControl(), page.GetDlgItem(Choice)) << "a refused binding keeps the old one";
}
