/*
 * Stands in for the dialog front-end for its lifetime, recording message boxes and folder requests
 * and taking folder answers from a queue.
 */
#include "tests/support/DialogFrontEndFake.h"

#include "platform/CDialog.h"

DialogFrontEndFake::DialogFrontEndFake() : m_previous(SetDialogFrontEnd(this)) {}

DialogFrontEndFake::~DialogFrontEndFake() { SetDialogFrontEnd(m_previous); }

int DialogFrontEndFake::MessageBox(CWnd*, const char* text, const char*, UINT)
{
    messages.emplace_back(text);
    return IDOK;
}

BOOL DialogFrontEndFake::BrowseForFolder(CWnd*, const char* title, const char* startFolder, CString& chosen)
{
    browses.push_back({title, startFolder});
    // An empty queue answers FALSE, as if the choice were cancelled.
    if (folders.empty())
        return FALSE;
    chosen = folders.front().c_str();
    folders.pop_front();
    return TRUE;
}

int DialogFrontEndFake::RunModal(CDialog& dialog)
{
    if (modalScript)
        modalScript(dialog);
    // A dialog the script did not end yields -1 rather than a modal result.
    return dialog.IsEnded() ? dialog.ModalResult() : -1;
}
