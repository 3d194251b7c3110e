/*
 * Builds the top "Transport" page, which edits the configuration copy's connection mode, report
 * and letter folders, and check interval. OnInitDialog also refreshes the copy's Game from the
 * manager's ConfigGame under ConfigLock, and its Race and Password from the host. After
 * initialisation each control's handler writes its member to the copy. The folder edits and browse
 * buttons go through TakeFolder and Browse, which set the member and the copy's field to the same
 * text.
 */
#include "plugin/config/CTransportPage.h"

#include "platform/CSingleLock.h"
#include "platform/DialogFrontEnd.h"

const DialogTemplate CTransportPage::Template{
    130, "", 250, 170, "MS Sans Serif", 8,
    {
        {IDC_STATIC, DialogControlKind::GroupBox, "Connections type", 0, 5, 5, 115, 52},
        {IdWeb, DialogControlKind::RadioButton, "WEB-Interface", WS_GROUP, 12, 17, 100, 10},
        {IdMail, DialogControlKind::RadioButton, "SMTP/POP3", 0, 12, 29, 100, 10},
        {IdDirect, DialogControlKind::RadioButton, "Direct", 0, 12, 41, 100, 10},
        {IDC_STATIC, DialogControlKind::GroupBox, "Directories", 0, 5, 62, 240, 48},
        {IDC_STATIC, DialogControlKind::Static, "Reports:", 0, 12, 76, 36, 8},
        {IdReports, DialogControlKind::Edit, "", 0, 50, 74, 170, 12},
        {IdReportsBrowse, DialogControlKind::Button, "...", 0, 224, 74, 16, 12},
        {IDC_STATIC, DialogControlKind::Static, "Letters:", 0, 12, 93, 36, 8},
        {IdLetters, DialogControlKind::Edit, "", 0, 50, 91, 170, 12},
        {IdLettersBrowse, DialogControlKind::Button, "...", 0, 224, 91, 16, 12},
        {IDC_STATIC, DialogControlKind::Static, "Check &every", 0, 5, 120, 44, 8},
        {IdEvery, DialogControlKind::Edit, "", ES_NUMBER, 50, 118, 30, 12},
        {IdEverySpin, DialogControlKind::Spin, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT, 80, 118, 10, 12},
        {IDC_STATIC, DialogControlKind::Static, "min.", 0, 94, 120, 20, 8},
        {IDC_STATIC, DialogControlKind::Icon, "about", 0, 5, 140, 20, 20},
        {IDC_STATIC, DialogControlKind::Static,
         "Skyloft v1.00-10.2000 (beta 1)\nTransport plug-in of the ZELP client.", 0, 30,
         141, 215, 20},
    }};

CTransportPage::CTransportPage(CTransportManager& manager) : CConfigPage(Template, manager, true)
{
    // All three radio buttons share one handler; DDX_Radio turns the checked one into an index
    // counted from IdWeb.
    for (int id : {IdWeb, IdMail, IdDirect})
        Route(id, BN_CLICKED, &CTransportPage::OnMode);
    Route(IdLetters, EN_CHANGE, &CTransportPage::OnLetters);
    Route(IdReports, EN_CHANGE, &CTransportPage::OnReports);
    Route(IdLettersBrowse, BN_CLICKED, &CTransportPage::OnBrowseLetters);
    Route(IdReportsBrowse, BN_CLICKED, &CTransportPage::OnBrowseReports);
    Route(IdEvery, EN_CHANGE, &CTransportPage::OnEvery);
}

BOOL CTransportPage::OnInitDialog()
{
    CGameProfile* copy = Copy();
    if (copy == nullptr)
        return TRUE;
    // Modes 0 to 2 select WEB-Interface, SMTP/POP3 and Direct in template order. Any other stored
    // value, such as 5, becomes -1 so that no button is checked, and TRNMode keeps that value
    // until a button is clicked.
    m_mode = copy->TRNMode <= 2 ? static_cast<int>(copy->TRNMode) : -1;
    const HostNotifier& host = Manager().Host;
    {
        // The lock is held only for the copy of ConfigGame.
        CSingleLock lock(&Manager().ConfigLock, TRUE);
        copy->Game = Manager().ConfigGame;
    }
    // Race and Password are replaced on every opening, while the folders are asked for only when
    // they are empty.
    copy->Race = host.AskRace();
    copy->Password = host.AskPassword();
    if (copy->Reports.IsEmpty())
        copy->Reports = host.AskReportsFolder();
    if (copy->Letters.IsEmpty())
        copy->Letters = host.AskLettersFolder();
    m_reports = copy->Reports;
    m_letters = copy->Letters;
    m_every = copy->Every;
    // The check interval spin runs from 0 to 60.
    ShowSpin(IdEverySpin, 0, 60, m_every);
    UpdateData(FALSE);
    EndInitialising();
    return TRUE;
}

void CTransportPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Radio(dx, IdWeb, m_mode);
    DDX_Text(dx, IdReports, m_reports);
    DDX_Text(dx, IdLetters, m_letters);
    DDX_Text(dx, IdEvery, m_every);
}

void CTransportPage::OnMode()
{
    // A mode of -1 means no button is checked, so nothing is written.
    if (Copy() != nullptr && m_mode >= 0)
        Copy()->TRNMode = static_cast<DWORD>(m_mode);
}

void CTransportPage::TakeFolder(int id, CString& member, CString& setting, CString (HostNotifier::*ask)() const)
{
    // Only an empty member is refilled; a non-empty one is taken as it stands, and in both cases
    // the setting ends equal to the member.
    if (member.IsEmpty()) {
        member = (Manager().Host.*ask)();
        SetText(id, member);   // its own change handler runs again, with the text
    }
    setting = member;
}

void CTransportPage::OnReports()
{
    if (Copy() != nullptr)
        TakeFolder(IdReports, m_reports, Copy()->Reports, &HostNotifier::AskReportsFolder);
}

void CTransportPage::OnLetters()
{
    if (Copy() != nullptr)
        TakeFolder(IdLetters, m_letters, Copy()->Letters, &HostNotifier::AskLettersFolder);
}

void CTransportPage::Browse(int id, CString& member, CString& setting, const char* title)
{
    CString chosen;
    // A cancelled or failed choice leaves the member, the control text and the setting unchanged;
    // the current member is handed to the folder dialog along with the title.
    if (!BrowseForFolder(this, title, member, chosen))
        return;
    member = chosen;
    SetText(id, chosen);
    setting = chosen;
}

void CTransportPage::OnBrowseReports()
{
    if (Copy() != nullptr)
        Browse(IdReports, m_reports, Copy()->Reports, "Select reports folder");
}

void CTransportPage::OnBrowseLetters()
{
    if (Copy() != nullptr)
        Browse(IdLetters, m_letters, Copy()->Letters, "Select letters folder");
}

void CTransportPage::OnEvery()
{
    if (Copy() != nullptr)
        Copy()->Every = m_every;
}
