// One control of a dialog (CDialog), held in memory: its text, enabling and visibility, check
// state, items and selection, spin range and position. The dialog creates its controls from
// its template and owns them; a control lives as long as its dialog.
//
// Two kinds of calls change a control:
// - The program's calls (SetWindowText, SetCheck, AddString, SetCurSel, SetPos32, ...) behave as
//   the window system's controls do: only setting an edit's text sends EN_CHANGE to the dialog's
//   message map; nothing else notifies a handler.
// - The user's calls (User...) are what a front-end or a test does in the person's place. They are
//   refused (FALSE, nothing changes) when the control is disabled or hidden, when its dialog is
//   disabled, or when the call does not fit the control's kind; otherwise they change the state
//   and send the notification the user's action sends (BN_CLICKED, EN_CHANGE, EN_KILLFOCUS,
//   CBN_SELCHANGE, LBN_SELCHANGE).
// Every change of state, from either side, is told to the dialog's observer.
//
// A call that does not fit the control's kind (a check on an edit, items on a button) does
// nothing and returns the "error" value of its kind (0, FALSE, LB_ERR). Indexes out of range
// likewise. Threads: the dialog's thread only.
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/DialogObserver.h"
#include "platform/DialogTemplate.h"
#include "platform/DialogTypes.h"
#include "platform/WindowMessages.h"

class CDialog;

class PLATFORM_API CDialogControl {
public:
    CDialogControl(CDialog& owner, const DialogItemTemplate& item);
    CDialogControl(const CDialogControl&) = delete;
    CDialogControl& operator=(const CDialogControl&) = delete;

    int GetDlgCtrlID() const { return m_item.id; }
    DialogControlKind Kind() const { return m_item.kind; }
    DWORD Style() const { return m_item.style; }
    const DialogItemTemplate& Template() const { return m_item; }
    CDialog& Owner() const { return m_owner; }

    BOOL IsWindowEnabled() const { return m_enabled ? TRUE : FALSE; }
    void EnableWindow(BOOL enable);
    BOOL IsWindowVisible() const { return m_visible ? TRUE : FALSE; }
    void ShowWindow(BOOL show);
    // Enabled, visible, and its dialog enabled: what the user can work.
    BOOL AcceptsInput() const;

    CString GetWindowText() const { return m_text; }
    // An edit then sends EN_CHANGE, whether or not the text differs.
    void SetWindowText(const char* text);

    // Check box and radio button: 0 clear, 1 checked.
    int GetCheck() const { return m_check; }
    void SetCheck(int check);

    // Drop-down list and list box. Sorted ones insert in order of the text ignoring ASCII case,
    // after equal texts; others append. AddString returns the new index.
    int GetCount() const;
    int AddString(const char* text);
    // Returns the number of items left, LB_ERR for a bad index.
    int DeleteString(int index);
    void ResetContent();
    CString GetText(int index) const;   // empty for a bad index
    // The first item after `startAfter` (-1: from the first), going round once, whose text begins
    // with `prefix` (FindString, SelectString) or equals `text` (FindStringExact), ignoring ASCII
    // case. LB_ERR when none.
    int FindString(int startAfter, const char* prefix) const;
    int FindStringExact(int startAfter, const char* text) const;
    // FindString, and the item found becomes the current one; LB_ERR (selection unchanged) when none.
    int SelectString(int startAfter, const char* prefix);
    // The current item (a list with multiple selection: the first selected one), LB_ERR when none.
    int GetCurSel() const;
    // -1 clears the selection. Returns the index, LB_ERR for -1 or a bad index.
    int SetCurSel(int index);
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    // Selection of a list box item; SetSel with index -1 selects or clears every item.
    int GetSel(int index) const;
    int SetSel(int index, BOOL select);
    int GetSelCount() const;
    std::vector<int> GetSelItems() const;

    // Spin. The position stays inside the range (either bound may be the larger); with
    // UDS_SETBUDDYINT a new position is written into the buddy as decimal text.
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const;
    int SetPos32(int position);   // returns the previous position
    int GetPos32() const { return m_position; }
    CDialogControl* GetBuddy() const { return m_buddy; }
    void SetBuddy(CDialogControl* buddy) { m_buddy = buddy; }

    // The user's actions.
    BOOL UserType(const char* text);                       // edit: replaces the text
    BOOL UserClick();                                      // button, check box (toggles), radio (checks)
    BOOL UserChoose(int index);                            // drop-down list or single-selection list box
    BOOL UserSelectItems(const std::vector<int>& indexes); // list box: exactly these become selected
    BOOL UserStep(int delta);                              // spin: from the buddy's number, within the range
    BOOL UserLeave();                                      // edit: the focus leaves it

private:
    struct Item {
        CString text;
        DWORD_PTR data = 0;
        bool selected = false;
    };

    bool IsList() const;
    bool IsMultipleSelection() const;
    bool HasItem(int index) const { return index >= 0 && index < static_cast<int>(m_items.size()); }
    void Changed(DialogChange change);
    void Notify(WORD code);

    CDialog& m_owner;
    DialogItemTemplate m_item;
    CString m_text;
    bool m_enabled;
    bool m_visible = true;
    int m_check = 0;
    std::vector<Item> m_items;
    int m_current = LB_ERR;   // single selection only
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
    CDialogControl* m_buddy = nullptr;
};
