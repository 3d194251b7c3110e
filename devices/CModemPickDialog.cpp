/*
 * Shows the installed modems in a drop-down list and keeps the manager's modem choice in step with
 * the selection. Both templates start with the same four controls; the modal one adds OK and
 * Cancel. OnInitDialog must take its snapshot of the manager before the first selection changes
 * it, because OnCancel restores exactly that snapshot.
 */
#include "devices/CModemPickDialog.h"

#include "platform/CDataExchange.h"

namespace {

// One control list shared by both templates, so the child page and the modal dialog have identical
// list and text positions.
#define PICK_ITEMS                                                                                        \
    {IDC_STATIC, DialogControlKind::Icon, "modem", 0, 10, 10, 20, 20},                                    \
        {IDC_STATIC, DialogControlKind::Static, "More than one modem was detected.", 0, 40, 12, 200, 10}, \
        {IDC_STATIC, DialogControlKind::Static, "Please select a modem for testing.", 0, 40, 26, 200, 10}, \
        {CModemPickDialog::IdList, DialogControlKind::DropDownList, "", 0, 40, 46, 200, 100}

} // namespace

const DialogTemplate CModemPickDialog::Template{IDD, "", 250, 170, "MS Sans Serif", 8, {PICK_ITEMS}};

const DialogTemplate CModemPickDialog::ModalTemplate{
    IDD, "Modem", 250, 170, "MS Sans Serif", 8,
    {PICK_ITEMS,
     {IDOK, DialogControlKind::Button, "OK", 0, 136, 150, 50, 14},
     {IDCANCEL, DialogControlKind::Button, "Cancel", 0, 192, 150, 50, 14}}};

#undef PICK_ITEMS

CModemPickDialog::CModemPickDialog(CModemManager* manager, bool modal)
    : CDialog(modal ? ModalTemplate : Template), m_manager(manager)
{
    // Registered in the constructor, so the handler is in place before the dialog is created and
    // initialised.
    OnCommand(IdList, CBN_SELCHANGE, [this] { OnSelChange(); });
}

CModemPickDialog::~CModemPickDialog() = default;

void CModemPickDialog::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IdList, m_list);
}

BOOL CModemPickDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Taken before OnSelChange below modifies the manager; Cancel depends on this order.
    m_before = *m_manager;
    m_list.ResetContent();
    const int count = m_manager->GetModemCount();
    for (int n = 0; n < count; ++n)
        m_list.AddString(m_manager->GetModemName(m_manager->NumToIndex(n)));
    m_list.SetCurSel(0);
    // Called directly, so the manager holds the first modem as soon as the dialog opens.
    OnSelChange();
    return TRUE;
}

void CModemPickDialog::OnSelChange()
{
    const int position = m_list.GetCurSel();
    m_chosen = position;
    // An empty list selects nothing (-1), which chooses no modem: the manager's index becomes -1.
    m_manager->UpdateContent(position);
}

void CModemPickDialog::OnCancel()
{
    *m_manager = m_before;
    // GetChosen reports no choice after a cancel, even though a modem was selected.
    m_chosen = -1;
    CDialog::OnCancel();
}
