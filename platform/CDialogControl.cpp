/*
 * Models one dialog control in memory: its text, check state, list items with selection and item
 * data, and a spin range with an optional buddy edit. Program calls such as SetWindowText,
 * SetCurSel or SetPos32 change state and report it through the owning dialog's Changed to its
 * observer. User... calls first check that the control accepts input, change the same state and
 * then send a notification through the dialog's Notify to the message map. A single-selection list
 * keeps m_current in step with insertions and deletions, while a multiple-selection list box uses
 * each item's selected flag instead.
 */
#include "platform/CDialogControl.h"

#include <algorithm>

#include "platform/CDataExchange.h"
#include "platform/CDialog.h"

namespace {

int CompareNoCase(const CString& a, const CString& b) { return a.CompareNoCase(b); }

bool BeginsNoCase(const CString& text, const char* prefix)
{
    // A null prefix counts as empty, which every text begins with, so FindString with null matches
    // the first item it examines.
    const CString start(prefix != nullptr ? prefix : "");
    return text.GetLength() >= start.GetLength() && text.Left(start.GetLength()).CompareNoCase(start) == 0;
}

} // namespace

CDialogControl::CDialogControl(CDialog& owner, const DialogItemTemplate& item)
    : m_owner(owner), m_item(item), m_text(item.text), m_enabled((item.style & WS_DISABLED) == 0)
{
}

bool CDialogControl::IsList() const
{
    return m_item.kind == DialogControlKind::DropDownList || m_item.kind == DialogControlKind::ListBox;
}

bool CDialogControl::IsMultipleSelection() const
{
    return m_item.kind == DialogControlKind::ListBox && (m_item.style & LBS_MULTIPLESEL) != 0;
}

void CDialogControl::Changed(DialogChange change) { m_owner.Changed(*this, change); }

void CDialogControl::Notify(WORD code) { m_owner.Notify(m_item.id, code); }

void CDialogControl::EnableWindow(BOOL enable)
{
    if (m_enabled == (enable != FALSE))
        return;
    m_enabled = enable != FALSE;
    Changed(DialogChange::Enabled);
}

void CDialogControl::ShowWindow(BOOL show)
{
    if (m_visible == (show != FALSE))
        return;
    m_visible = show != FALSE;
    Changed(DialogChange::Visible);
}

BOOL CDialogControl::AcceptsInput() const
{
    // Input needs the control enabled and visible and its dialog enabled, so disabling the dialog
    // blocks every User... call without touching any control's own flag.
    return m_enabled && m_visible && m_owner.IsWindowEnabled() ? TRUE : FALSE;
}

void CDialogControl::SetWindowText(const char* text)
{
    m_text = text;
    Changed(DialogChange::Text);
    // Every text change reports to the observer; only an edit also sends EN_CHANGE, which the
    // dialog drops while UpdateData runs.
    if (m_item.kind == DialogControlKind::Edit)
        Notify(EN_CHANGE);
}

void CDialogControl::SetCheck(int check)
{
    if (m_item.kind != DialogControlKind::CheckBox && m_item.kind != DialogControlKind::RadioButton)
        return;
    // Any nonzero check counts as 1, and setting the state the control already has reports
    // nothing; kinds other than check box and radio button ignore the call.
    const int value = check != 0 ? 1 : 0;
    if (m_check == value)
        return;
    m_check = value;
    Changed(DialogChange::Check);
}

int CDialogControl::GetCount() const { return IsList() ? static_cast<int>(m_items.size()) : LB_ERR; }

int CDialogControl::AddString(const char* text)
{
    if (!IsList())
        return LB_ERR;
    Item item;
    item.text = text;
    // Sorted insertion uses upper_bound with a case-insensitive compare, so a text equal to
    // existing ones goes after them: adding "b" to "A", "B", "c" places it at index 2.
    const bool sorted = (m_item.kind == DialogControlKind::DropDownList && (m_item.style & CBS_SORT) != 0) ||
                        (m_item.kind == DialogControlKind::ListBox && (m_item.style & LBS_SORT) != 0);
    auto at = m_items.end();
    if (sorted)
        at = std::upper_bound(m_items.begin(), m_items.end(), item,
                              [](const Item& a, const Item& b) { return CompareNoCase(a.text, b.text) < 0; });
    const int index = static_cast<int>(at - m_items.begin());
    m_items.insert(at, std::move(item));
    // An insertion at or before the current item shifts it up one: current 2 with an insertion at
    // 1 becomes 3. LB_ERR is below every index, so no selection stays none.
    if (m_current >= index)
        ++m_current;
    Changed(DialogChange::Items);
    return index;
}

