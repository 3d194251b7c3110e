// The "Proxy" page: whether web transfers use the proxy, its address and port, and its
// credentials. Edits the manager's edit values.
#pragma once

#include "plugin/config/CConfigPage.h"

class CProxyPage : public CConfigPage {
public:
    enum : int {
        IdUseProxy = 1018, IdAddress = 1009, IdPort = 1010, IdUseAuth = 1017, IdUser = 1008, IdPassword = 1007,
    };
    static const DialogTemplate Template;   // number 131

    explicit CProxyPage(CTransportManager& manager);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnUseAuth();
    void OnUseProxy();
    void OnAddress();
    void OnPassword();
    void OnPort();
    void OnUser();
    void ApplyEnableRule();

    int m_useProxy = 0;
    int m_useAuth = 0;
    CString m_address;
    CString m_port;
    CString m_user;
    CString m_password;
};
