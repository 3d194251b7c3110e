/*
 * Builds the "WEB" page and offers the game registry's sections as templates. The page edits the
 * configuration copy's web address, return address, game, race, password, suffix and day count.
 * OnInitDialog loads the members from the copy and fills the drop-down list with every section
 * name the registry can look up. Each edit then writes its member back to the copy. Choosing a
 * template overwrites the fields from that section and pushes all of them to the copy at once.
 */
#include "plugin/config/CWebPage.h"

#include <cstdlib>
#include <functional>

#include "platform/CSingleLock.h"

const DialogTemplate CWebPage::Template{
    129, "", 250, 170, "MS Sans Serif", 8,
    {
        {IDC_STATIC, DialogControlKind::Static, "&URL:", 0, 5, 7, 48, 8},
        {IdUrl, DialogControlKind::Edit, "", 0, 55, 5, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "URL (&out):", 0, 5, 22, 48, 8},
        {IdBackUrl, DialogControlKind::Edit, "", 0, 55, 20, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "&Game:", 0, 5, 37, 48, 8},
        {IdGame, DialogControlKind::Edit, "", 0, 55, 35, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "&Race:", 0, 5, 52, 48, 8},
        {IdRace, DialogControlKind::Edit, "", 0, 55, 50, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "&Password:", 0, 5, 67, 48, 8},
        {IdPassword, DialogControlKind::Edit, "", 0, 55, 65, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "&Suffix:", 0, 5, 82, 48, 8},
        {IdSuffix, DialogControlKind::Edit, "", 0, 55, 80, 190, 12},
        {IDC_STATIC, DialogControlKind::Static, "&Check", 0, 5, 99, 26, 8},
        {IdDays, DialogControlKind::Edit, "", ES_NUMBER, 33, 97, 36, 12},
        {IdDaysSpin, DialogControlKind::Spin, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT, 69, 97, 10, 12},
        {IDC_STATIC, DialogControlKind::Static, "day(s) before.", 0, 83, 99, 60, 8},
        {IDC_STATIC, DialogControlKind::Static, "Set &default to:", 0, 5, 119, 60, 8},
        {IdTemplates, DialogControlKind::DropDownList, "", CBS_SORT, 67, 117, 130, 80},
    }};

namespace {

// Derives GameFileName from a game name by replacing each '/' with '_', so "abc/2" gives "abc_2".
CString FileNameOf(const CString& game)
{
    CString name = game;
    name.Replace('/', '_');
    return name;
}

} // namespace

CWebPage::CWebPage(CTransportManager& manager) : CConfigPage(Template, manager, true)
{
    Route(IdDays, EN_CHANGE, &CWebPage::OnDays);
    Route(IdGame, EN_CHANGE, &CWebPage::OnGame);
    Route(IdPassword, EN_CHANGE, &CWebPage::OnPassword);
    Route(IdRace, EN_CHANGE, &CWebPage::OnRace);
    Route(IdSuffix, EN_CHANGE, &CWebPage::OnSuffix);
    Route(IdUrl, EN_CHANGE, &CWebPage::OnUrl);
    Route(IdTemplates, CBN_SELCHANGE, &CWebPage::OnTemplate);
    // The return address is written only when its edit loses focus, not on each change; OnTemplate
    // also writes it directly.
    Route(IdBackUrl, EN_KILLFOCUS, &CWebPage::OnBackUrl);
}

BOOL CWebPage::OnInitDialog()
{
    CGameProfile* copy = Copy();
    // Without a copy the page window itself is disabled, and neither the template list nor
    // EndInitialising is reached.
    if (copy == nullptr) {
        EnableWindow(FALSE);
        return TRUE;
    }
    m_url = copy->URL;
    m_backUrl = copy->BackURL;
    m_game = copy->Game;
    m_race = copy->Race;
    m_password = copy->Password;
    m_suffix = copy->Suffix;
    m_days = copy->Days;
    // GameFileName is recomputed from Game on each opening, so it matches Game whatever value the
    // copy held before.
    copy->GameFileName = FileNameOf(copy->Game);
    ShowSpin(IdDaysSpin, 0, 1000, m_days);
    UpdateData(FALSE);

    CDialogControl& templates = *GetDlgItem(IdTemplates);
    CStringList names;
    Manager().GameRegistry.SectionNames(names);
    for (POSITION pos = names.GetHeadPosition(); pos != nullptr;) {
        const CString name = names.GetNext(pos);
        // Empty section names and names the registry cannot resolve are skipped; CBS_SORT orders
        // the rest in the list.
        if (!name.IsEmpty() && Manager().GameRegistry.Lookup(name) != nullptr)
            templates.AddString(name);
    }
    EndInitialising();
    return TRUE;
}

void CWebPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IdUrl, m_url);
    DDX_Text(dx, IdBackUrl, m_backUrl);
    DDX_Text(dx, IdGame, m_game);
    DDX_Text(dx, IdRace, m_race);
    DDX_Text(dx, IdPassword, m_password);
    DDX_Text(dx, IdSuffix, m_suffix);
    DDX_Text(dx, IdDays, m_days);
}

void CWebPage::OnDays()
{
    if (Copy() != nullptr)
        Copy()->Days = m_days;
}

void CWebPage::OnGame()
{
    if (Copy() == nullptr)
        return;
    Copy()->Game = m_game;
    // File names follow the game at once, as a restore would make them.
    Copy()->GameFileName = FileNameOf(m_game);
}

void CWebPage::OnPassword()
{
    if (Copy() != nullptr)
        Copy()->Password = m_password;
}

void CWebPage::OnRace()
{
    if (Copy() != nullptr)
        Copy()->Race = m_race;
}

void CWebPage::OnSuffix()
{
    if (Copy() != nullptr)
        Copy()->Suffix = m_suffix;
}

void CWebPage::OnUrl()
{
    if (Copy() != nullptr)
        Copy()->URL = m_url;
}

void CWebPage::OnBackUrl()
{
    if (Copy() != nullptr)
        Copy()->BackURL = m_backUrl;
}

void CWebPage::OnTemplate()
{
    CGameProfile* copy = Copy();
    CDialogControl& templates = *GetDlgItem(IdTemplates);
    // No selection (CB_ERR) gives a null section, so the method returns without any change.
    const CMapStringToString* section =
        templates.GetCurSel() == CB_ERR ? nullptr : Manager().GameRegistry.Lookup(templates.GetText(templates.GetCurSel()));
    if (copy == nullptr || section == nullptr)
        return;

    const HostNotifier& host = Manager().Host;
    CString configGame;
    {
        CSingleLock lock(&Manager().ConfigLock, TRUE);
        configGame = Manager().ConfigGame;
    }
    struct Field {
        int id;
        const char* key;
        CString* member;
        // Each entry ties a control and a member to a section key; the fallback supplies a value
        // when the key is present but empty.
        std::function<CString()> fallback;   // null: the field keeps its text
    } fields[] = {
        {IdUrl, "url", &m_url, [] { return CString("http://"); }},
        {IdBackUrl, "urlout", &m_backUrl, [] { return CString("http://"); }},
        {IdGame, "game", &m_game, [&] { return configGame; }},
        {IdRace, "race", &m_race, [&] { return host.AskRace(); }},
        {IdPassword, "password", &m_password, [&] { return host.AskPassword(); }},
        {IdSuffix, "suffix", &m_suffix, nullptr},
    };
    for (Field& field : fields) {
        CString value;
        const bool present = section->Lookup(field.key, value) != FALSE;
        Enable(field.id, present);
        if (present && !value.IsEmpty())
            *field.member = value;
        else if (present && field.fallback)
            *field.member = field.fallback();
    }
    UpdateData(FALSE);
    CString date;
    if (section->Lookup("date", date)) {
        // A negative number asks for no date rather than four billion days.
        const long days = std::atol(date);
        m_days = days > 0 ? static_cast<UINT>(days) : 0;
        ShowSpin(IdDaysSpin, 0, 1000, m_days);
    }
    // All fields are copied explicitly here, which also covers BackURL, whose handler otherwise
    // waits for its edit to lose focus.
    copy->URL = m_url;
    copy->BackURL = m_backUrl;
    copy->Game = m_game;
    copy->GameFileName = FileNameOf(m_game);
    copy->Race = m_race;
    copy->Password = m_password;
    copy->Suffix = m_suffix;
    copy->Days = m_days;
}
