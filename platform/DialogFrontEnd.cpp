/*
 * Forwards the message box and folder chooser to the installed DialogFrontEnd, kept in one
 * unlocked process-wide pointer that SetDialogFrontEnd swaps. Without one, a message box answers 0
 * and the chooser FALSE.
 */
#include "platform/DialogFrontEnd.h"

namespace {

// One per process, like the window system it stands for; set and used on the dialogs' thread.
DialogFrontEnd* g_frontEnd = nullptr;

} // namespace

DialogFrontEnd::~DialogFrontEnd() = default;

DialogFrontEnd* SetDialogFrontEnd(DialogFrontEnd* frontEnd)
{
    DialogFrontEnd* previous = g_frontEnd;
    g_frontEnd = frontEnd;
    return previous;
}

DialogFrontEnd* GetDialogFrontEnd() { return g_frontEnd; }

int AfxMessageBox(const char* text, UINT type, const char* caption)
{
    // A null text or caption is passed on as an empty string, and the owner is always null, so a
    // front-end never gets a null string.
    return g_frontEnd != nullptr ? g_frontEnd->MessageBox(nullptr, text != nullptr ? text : "",
                                                          caption != nullptr ? caption : "", type)
                                 : 0;
}

BOOL BrowseForFolder(CWnd* owner, const char* title, const char* startFolder, CString& chosen)
{
    if (g_frontEnd == nullptr)
        return FALSE;
    return g_frontEnd->BrowseForFolder(owner, title != nullptr ? title : "", startFolder != nullptr ? startFolder : "",
                                       chosen);
}
