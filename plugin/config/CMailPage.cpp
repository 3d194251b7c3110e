/*
 * Builds the mail settings page from a fixed layout of SMTP and POP3 fields and mirrors each field
 * into the configuration copy. OnInitDialog loads every member from the copy and shows them all
 * with one UpdateData(FALSE). After that, each edit's change notification runs its own handler,
 * which copies the matching member into the copy. Without a copy nothing is loaded or written, so
 * the page shows empty fields and typing in them changes no setting.
 */
#include "plugin/config/CMailPage.h"

const DialogTemplate CMailPage::Template{
    133, "", 250, 170, "MS Sans Serif", 8,
    {
        {IDC_STATIC, DialogControlKind::GroupBox, "SMTP", 0, 5, 2, 240, 78},
        {IDC_STATIC, DialogControlKind::Static, "Server:", 0, 12, 14, 36, 8},
        {IdSrvSmtp, DialogControlKind::Edit, "", 0, 50, 12, 128, 12},
        {IDC_STATIC, DialogControlKind::Static, "Port:", 0, 183, 14, 20, 8},
        {IdPortSmtp, DialogControlKind::Edit, "", ES_NUMBER, 205, 12, 35, 12},
        {IDC_STATIC, DialogControlKind::Static, "From:", 0, 12, 30, 36, 8},
        {IdFrmSmtp, DialogControlKind::Edit, "", 0, 50, 28, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "To:", 0, 12, 46, 36, 8},
        {IdToSmtp, DialogControlKind::Edit, "", 0, 50, 44, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "Subject:", 0, 12, 62, 36, 8},
        {IdSubjSmtp, DialogControlKind::Edit, "", 0, 50, 60, 190, 12},
        {IDC_STATIC, DialogControlKind::GroupBox, "POP3", 0, 5, 84, 240, 84},
        {IDC_STATIC, DialogControlKind::Static, "Server:", 0, 12, 96, 36, 8},
        {IdSrvPop3, DialogControlKind::Edit, "", 0, 50, 94, 128, 12},
        {IDC_STATIC, DialogControlKind::Static, "Port:", 0, 183, 96, 20, 8},
        {IdPortPop3, DialogControlKind::Edit, "", ES_NUMBER, 205, 94, 35, 12},
        {IDC_STATIC, DialogControlKind::Static, "User:", 0, 12, 112, 36, 8},
        {IdUsrPop3, DialogControlKind::Edit, "", 0, 50, 110, 78, 12},
        {IDC_STATIC, DialogControlKind::Static, "Password:", 0, 133, 112, 36, 8},
        {IdPswdPop3, DialogControlKind::Edit, "", ES_PASSWORD, 170, 110, 70, 12},
        {IDC_STATIC, DialogControlKind::Static, "From:", 0, 12, 128, 36, 8},
        {IdFrmPop3, DialogControlKind::Edit, "", 0, 50, 126, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "Subject:", 0, 12, 144, 36, 8},
        {IdSubjPop3, DialogControlKind::Edit, "", 0, 50, 142, 190, 12},
    }};

CMailPage::CMailPage(CTransportManager& manager) : CConfigPage(Template, manager, true)
{
    // Each of the eleven edit controls gets exactly one EN_CHANGE route; the labels and group
    // boxes get none.
    Route(IdSrvSmtp, EN_CHANGE, &CMailPage::OnSrvSmtp);
    Route(IdSrvPop3, EN_CHANGE, &CMailPage::OnSrvPop3);
    Route(IdPortPop3, EN_CHANGE, &CMailPage::OnPortPop3);
    Route(IdPortSmtp, EN_CHANGE, &CMailPage::OnPortSmtp);
    Route(IdUsrPop3, EN_CHANGE, &CMailPage::OnUsrPop3);
    Route(IdPswdPop3, EN_CHANGE, &CMailPage::OnPswdPop3);
    Route(IdFrmPop3, EN_CHANGE, &CMailPage::OnFrmPop3);
    Route(IdFrmSmtp, EN_CHANGE, &CMailPage::OnFrmSmtp);
    Route(IdToSmtp, EN_CHANGE, &CMailPage::OnToSmtp);
    Route(IdSubjSmtp, EN_CHANGE, &CMailPage::OnSubjSmtp);
    Route(IdSubjPop3, EN_CHANGE, &CMailPage::OnSubjPop3);
}

