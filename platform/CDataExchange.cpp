/*
 * Implements the DDX_ functions: each looks up its control through PrepareCtrl, which checks the
 * kind, then copies between the control and a member in the direction held by m_bSaveAndValidate.
 * Unsigned text is read through ParseUnsigned, and a refusal goes through Fail, which raises at
 * most one message box per exchange however many fields are refused. A radio member holds an index
 * within the group that the dialog's RadioGroup returns.
 */
#include "platform/CDataExchange.h"

#include <string>

#include "platform/CComboBox.h"
#include "platform/CDialog.h"
#include "platform/DialogFrontEnd.h"

CDataExchange::CDataExchange(CDialog* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
{
}

CDialogControl& CDataExchange::PrepareCtrl(int id, DialogControlKind kind)
{
    // A null dialog is treated like a missing control, so it also throws logic_error.
    CDialogControl* control = m_pDlgWnd != nullptr ? m_pDlgWnd->GetDlgItem(id) : nullptr;
    if (control == nullptr || control->Kind() != kind)
        throw std::logic_error("data exchange with control " + std::to_string(id) + ", which is missing or of another kind");
    return *control;
}

void CDataExchange::Fail(const char* message)
{
    // m_failed is set after the check, so only the first refusal shows a box; later ones only keep
    // the exchange failed.
    if (!m_failed)
        AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    m_failed = true;
}

bool CDataExchange::ParseUnsigned(const CString& text, UINT& value)
{
    std::string_view digits = text.View();
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!digits.empty() && blank(digits.front()))
        digits.remove_prefix(1);
    while (!digits.empty() && blank(digits.back()))
        digits.remove_suffix(1);
    // Example: " 42 " trims to "42" and gives 42; an empty or all-blank text is refused, and so
    // are "+5" and "-1", since only digits pass the loop. The ten-digit cap also keeps the
    // accumulator below 10^10, well inside unsigned long long.
    if (digits.empty() || digits.size() > 10)
        return false;
    unsigned long long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // Ten digits can exceed 32 bits; such a number is refused, not wrapped.
    if (number > 0xFFFFFFFFull)
        return false;
    value = static_cast<UINT>(number);
    return true;
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    CDialogControl& control = dx->PrepareCtrl(id, DialogControlKind::Edit);
    if (dx->m_bSaveAndValidate)
        value = control.GetWindowText();
    else
        control.SetWindowText(value);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    CDialogControl& control = dx->PrepareCtrl(id, DialogControlKind::Edit);
    if (!dx->m_bSaveAndValidate) {
        CString text;
        // Written as plain unsigned decimal, the same form ParseUnsigned accepts on the way back.
        text.Format("%u", value);
        control.SetWindowText(text);
        return;
    }
    // A scratch value, so a refused parse never touches the member.
    UINT read = 0;
    if (CDataExchange::ParseUnsigned(control.GetWindowText(), read))
        value = read;
    else
        dx->Fail(CDataExchange::UnsignedRefusal);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    CDialogControl& control = dx->PrepareCtrl(id, DialogControlKind::CheckBox);
    if (dx->m_bSaveAndValidate)
        value = control.GetCheck();
    else
        control.SetCheck(value);
}

void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    CDialogControl& first = dx->PrepareCtrl(id, DialogControlKind::RadioButton);
    // value counts from the group's first button, which need not be the button with this id;
    // reading stops at the first checked button and leaves -1 when none is checked.
    const std::vector<CDialogControl*> group = dx->m_pDlgWnd->RadioGroup(first);
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size() && value < 0; ++i)
            if (group[i]->GetCheck() != 0)
                value = static_cast<int>(i);
    } else {
        // Only the button at index value is checked and every other one is cleared; a value
        // outside the group, such as -1, clears them all.
        for (size_t i = 0; i < group.size(); ++i)
            group[i]->SetCheck(static_cast<int>(i) == value ? 1 : 0);
    }
}

namespace {

// Shared by the drop-down and list box forms. On writing, -1 clears the selection and an index
// outside the items is ignored by the control's SetCurSel.
void ExchangeIndex(CDataExchange* dx, CDialogControl& control, int& value)
{
    if (dx->m_bSaveAndValidate)
        value = control.GetCurSel();
    else
        control.SetCurSel(value);
}

} // namespace

void DDX_CBIndex(CDataExchange* dx, int id, int& value)
{
    ExchangeIndex(dx, dx->PrepareCtrl(id, DialogControlKind::DropDownList), value);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& value)
{
    ExchangeIndex(dx, dx->PrepareCtrl(id, DialogControlKind::ListBox), value);
}

void DDX_Control(CDataExchange* dx, int id, CComboBox& list)
{
    // Attach's result is not checked: PrepareCtrl has already thrown unless the control is a
    // drop-down list, the only kind Attach accepts.
    list.Attach(&dx->PrepareCtrl(id, DialogControlKind::DropDownList));
}
