/*
 * Builds the "Direct" settings page from a fixed control layout and keeps it in step with two
 * stores. The server list and its port go to the manager's edit values. The current game's direct
 * server and port go to the configuration copy, and only when one exists. OnInitDialog fills the
 * list box and Edit().Servers together from the live settings, and every later add or delete
 * changes both. The list and text handlers end with ApplyButtonRule so Add and Delete follow the
 * current text and selection.
 */
#include "plugin/config/CDirectPage.h"

#include <string>

const DialogTemplate CDirectPage::Template{
    134, "", 250, 170, "MS Sans Serif", 8,
    {
        {IdNewServer, DialogControlKind::Edit, "", 0, 5, 5, 150, 12},
        {IdAdd, DialogControlKind::Button, "&Add", 0, 160, 4, 60, 14},
        {IDC_STATIC, DialogControlKind::Static, "Port:", 0, 5, 24, 20, 8},
        {IdServersPort, DialogControlKind::Edit, "", ES_NUMBER, 30, 22, 40, 12},
        {IdServersPortSpin, DialogControlKind::Spin, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT, 70, 22, 10, 12},
        {IdServers, DialogControlKind::ListBox, "", LBS_SORT | LBS_MULTIPLESEL, 5, 40, 150, 70},
        {IdSelectAll, DialogControlKind::Button, "&Select all", 0, 160, 40, 60, 14},
        {IdUnselectAll, DialogControlKind::Button, "&Unselect all", 0, 160, 58, 60, 14},
        {IdDelete, DialogControlKind::Button, "&Delete", 0, 160, 76, 60, 14},
        {IDC_STATIC, DialogControlKind::GroupBox, "Current game", 0, 5, 116, 240, 34},
        {IDC_STATIC, DialogControlKind::Static, "Server:", 0, 12, 131, 30, 8},
        {IdDirect, DialogControlKind::Edit, "", 0, 44, 129, 110, 12},
        {IDC_STATIC, DialogControlKind::Static, "Port:", 0, 160, 131, 20, 8},
        {IdPortDirect, DialogControlKind::Edit, "", ES_NUMBER, 182, 129, 40, 12},
        {IdPortDirectSpin, DialogControlKind::Spin, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT, 222, 129, 10, 12},
    }};

CDirectPage::CDirectPage(CTransportManager& manager) : CConfigPage(Template, manager, true)
{
    Route(IdAdd, BN_CLICKED, &CDirectPage::OnAdd);
    Route(IdNewServer, EN_CHANGE, &CDirectPage::OnSelectionOrText);
    Route(IdServers, LBN_SELCHANGE, &CDirectPage::OnSelectionOrText);
    Route(IdSelectAll, BN_CLICKED, &CDirectPage::OnSelectAll);
    Route(IdUnselectAll, BN_CLICKED, &CDirectPage::OnUnselectAll);
    Route(IdDelete, BN_CLICKED, &CDirectPage::OnDelete);
    Route(IdServersPort, EN_CHANGE, &CDirectPage::OnServersPort);
    Route(IdPortDirect, EN_CHANGE, &CDirectPage::OnPortDirect);
    Route(IdDirect, EN_CHANGE, &CDirectPage::OnDirect);
}

BOOL CDirectPage::OnInitDialog()
{
    const ConnectionSettings live = Manager().LiveSettings();
    CDialogControl& servers = *GetDlgItem(IdServers);
    // Edit().Servers is emptied first so that reopening the page does not append the live servers
    // a second time.
    Edit().Servers.RemoveAll();
    for (POSITION pos = live.Servers.GetHeadPosition(); pos != nullptr;) {
        const CString server = live.Servers.GetNext(pos);
        Edit().Servers.AddTail(server);
        servers.AddString(server);
    }
    Edit().ServersPort = live.ServersPort;
    m_serversPort = live.ServersPort;

    ShowSpin(IdServersPortSpin, 0, 32767, m_serversPort);
    // Without a copy only the list part is filled: the direct port spin gets its range but no
    // value, and because UpdateData is not called on this path, the server port text is set
    // directly.
    if (CGameProfile* copy = Copy()) {
        // An empty server or a zero port sends both fields to the host's AskDirectServer before
        // they are copied into the members.
        if (copy->Direct.IsEmpty() || copy->PortDirect == 0)
            Manager().Host.AskDirectServer(copy->Game, copy->Direct, copy->PortDirect);
        m_direct = copy->Direct;
        m_portDirect = copy->PortDirect;
        ShowSpin(IdPortDirectSpin, 0, 32767, m_portDirect);
        UpdateData(FALSE);
    } else {
        GetDlgItem(IdPortDirectSpin)->SetRange32(0, 32767);
        SetText(IdServersPort, CString(std::to_string(m_serversPort)));
    }
    ApplyButtonRule();
    EndInitialising();
    return TRUE;
}

void CDirectPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IdNewServer, m_newServer);
    DDX_Text(dx, IdServersPort, m_serversPort);
    DDX_Text(dx, IdDirect, m_direct);
    DDX_Text(dx, IdPortDirect, m_portDirect);
}

void CDirectPage::ApplyButtonRule()
{
    // Reads the control's own text rather than m_newServer, so the rule reflects what is typed
    // now.
    const CString text = GetDlgItem(IdNewServer)->GetWindowText();
    Enable(IdAdd, !text.IsEmpty() && Edit().Servers.Find(text) == nullptr);
    Enable(IdDelete, GetDlgItem(IdServers)->GetSelCount() > 0);
}

void CDirectPage::OnAdd()
{
    // The button is disabled in these cases; a caller that clicks it all the same changes nothing.
    if (!m_newServer.IsEmpty() && Edit().Servers.Find(m_newServer) == nullptr) {
        // The string goes to both the list and the list box, which keeps the two alike.
        Edit().Servers.AddTail(m_newServer);
        GetDlgItem(IdServers)->AddString(m_newServer);
    }
    ApplyButtonRule();
}

void CDirectPage::OnSelectionOrText() { ApplyButtonRule(); }

void CDirectPage::OnSelectAll()
{
    // Index -1 applies the selection state to every item of this multiple-selection list box.
    GetDlgItem(IdServers)->SetSel(-1, TRUE);
    ApplyButtonRule();
}

void CDirectPage::OnUnselectAll()
{
    GetDlgItem(IdServers)->SetSel(-1, FALSE);
    ApplyButtonRule();
}

void CDirectPage::OnDelete()
{
    CDialogControl& servers = *GetDlgItem(IdServers);
    const std::vector<int> selected = servers.GetSelItems();
    // Walks from the highest selected index down so that lower indices stay valid. With items 1
    // and 3 selected, removing 3 first leaves item 1 in place. Removing 1 first would move the old
    // item 3 to index 2.
    for (auto at = selected.rbegin(); at != selected.rend(); ++at) {
        const CString text = servers.GetText(*at);
        servers.DeleteString(*at);
        // Find gives the first matching entry; text that is not found in the list leaves it
        // unchanged.
        if (POSITION pos = Edit().Servers.Find(text))
            Edit().Servers.RemoveAt(pos);
    }
    ApplyButtonRule();
}

// Unlike the direct fields, this value goes to Edit() and is written whether or not a copy exists.
void CDirectPage::OnServersPort() { Edit().ServersPort = m_serversPort; }

void CDirectPage::OnPortDirect()
{
    if (Copy() != nullptr)
        Copy()->PortDirect = m_portDirect;
}

void CDirectPage::OnDirect()
{
    if (Copy() != nullptr)
        Copy()->Direct = m_direct;
}
