// The "Direct" page: the list of game servers and their port (manager's edit values), and the
// current game's direct server and port (configuration copy; with none that part stays empty
// and writes nothing).
#pragma once

#include "plugin/config/CConfigPage.h"

class CDirectPage : public CConfigPage {
public:
    enum : int {
        IdNewServer = 1005, IdAdd = 1022, IdServersPort = 1010, IdServersPortSpin = 1026, IdServers = 1020,
        IdSelectAll = 1024, IdUnselectAll = 1025, IdDelete = 1023,
        IdDirect = 1006, IdPortDirect = 1011, IdPortDirectSpin = 1027,
    };
    static const DialogTemplate Template;   // number 134

    explicit CDirectPage(CTransportManager& manager);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnAdd();
    void OnSelectionOrText();
    void OnSelectAll();
    void OnUnselectAll();
    void OnDelete();
    void OnServersPort();
    void OnPortDirect();
    void OnDirect();
    // "&Add" while the new text is neither empty nor listed; "&Delete" while something is selected.
    void ApplyButtonRule();

    CString m_newServer;
    UINT m_serversPort = 0;
    CString m_direct;
    UINT m_portDirect = 0;
};
