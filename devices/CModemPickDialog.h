// CModemPickDialog: the small dialog in which the user picks one of several installed modems
// (CModemManager). A dialog of the layer's model: template 6000 (an icon, two lines of text and
// the unsorted drop-down list 6000), the list bound to m_list by the data exchange, one message
// map entry (the list's selection change).
//
// Its initialisation fills the list with the "Model" of every installed modem in registry order,
// selects the first and does what a selection does: every selection calls the manager's
// UpdateContent with the selected position, so the manager always holds the modem shown. With
// no modem installed the list stays empty and the manager's modem index becomes -1.
//
// Two ways to show it:
// - As a child page (Create(parent), what CModemManager::CreateConfig does): the template
//   exactly as above; the choice is live and there is nothing to confirm.
// - Modal (ModalTemplate and DoModal through the layer's front-end, for a host that asks the
//   person before it goes on): the same controls with OK and Cancel below. OK keeps the choice;
//   Cancel, or closing the window, gives the manager back the choice it held before the dialog
//   opened, so a cancelled pick changes nothing.
//
// Threads: the dialog's thread; the manager must outlive the dialog and is used only from there.
#pragma once

#include "devices/CModemManager.h"
#include "devices/PortwellApi.h"
#include "platform/CComboBox.h"
#include "platform/CDialog.h"

class PORTWELL_API CModemPickDialog : public CDialog {
public:
    enum : int { IDD = 6000, IdList = 6000, IdIcon = 6001 };

    static const DialogTemplate Template;
    static const DialogTemplate ModalTemplate;

    // `manager` may not be null. `modal` picks ModalTemplate.
    explicit CModemPickDialog(CModemManager* manager, bool modal = false);
    ~CModemPickDialog() override;

    // The position of the chosen modem among the installed ones, -1 when none.
    int GetChosen() const { return m_chosen; }

    CComboBox m_list;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    void OnSelChange();

    CModemManager* m_manager;
    CModemManager m_before;   // the manager's choice when the dialog opened, for Cancel
    int m_chosen = -1;
};