int CDialogControl::DeleteString(int index)
{
    if (!IsList() || !HasItem(index))
        return LB_ERR;
    m_items.erase(m_items.begin() + index);
    // Deleting the current item clears the selection; deleting one before it shifts it down. The
    // result is the number of items left.
    if (m_current == index)
        m_current = LB_ERR;
    else if (m_current > index)
        --m_current;
    Changed(DialogChange::Items);
    return static_cast<int>(m_items.size());
}

void CDialogControl::ResetContent()
{
    if (!IsList())
        return;
    m_items.clear();
    m_current = LB_ERR;
    Changed(DialogChange::Items);
}

CString CDialogControl::GetText(int index) const { return IsList() && HasItem(index) ? m_items[index].text : CString(); }

int CDialogControl::FindString(int startAfter, const char* prefix) const
{
    const int count = IsList() ? static_cast<int>(m_items.size()) : 0;
    // The search starts after startAfter and wraps round; a startAfter outside the items, such as
    // -1, starts at 0. Example: 4 items, startAfter 2, examines 3, 0, 1, 2. An empty list skips
    // the loop, so the modulo never divides by zero.
    const int first = startAfter >= 0 && startAfter < count ? startAfter + 1 : 0;
    for (int n = 0; n < count; ++n) {
        const int index = (first + n) % count;
        if (BeginsNoCase(m_items[index].text, prefix))
            return index;
    }
    return LB_ERR;
}

int CDialogControl::FindStringExact(int startAfter, const char* text) const
{
    const int count = IsList() ? static_cast<int>(m_items.size()) : 0;
    const int first = startAfter >= 0 && startAfter < count ? startAfter + 1 : 0;
    for (int n = 0; n < count; ++n) {
        const int index = (first + n) % count;
        // Same order as FindString, but the whole text must match, ignoring case; a null text
        // matches only empty items.
        if (m_items[index].text.CompareNoCase(text != nullptr ? text : "") == 0)
            return index;
    }
    return LB_ERR;
}

int CDialogControl::SelectString(int startAfter, const char* prefix)
{
    const int index = FindString(startAfter, prefix);
    // Selects by prefix only; a multiple-selection list box still answers LB_ERR, since SetCurSel
    // refuses it.
    return index == LB_ERR ? LB_ERR : SetCurSel(index);
}

int CDialogControl::GetCurSel() const
{
    if (!IsList())
        return LB_ERR;
    // A multiple-selection list box answers with its first selected item.
    if (IsMultipleSelection()) {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].selected)
                return static_cast<int>(i);
        return LB_ERR;
    }
    return m_current;
}

int CDialogControl::SetCurSel(int index)
{
    // -1 is accepted and clears the selection, yet returns LB_ERR like a failure; a change is
    // reported only when the index differs.
    if (!IsList() || IsMultipleSelection() || (index != -1 && !HasItem(index)))
        return LB_ERR;
    if (m_current != index) {
        m_current = index;
        Changed(DialogChange::Selection);
    }
    return index == -1 ? LB_ERR : index;
}

DWORD_PTR CDialogControl::GetItemData(int index) const { return IsList() && HasItem(index) ? m_items[index].data : 0; }

int CDialogControl::SetItemData(int index, DWORD_PTR data)
{
    if (!IsList() || !HasItem(index))
        return LB_ERR;
    m_items[index].data = data;
    return 0;
}

int CDialogControl::GetSel(int index) const
{
    if (!IsList() || !HasItem(index))
        return LB_ERR;
    // A single-selection list answers 1 only for its current item.
    return IsMultipleSelection() ? (m_items[index].selected ? 1 : 0) : (m_current == index ? 1 : 0);
}

int CDialogControl::SetSel(int index, BOOL select)
{
    // An index of -1 applies select to every item; only items whose flag changes count toward the
    // notification.
    if (!IsMultipleSelection() || (index != -1 && !HasItem(index)))
        return LB_ERR;
    bool changed = false;
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        if ((index == -1 || i == index) && m_items[i].selected != (select != FALSE)) {
            m_items[i].selected = select != FALSE;
            changed = true;
        }
    }
    if (changed)
        Changed(DialogChange::Selection);
    return 0;
}

int CDialogControl::GetSelCount() const
{
    if (!IsMultipleSelection())
        return LB_ERR;
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const Item& i) { return i.selected; }));
}

std::vector<int> CDialogControl::GetSelItems() const
{
    std::vector<int> selected;
    if (IsMultipleSelection()) {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].selected)
                selected.push_back(static_cast<int>(i));
    } else if (m_current != LB_ERR) {
        selected.push_back(m_current);
    }
    return selected;
}

