/*
 * Builds the proxy settings page, which edits the manager's edit values rather than the
 * configuration copy, so it works whether or not a copy exists. OnInitDialog copies the live Param
 * flags and the four strings P1 to P4 into Edit() and into the members. Each handler then writes
 * one member back and reapplies the enable rule. The two check boxes stand for single bits of
 * Param.
 */
#include "plugin/config/CProxyPage.h"

const DialogTemplate CProxyPage::Template{
    131, "", 250, 170, "MS Sans Serif", 8,
    {
        {IdUseProxy, DialogControlKind::CheckBox, "Using proxy", 0, 5, 5, 120, 10},
        {IDC_STATIC, DialogControlKind::Static, "Address:", 0, 15, 22, 44, 8},
        {IdAddress, DialogControlKind::Edit, "", 0, 60, 20, 115, 12},
        {IDC_STATIC, DialogControlKind::Static, "Port:", 0, 182, 22, 20, 8},
        {IdPort, DialogControlKind::Edit, "", 0, 204, 20, 41, 12},
        {IdUseAuth, DialogControlKind::CheckBox, "Using authorization", 0, 5, 40, 120, 10},
        {IDC_STATIC, DialogControlKind::Static, "User name:", 0, 15, 57, 44, 8},
        {IdUser, DialogControlKind::Edit, "", 0, 60, 55, 115, 12},
        {IDC_STATIC, DialogControlKind::Static, "Password:", 0, 15, 72, 44, 8},
        {IdPassword, DialogControlKind::Edit, "", ES_PASSWORD, 60, 70, 115, 12},
    }};

CProxyPage::CProxyPage(CTransportManager& manager) : CConfigPage(Template, manager, false)
{
    Route(IdUseAuth, BN_CLICKED, &CProxyPage::OnUseAuth);
    Route(IdUseProxy, BN_CLICKED, &CProxyPage::OnUseProxy);
    Route(IdAddress, EN_CHANGE, &CProxyPage::OnAddress);
    Route(IdPassword, EN_CHANGE, &CProxyPage::OnPassword);
    Route(IdPort, EN_CHANGE, &CProxyPage::OnPort);
    Route(IdUser, EN_CHANGE, &CProxyPage::OnUser);
}

BOOL CProxyPage::OnInitDialog()
{
    const ConnectionSettings live = Manager().LiveSettings();
    Edit().Param = live.Param;
    Edit().P1 = live.P1;
    Edit().P2 = live.P2;
    Edit().P3 = live.P3;
    Edit().P4 = live.P4;
    // Each flag is reduced to 0 or 1 so that DDX_Check receives a plain check state.
    m_useAuth = (live.Param & ParamProxyAuth) != 0 ? 1 : 0;
    m_useProxy = (live.Param & ParamUseProxy) != 0 ? 1 : 0;
    m_address = live.P1;
    m_port = live.P2;
    m_user = live.P3;
    m_password = live.P4;
    UpdateData(FALSE);
    ApplyEnableRule();
    return TRUE;
}

void CProxyPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IdUseProxy, m_useProxy);
    DDX_Text(dx, IdAddress, m_address);
    // The port stays text in P2; its edit has no number style, so any characters are stored as
    // typed.
    DDX_Text(dx, IdPort, m_port);
    DDX_Check(dx, IdUseAuth, m_useAuth);
    DDX_Text(dx, IdUser, m_user);
    DDX_Text(dx, IdPassword, m_password);
}

void CProxyPage::ApplyEnableRule()
{
    // The rule reads the boxes' check states directly. With the proxy checked and authorization
    // unchecked, the address, port and authorization box are enabled while user and password stay
    // disabled. With the proxy unchecked all five are disabled, whatever the authorization box
    // holds.
    const bool proxy = GetDlgItem(IdUseProxy)->GetCheck() != 0;
    const bool auth = GetDlgItem(IdUseAuth)->GetCheck() != 0;
    for (int id : {IdUseAuth, IdAddress, IdPort})
        Enable(id, proxy);
    for (int id : {IdUser, IdPassword})
        Enable(id, proxy && auth);
}

void CProxyPage::OnUseAuth()
{
    // Disabling the authorization box leaves its bit as it was; the shown code changes that bit
    // only here.
    SetParamBit(ParamProxyAuth, m_useAuth);
    ApplyEnableRule();
}

void CProxyPage::OnUseProxy()
{
    SetParamBit(ParamUseProxy, m_useProxy);
    ApplyEnableRule();
}

void CProxyPage::OnAddress()
{
    Edit().P1 = m_address;
    ApplyEnableRule();
}

void CProxyPage::OnPassword()
{
    Edit().P4 = m_password;
    ApplyEnableRule();
}

void CProxyPage::OnPort()
{
    Edit().P2 = m_port;
    ApplyEnableRule();
}

void CProxyPage::OnUser()
{
    Edit().P3 = m_user;
    ApplyEnableRule();
}
