// The "Transport" page: connection type, reports and letters folders, how often to check.
// Edits the configuration copy; with none it stays empty and writes nothing.
#pragma once

#include "plugin/config/CConfigPage.h"

class CTransportPage : public CConfigPage {
public:
    enum : int {
        IdWeb = 1011, IdMail = 1012, IdDirect = 1018,
        IdReports = 1014, IdReportsBrowse = 1016, IdLetters = 1015, IdLettersBrowse = 1017,
        IdEvery = 1003, IdEverySpin = 1004,
    };
    static const DialogTemplate Template;   // number 130

    explicit CTransportPage(CTransportManager& manager);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnMode();
    void OnReports();
    void OnLetters();
    void OnBrowseReports();
    void OnBrowseLetters();
    void OnEvery();
    // An emptied field is refilled with the host's answer at once; the setting takes the text.
    void TakeFolder(int id, CString& member, CString& setting, CString (HostNotifier::*ask)() const);
    void Browse(int id, CString& member, CString& setting, const char* title);

    int m_mode = -1;
    CString m_reports;
    CString m_letters;
    UINT m_every = 0;
};