void CDialogControl::SetRange32(int lower, int upper)
{
    if (m_item.kind != DialogControlKind::Spin)
        return;
    m_lower = lower;
    m_upper = upper;
    // The range may be given reversed; the position is clamped between the smaller and the larger
    // bound either way: range 10 to 0 with position 15 gives 10.
    m_position = std::clamp(m_position, std::min(lower, upper), std::max(lower, upper));
    Changed(DialogChange::Range);
}

void CDialogControl::GetRange32(int& lower, int& upper) const
{
    lower = m_lower;
    upper = m_upper;
}

int CDialogControl::SetPos32(int position)
{
    const int previous = m_position;
    // A control that is not a spin keeps and returns its stored position.
    if (m_item.kind != DialogControlKind::Spin)
        return previous;
    m_position = std::clamp(position, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    // Reported even when the clamped position equals the old one.
    Changed(DialogChange::Range);
    // The buddy's text is set through SetWindowText, so the buddy edit also sends EN_CHANGE.
    if (m_buddy != nullptr && (m_item.style & UDS_SETBUDDYINT) != 0) {
        CString text;
        text.Format("%d", m_position);
        m_buddy->SetWindowText(text);
    }
    return previous;
}

BOOL CDialogControl::UserType(const char* text)
{
    if (m_item.kind != DialogControlKind::Edit || !AcceptsInput())
        return FALSE;
    SetWindowText(text);   // sends EN_CHANGE
    return TRUE;
}

BOOL CDialogControl::UserClick()
{
    if (!AcceptsInput())
        return FALSE;
    switch (m_item.kind) {
    case DialogControlKind::Button:
        break;
    case DialogControlKind::CheckBox:
        // A check box toggles; a button changes nothing and only sends BN_CLICKED.
        SetCheck(m_check == 0 ? 1 : 0);
        break;
    case DialogControlKind::RadioButton:
        // Clears the other buttons of the group before checking this one, so exactly one button of
        // the group ends up checked.
        for (CDialogControl* other : m_owner.RadioGroup(*this))
            if (other != this)
                other->SetCheck(0);
        SetCheck(1);
        break;
    default:
        // Other kinds refuse the click and send no notification.
        return FALSE;
    }
    Notify(BN_CLICKED);
    return TRUE;
}

BOOL CDialogControl::UserChoose(int index)
{
    if (!IsList() || IsMultipleSelection() || !HasItem(index) || !AcceptsInput())
        return FALSE;
    SetCurSel(index);
    // The notification is sent even when the chosen item was already current, though the observer
    // then hears no change.
    Notify(m_item.kind == DialogControlKind::DropDownList ? CBN_SELCHANGE : LBN_SELCHANGE);
    return TRUE;
}

BOOL CDialogControl::UserSelectItems(const std::vector<int>& indexes)
{
    if (!IsMultipleSelection() || !AcceptsInput())
        return FALSE;
    // Every index is checked before any change, so one bad index leaves the selection untouched;
    // duplicate indexes are harmless.
    for (int index : indexes)
        if (!HasItem(index))
            return FALSE;
    bool changed = false;
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        const bool select = std::find(indexes.begin(), indexes.end(), i) != indexes.end();
        changed = changed || m_items[i].selected != select;
        m_items[i].selected = select;
    }
    if (changed)
        Changed(DialogChange::Selection);
    Notify(LBN_SELCHANGE);
    return TRUE;
}

BOOL CDialogControl::UserStep(int delta)
{
    if (m_item.kind != DialogControlKind::Spin || !AcceptsInput())
        return FALSE;
    // The number the person may have typed into the buddy is where the step starts from.
    int from = m_position;
    UINT typed = 0;
    // An unparsable or missing buddy leaves the stored position as the start; a typed value is
    // capped at 0x7FFFFFFF so the int conversion cannot wrap.
    if (m_buddy != nullptr && CDataExchange::ParseUnsigned(m_buddy->GetWindowText(), typed))
        from = static_cast<int>(std::min<UINT>(typed, 0x7FFFFFFFu));
    const int low = std::min(m_lower, m_upper);
    const int high = std::max(m_lower, m_upper);
    // A reversed range steps the other way, and the sum is taken in long long so a large delta
    // cannot overflow. Example: range 0 to 100, buddy "98", delta 5: from 98, target 103, clamped
    // to 100.
    const long long target = static_cast<long long>(std::clamp(from, low, high)) + (m_lower <= m_upper ? delta : -delta);
    SetPos32(static_cast<int>(std::clamp<long long>(target, low, high)));
    return TRUE;
}

BOOL CDialogControl::UserLeave()
{
    if (m_item.kind != DialogControlKind::Edit || !AcceptsInput())
        return FALSE;
    // Only notifies; the edit's text is left as it is.
    Notify(EN_KILLFOCUS);
    return TRUE;
}