BOOL CMailPage::OnInitDialog()
{
    const CGameProfile* copy = Copy();
    // Returning here skips both UpdateData and EndInitialising, so the controls keep the empty
    // text from the template.
    if (copy == nullptr)
        return TRUE;
    m_srvSmtp = copy->SrvSMTP;
    m_portSmtp = copy->PortSMTP;
    m_frmSmtp = copy->FrmSMTP;
    m_toSmtp = copy->ToSMTP;
    m_subjSmtp = copy->SubjSMTP;
    m_srvPop3 = copy->SrvPOP3;
    m_portPop3 = copy->PortPOP3;
    m_usrPop3 = copy->UsrPOP3;
    m_pswdPop3 = copy->PswdPOP3;
    m_frmPop3 = copy->FrmPOP3;
    m_subjPop3 = copy->SubjPOP3;
    UpdateData(FALSE);
    EndInitialising();
    return TRUE;
}

// Controls and members pair one to one; the two port fields exchange as unsigned numbers and the
// rest as text.
void CMailPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IdSrvSmtp, m_srvSmtp);
    DDX_Text(dx, IdPortSmtp, m_portSmtp);
    DDX_Text(dx, IdFrmSmtp, m_frmSmtp);
    DDX_Text(dx, IdToSmtp, m_toSmtp);
    DDX_Text(dx, IdSubjSmtp, m_subjSmtp);
    DDX_Text(dx, IdSrvPop3, m_srvPop3);
    DDX_Text(dx, IdPortPop3, m_portPop3);
    DDX_Text(dx, IdUsrPop3, m_usrPop3);
    DDX_Text(dx, IdPswdPop3, m_pswdPop3);
    DDX_Text(dx, IdFrmPop3, m_frmPop3);
    DDX_Text(dx, IdSubjPop3, m_subjPop3);
}

// Expands to one member function that assigns a page member to a field of the copy and does
// nothing when Copy() returns null. Copy() is called again for the write instead of being held in
// a local.
#define MAIL_HANDLER(name, field, member) \
    void CMailPage::name()                \
    {                                     \
        if (Copy() != nullptr)            \
            Copy()->field = member;       \
    }

// The two port handlers narrow the unsigned value to WORD, keeping its low 16 bits. For example, a
// typed 70000 is stored as 4464, which is 70000 minus 65536.
MAIL_HANDLER(OnSrvSmtp, SrvSMTP, m_srvSmtp)
MAIL_HANDLER(OnSrvPop3, SrvPOP3, m_srvPop3)
MAIL_HANDLER(OnPortPop3, PortPOP3, static_cast<WORD>(m_portPop3))   // 16 bits kept, as the settings map does
MAIL_HANDLER(OnPortSmtp, PortSMTP, static_cast<WORD>(m_portSmtp))
MAIL_HANDLER(OnUsrPop3, UsrPOP3, m_usrPop3)
MAIL_HANDLER(OnPswdPop3, PswdPOP3, m_pswdPop3)
MAIL_HANDLER(OnFrmPop3, FrmPOP3, m_frmPop3)
MAIL_HANDLER(OnFrmSmtp, FrmSMTP, m_frmSmtp)
MAIL_HANDLER(OnToSmtp, ToSMTP, m_toSmtp)
MAIL_HANDLER(OnSubjSmtp, SubjSMTP, m_subjSmtp)
MAIL_HANDLER(OnSubjPop3, SubjPOP3, m_subjPop3)
