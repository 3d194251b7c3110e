/*
 * Implements the helpers every configuration page shares: setting or clearing bits of the Param
 * edit value, enabling controls and setting their text by id, and setting up spin controls.
 */
#include "plugin/config/CConfigPage.h"

#include <algorithm>

CConfigPage::CConfigPage(const DialogTemplate& dialogTemplate, CTransportManager& manager, bool hasInitialisingFlag)
    : CDialog(dialogTemplate), m_manager(manager), m_initialising(hasInitialisingFlag)
{
}

CConfigPage::~CConfigPage() = default;

void CConfigPage::SetParamBit(DWORD bit, int on)
{
    // Example: with Param 5, bit 2 and on 1 the result is 7; with on 0 it is 5.
    Edit().Param = on != 0 ? (Edit().Param | bit) : (Edit().Param & ~bit);
}

void CConfigPage::Enable(int id, bool enable)
{
    // A control id missing from the dialog is skipped without error.
    if (CDialogControl* control = GetDlgItem(id))
        control->EnableWindow(enable ? TRUE : FALSE);
}

void CConfigPage::SetText(int id, const char* text)
{
    if (CDialogControl* control = GetDlgItem(id))
        control->SetWindowText(text);
}

void CConfigPage::ShowSpin(int spinId, int lower, int upper, UINT value)
{
    CDialogControl* spin = GetDlgItem(spinId);
    if (spin == nullptr)
        return;
    spin->SetRange32(lower, upper);
    // The spin position is an int, so a value above 0x7FFFFFFF is capped for the spin only, while
    // the buddy text still shows the full value.
    spin->SetPos32(static_cast<int>(std::min<UINT>(value, 0x7FFFFFFFu)));
    if (CDialogControl* buddy = spin->GetBuddy()) {
        CString text;
        text.Format("%u", value);
        buddy->SetWindowText(text);
    }
}
