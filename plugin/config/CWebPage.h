// The "WEB" page: the web interface's addresses, the game, race and password it is asked with,
// the extra query text, how many days back to ask, and a known game from the catalogue as a
// template. Edits the configuration copy; with none the whole page is disabled.
#pragma once

#include "plugin/config/CConfigPage.h"

class CWebPage : public CConfigPage {
public:
    enum : int {
        IdUrl = 1005, IdBackUrl = 1011, IdGame = 1006, IdRace = 1007, IdPassword = 1008, IdSuffix = 1009,
        IdDays = 1001, IdDaysSpin = 1002, IdTemplates = 1010,
    };
    static const DialogTemplate Template;   // number 129

    explicit CWebPage(CTransportManager& manager);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnDays();
    void OnGame();
    void OnPassword();
    void OnRace();
    void OnSuffix();
    void OnUrl();
    void OnBackUrl();
    void OnTemplate();

    CString m_url;
    CString m_backUrl;
    CString m_game;
    CString m_race;
    CString m_password;
    CString m_suffix;
    UINT m_days = 0;
};
