/*
 * Implements the Connection page. It copies the live settings into the edit values, fills the
 * dial-up list from remote access, and each handler writes one edit value before ApplyEnableRule
 * re-derives which controls are enabled.
 */
#include "plugin/config/CConnectionPage.h"

const DialogTemplate CConnectionPage::Template{
    132, "", 250, 170, "MS Sans Serif", 8,
    {
        {IDC_STATIC, DialogControlKind::GroupBox, "Internet connection type", 0, 5, 5, 240, 42},
        {IdLan, DialogControlKind::RadioButton, "Direct connection (LAN)", WS_GROUP, 12, 17, 150, 10},
        {IdDialUp, DialogControlKind::RadioButton, "DialUp", 0, 12, 30, 150, 10},
        {IdChooseLabel, DialogControlKind::Static, "Choose existing connection:", 0, 5, 56, 150, 8},
        {IdEntries, DialogControlKind::DropDownList, "", CBS_SORT, 5, 67, 160, 80},
        {IdAutoDial, DialogControlKind::CheckBox, "Automatical dialling.", 0, 5, 88, 200, 10},
        {IdDisconnect, DialogControlKind::CheckBox, "Disconnect after finish checking.", 0, 5, 102, 200, 10},
    }};

// Passing false means handlers are never held back during initialisation.
CConnectionPage::CConnectionPage(CTransportManager& manager) : CConfigPage(Template, manager, false)
{
    Route(IdLan, BN_CLICKED, &CConnectionPage::OnLan);
    Route(IdDialUp, BN_CLICKED, &CConnectionPage::OnDialUp);
    Route(IdEntries, CBN_SELCHANGE, &CConnectionPage::OnEntry);
    Route(IdAutoDial, BN_CLICKED, &CConnectionPage::OnAutoDial);
    Route(IdDisconnect, BN_CLICKED, &CConnectionPage::OnDisconnect);
}

BOOL CConnectionPage::OnInitDialog()
{
    const ConnectionSettings live = Manager().LiveSettings();
    Edit().DialEntry = live.DialEntry;
    Edit().Param = live.Param;
    Edit().Connection = live.Connection;
    // The radio index follows the group order: a nonzero Connection shows LAN (index 0), and 0
    // shows DialUp (index 1). OnLan and OnDialUp write these same values back.
    m_radio = Edit().Connection != 0 ? 0 : 1;

    CDialogControl& entries = *GetDlgItem(IdEntries);
    CStringList names;
    Manager().RemoteAccess.ListEntries(names);
    for (POSITION pos = names.GetHeadPosition(); pos != nullptr;)
        entries.AddString(names.GetNext(pos));
    // SelectString with -1 searches the whole list; if no entry matches the stored name, nothing
    // is selected.
    if (!Edit().DialEntry.IsEmpty())
        entries.SelectString(-1, Edit().DialEntry);

    m_autoDial = (Edit().Param & ParamAutoDial) != 0 ? 1 : 0;
    m_disconnect = (Edit().Param & ParamAutoHangUp) != 0 ? 1 : 0;
    const bool anyEntry = entries.GetCount() > 0;
    Enable(IdDialUp, anyEntry);
    if (!anyEntry)
        m_radio = 0;   // shown only: the edit value stays as it is
    // Pushed to the controls first, because ApplyEnableRule reads the checks and the selection
    // from the controls and not from the members.
    UpdateData(FALSE);
    ApplyEnableRule();
    return TRUE;
}

void CConnectionPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Radio(dx, IdLan, m_radio);
    DDX_Check(dx, IdAutoDial, m_autoDial);
    DDX_Check(dx, IdDisconnect, m_disconnect);
}

void CConnectionPage::ApplyEnableRule()
{
    // Example: DialUp checked, an entry chosen and auto-dial unchecked enables the label, the list
    // and auto-dial, but leaves disconnect disabled.
    const bool dialUp = GetDlgItem(IdDialUp)->GetCheck() != 0;
    const bool entryChosen = GetDlgItem(IdEntries)->GetCurSel() != CB_ERR;
    Enable(IdChooseLabel, dialUp);
    Enable(IdEntries, dialUp);
    Enable(IdAutoDial, dialUp && entryChosen);
    Enable(IdDisconnect, dialUp && entryChosen && GetDlgItem(IdAutoDial)->GetCheck() != 0);
}

void CConnectionPage::OnLan()
{
    Edit().Connection = 1;
    // With the selection cleared, going back to dial-up keeps auto-dial disabled until an entry is
    // chosen; DialEntry itself is kept.
    GetDlgItem(IdEntries)->SetCurSel(-1);
    ApplyEnableRule();
}

void CConnectionPage::OnDialUp()
{
    Edit().Connection = 0;
    ApplyEnableRule();
}

void CConnectionPage::OnEntry()
{
    CDialogControl& entries = *GetDlgItem(IdEntries);
    // With nothing selected (CB_ERR), the stored DialEntry stays as it was.
    if (entries.GetCurSel() != CB_ERR)
        Edit().DialEntry = entries.GetText(entries.GetCurSel());
    ApplyEnableRule();
}

void CConnectionPage::OnAutoDial()
{
    // m_autoDial has already been read from the check box by Route's UpdateData.
    SetParamBit(ParamAutoDial, m_autoDial);
    ApplyEnableRule();
}

void CConnectionPage::OnDisconnect()
{
    SetParamBit(ParamAutoHangUp, m_disconnect);
    ApplyEnableRule();
}
