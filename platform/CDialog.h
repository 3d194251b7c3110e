// A dialog page held in memory: the controls of its template (CDialogControl), its message map,
// data exchange between the controls and the members of a derived class (DoDataExchange), and
// enabling. Drawing is a front-end's business: it reads the controls, hears their changes
// through a DialogObserver, and passes the person's actions to the controls' User... calls,
// which route the notifications to the message map.
//
// Life: construct with a template, Create (as a child page) or DoModal (modal, through the
// installed DialogFrontEnd). A derived class adds its message map entries in its constructor
// (OnCommand) and overrides OnInitDialog and DoDataExchange. The dialog owns its controls;
// whoever created the dialog destroys it with delete through this class (the destructor is
// virtual, so a dialog made in one library is freed by that library's code).
//
// Data exchange locks the dialog's message map out: notifications that controls send while
// UpdateData runs (an edit whose text it sets) reach no handler, so showing the members never
// runs handlers that would read half-shown controls back.
//
// Failures: Create fails (FALSE) when the dialog exists already or its template is malformed
// (two controls with one id, a spin without a buddy edit). UpdateData(TRUE) fails (FALSE) when a
// field is refused by the data exchange, which shows one message box for the first refused
// field; a refused field's member keeps its old value, and every other field is still read, so
// a person's edit elsewhere on the page is never lost behind a field that is being retyped.
// Threads: one thread, the one that runs the front-end; nothing is locked.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/CDialogControl.h"
#include "platform/CWnd.h"
#include "platform/DialogObserver.h"
#include "platform/DialogTemplate.h"
#include "platform/DialogTypes.h"

class CDataExchange;

class PLATFORM_API CDialog : public CWnd {
public:
    explicit CDialog(const DialogTemplate& dialogTemplate);
    ~CDialog() override;

    const DialogTemplate& Template() const { return m_template; }

    // Makes the controls as a child page of `parent` (may be null), then runs OnInitDialog.
    BOOL Create(CWnd* parent);
    BOOL IsCreated() const { return m_created ? TRUE : FALSE; }
    CWnd* GetParent() const { return m_parent; }

    // Makes the controls, runs OnInitDialog and has the front-end show the dialog until
    // EndDialog; returns EndDialog's result, or -1 (no front-end, a dialog made already, or a
    // malformed template).
    int DoModal();
    void EndDialog(int result);
    bool IsEnded() const { return m_ended; }
    int ModalResult() const { return m_modalResult; }

    // TRUE: controls to members, validating; FALSE: members to controls.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Null for an id no control has.
    CDialogControl* GetDlgItem(int id) const;
    // The controls in creation order.
    int GetControlCount() const { return static_cast<int>(m_controls.size()); }
    CDialogControl& GetControl(int index) const { return *m_controls.at(index); }

    // The radio buttons of `member`'s group in creation order: from the group's first button
    // (WS_GROUP, or the first radio after a control of another kind) to the next control that
    // starts a group or is not a radio button.
    std::vector<CDialogControl*> RadioGroup(const CDialogControl& member) const;

    BOOL IsWindowEnabled() const { return m_enabled ? TRUE : FALSE; }
    // A disabled dialog takes no user action in any control; the controls keep their own state.
    void EnableWindow(BOOL enable);

    void SetObserver(DialogObserver* observer) { m_observer = observer; }
    DialogObserver* GetObserver() const { return m_observer; }

    // Routes a control's notification to the first matching message map entry; an unmapped
    // click on IDOK or IDCANCEL runs OnOK or OnCancel. Ignored while UpdateData runs.
    void Notify(int id, WORD code);
    // Tells the observer, if any, about a change of `control`.
    void Changed(CDialogControl& control, DialogChange change);

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx);
    // OnOK reads the controls and, when none is refused, ends a modal dialog with IDOK; OnCancel
    // ends it with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();

    // One message map entry: `code` from control `id` runs `handler`.
    void OnCommand(int id, WORD code, std::function<void()> handler);

private:
    struct Entry {
        int id;
        WORD code;
        std::function<void()> handler;
    };

    bool MakeControls();

    const DialogTemplate& m_template;
    std::vector<std::unique_ptr<CDialogControl>> m_controls;
    std::vector<Entry> m_messageMap;
    CWnd* m_parent = nullptr;
    DialogObserver* m_observer = nullptr;
    bool m_created = false;
    bool m_enabled = true;
    bool m_ended = false;
    int m_exchanging = 0;   // UpdateData calls under way
    int m_modalResult = 0;
};
