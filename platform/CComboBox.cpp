/*
 * Binds a handle to one drop-down list control of a dialog and forwards each list call to the
 * control's method of the same meaning.
 */
#include "platform/CComboBox.h"

#include "platform/DialogTypes.h"

BOOL CComboBox::Attach(CDialogControl* control)
{
    if (control == nullptr || control->Kind() != DialogControlKind::DropDownList)
        return FALSE;
    m_control = control;
    return TRUE;
}

int CComboBox::GetCount() const { return m_control != nullptr ? m_control->GetCount() : 0; }

// The control's answer passes through unchanged, so a sorted list returns the index where the text
// was placed.
int CComboBox::AddString(const char* text) { return m_control != nullptr ? m_control->AddString(text) : CB_ERR; }

void CComboBox::ResetContent()
{
    if (m_control != nullptr)
        m_control->ResetContent();
}

int CComboBox::GetCurSel() const { return m_control != nullptr ? m_control->GetCurSel() : CB_ERR; }

int CComboBox::SetCurSel(int index) { return m_control != nullptr ? m_control->SetCurSel(index) : CB_ERR; }

// An unbound handle answers with a default-constructed CString.
CString CComboBox::GetLBText(int index) const { return m_control != nullptr ? m_control->GetText(index) : CString(); }
