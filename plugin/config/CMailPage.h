// The "SMTP/POP3" page: the outgoing mail server, sender, recipients and subject, and the
// mailbox server, its user and password and the filters of incoming game mail. Edits the
// configuration copy; with none it stays empty and writes nothing.
#pragma once

#include "plugin/config/CConfigPage.h"

class CMailPage : public CConfigPage {
public:
    enum : int {
        IdSrvSmtp = 1012, IdPortSmtp = 1013, IdFrmSmtp = 1014, IdToSmtp = 1015, IdSubjSmtp = 1016,
        IdSrvPop3 = 1017, IdPortPop3 = 1018, IdUsrPop3 = 1019, IdPswdPop3 = 1020, IdFrmPop3 = 1021,
        IdSubjPop3 = 1022,
    };
    static const DialogTemplate Template;   // number 133

    explicit CMailPage(CTransportManager& manager);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    // Each handler writes the setting of its own control.
    void OnSrvSmtp();
    void OnSrvPop3();
    void OnPortPop3();
    void OnPortSmtp();
    void OnUsrPop3();
    void OnPswdPop3();
    void OnFrmPop3();
    void OnFrmSmtp();
    void OnToSmtp();
    void OnSubjSmtp();
    void OnSubjPop3();

    CString m_srvSmtp;
    UINT m_portSmtp = 0;
    CString m_frmSmtp;
    CString m_toSmtp;
    CString m_subjSmtp;
    CString m_srvPop3;
    UINT m_portPop3 = 0;
    CString m_usrPop3;
    CString m_pswdPop3;
    CString m_frmPop3;
    CString m_subjPop3;
};
