/*
 * Holds a dialog page's controls, built from its template, and routes their notifications through
 * a message map. MakeControls is shared by Create and DoModal and refuses to build twice.
 * UpdateData runs DoDataExchange while a counter makes Notify drop notifications. EnableWindow and
 * each control's own changes reach the observer through Changed.
 */
#include "platform/CDialog.h"

#include <set>

#include "platform/CDataExchange.h"
#include "platform/DialogFrontEnd.h"

CDialog::CDialog(const DialogTemplate& dialogTemplate) : m_template(dialogTemplate) {}

CDialog::~CDialog() = default;

bool CDialog::MakeControls()
{
    if (m_created)
        return false;
    // Duplicate ids are checked before any control is made; IDC_STATIC items may repeat, since
    // they are never looked up by id.
    std::set<int> ids;
    for (const DialogItemTemplate& item : m_template.items)
        if (item.id != IDC_STATIC && !ids.insert(item.id).second)
            return false;
    // Controls are built into a local vector and replace m_controls only when all succeeded, so a
    // malformed template leaves the dialog empty and not created.
    std::vector<std::unique_ptr<CDialogControl>> controls;
    for (const DialogItemTemplate& item : m_template.items) {
        auto control = std::make_unique<CDialogControl>(*this, item);
        // An auto-buddy spin pairs with the control made just before it, which must be an edit:
        // items Edit 100 then Spin 101 pair, but a spin first in the template makes the build
        // fail.
        if (item.kind == DialogControlKind::Spin && (item.style & UDS_AUTOBUDDY) != 0) {
            if (controls.empty() || controls.back()->Kind() != DialogControlKind::Edit)
                return false;
            control->SetBuddy(controls.back().get());
        }
        controls.push_back(std::move(control));
    }
    m_controls = std::move(controls);
    m_created = true;
    return true;
}

BOOL CDialog::Create(CWnd* parent)
{
    if (!MakeControls())
        return FALSE;
    m_parent = parent;
    OnInitDialog();
    return TRUE;
}

int CDialog::DoModal()
{
    DialogFrontEnd* frontEnd = GetDialogFrontEnd();
    if (frontEnd == nullptr || !MakeControls())
        return -1;
    // Cleared before OnInitDialog, so the check below sees only an EndDialog made during
    // initialisation.
    m_ended = false;
    OnInitDialog();
    // An initialisation that ended the dialog already needs no showing.
    return m_ended ? m_modalResult : frontEnd->RunModal(*this);
}

void CDialog::EndDialog(int result)
{
    m_ended = true;
    m_modalResult = result;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    if (!m_created)
        return FALSE;
    CDataExchange dx(this, saveAndValidate);
    // A counter rather than a flag, so an UpdateData nested inside DoDataExchange keeps the lock
    // until the outermost one ends; the catch restores it before rethrowing, so a logic_error from
    // a DDX_ call does not leave Notify silenced.
    ++m_exchanging;
    try {
        DoDataExchange(&dx);
    } catch (...) {
        --m_exchanging;
        throw;
    }
    --m_exchanging;
    return dx.Failed() ? FALSE : TRUE;
}

CDialogControl* CDialog::GetDlgItem(int id) const
{
    // IDC_STATIC is shared by unnamed items, so it never finds a control.
    if (id == IDC_STATIC)
        return nullptr;
    for (const auto& control : m_controls)
        if (control->GetDlgCtrlID() == id)
            return control.get();
    return nullptr;
}

std::vector<CDialogControl*> CDialog::RadioGroup(const CDialogControl& member) const
{
    std::vector<CDialogControl*> group;
    const int count = GetControlCount();
    int first = 0;
    // The member is found by address; a control of another dialog, or one that is not a radio
    // button, gives an empty group.
    while (first < count && m_controls[first].get() != &member)
        ++first;
    if (first == count || member.Kind() != DialogControlKind::RadioButton)
        return group;
    // Walks back to the group's start, stopping at a button with WS_GROUP or one whose predecessor
    // is not a radio. Example: Edit, Radio A, Radio B (WS_GROUP), Radio C; from C the walk stops
    // at B, giving the group B, C.
    while (first > 0 && (m_controls[first]->Style() & WS_GROUP) == 0 &&
           m_controls[first - 1]->Kind() == DialogControlKind::RadioButton)
        --first;
    for (int i = first; i < count; ++i) {
        CDialogControl& control = *m_controls[i];
        // The first button may carry WS_GROUP itself; only a later one with it ends the group.
        if (control.Kind() != DialogControlKind::RadioButton || (i > first && (control.Style() & WS_GROUP) != 0))
            break;
        group.push_back(&control);
    }
    return group;
}

void CDialog::EnableWindow(BOOL enable)
{
    // Setting the state the dialog already has sends no change notifications.
    if (m_enabled == (enable != FALSE))
        return;
    m_enabled = enable != FALSE;
    // What the person can work has changed for every control.
    for (const auto& control : m_controls)
        Changed(*control, DialogChange::Enabled);
}

void CDialog::OnCommand(int id, WORD code, std::function<void()> handler)
{
    m_messageMap.push_back({id, code, std::move(handler)});
}

void CDialog::Notify(int id, WORD code)
{
    if (m_exchanging > 0)
        return;
    // Only the first matching entry runs; a mapped IDOK or IDCANCEL click runs its handler instead
    // of OnOK or OnCancel.
    for (const Entry& entry : m_messageMap) {
        if (entry.id == id && entry.code == code) {
            // A copy: the handler may add entries, which would move the one running.
            const std::function<void()> handler = entry.handler;
            handler();
            return;
        }
    }
    if (code == BN_CLICKED && id == IDOK)
        OnOK();
    else if (code == BN_CLICKED && id == IDCANCEL)
        OnCancel();
}

void CDialog::Changed(CDialogControl& control, DialogChange change)
{
    // With no observer, changes go unreported.
    if (m_observer != nullptr)
        m_observer->ControlChanged(*this, control, change);
}
