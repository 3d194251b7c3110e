// What the six configuration pages share: the manager whose configuration copy and edit values
// they change, the initialising flag, and the shape of a handler (read every control, then
// write one setting).
//
// Pages run on the host's window thread only. They change the configuration copy and the edit
// values without a lock: the worker touches the copy only inside PrepareConfig and OnOk, which
// block this same thread (see CTransportManager.h).
#pragma once

#include "platform/CDataExchange.h"
#include "platform/CDialog.h"
#include "plugin/CTransportManager.h"
#include "plugin/profile/CGameProfile.h"

class CConfigPage : public CDialog {
public:
    ~CConfigPage() override;

protected:
    // `hasInitialisingFlag`: the page's handlers write nothing until EndInitialising.
    CConfigPage(const DialogTemplate& dialogTemplate, CTransportManager& manager, bool hasInitialisingFlag);

    CGameProfile* Copy() const { return m_manager.ConfigCopy; }
    ConnectionSettings& Edit() const { return m_manager.Edit; }
    CTransportManager& Manager() const { return m_manager; }
    void EndInitialising() { m_initialising = false; }

    // A message map entry whose handler runs only outside initialisation, after reading every
    // control into the members.
    template <class Page>
    void Route(int id, WORD code, void (Page::*handler)())
    {
        Page* page = static_cast<Page*>(this);
        OnCommand(id, code, [this, page, handler] {
            if (m_initialising)
                return;
            UpdateData(TRUE);
            (page->*handler)();
        });
    }

    // Sets or clears one bit of the Param edit value.
    void SetParamBit(DWORD bit, int on);
    void Enable(int id, bool enable);
    void SetText(int id, const char* text);
    // Range, then position, then the buddy shows `value` itself: a stored value beyond the
    // range is shown and kept as it is, and the arrows step within the range.
    void ShowSpin(int spinId, int lower, int upper, UINT value);

private:
    CTransportManager& m_manager;
    bool m_initialising;
};
