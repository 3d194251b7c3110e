// The "Connection" page: LAN or dial-up, the dial-up entry, automatic dialling and hanging up.
// Edits the manager's edit values; the entries come from the remote-access library.
#pragma once

#include "plugin/config/CConfigPage.h"

class CConnectionPage : public CConfigPage {
public:
    enum : int {
        IdLan = 1013, IdDialUp = 1014, IdChooseLabel = 1027, IdEntries = 1008,
        IdAutoDial = 1026, IdDisconnect = 1018,
    };
    static const DialogTemplate Template;   // number 132

    explicit CConnectionPage(CTransportManager& manager);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnLan();
    void OnDialUp();
    void OnEntry();
    void OnAutoDial();
    void OnDisconnect();
    void ApplyEnableRule();

    int m_radio = -1;
    int m_autoDial = 0;
    int m_disconnect = 0;
};
