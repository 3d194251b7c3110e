// What the layer cannot do by itself for dialogs: show a message box, let the user choose a
// folder, and run a modal dialog. A front-end (a window system, or a test) supplies them; the
// layer's calls below forward to the one that is installed.
//
// Threads: install the front-end, and make every call, on the thread that runs the dialogs.
// Installing is not locked; the caller keeps the front-end alive until it is uninstalled
// (SetDialogFrontEnd(nullptr)).
//
// Without a front-end: a message box is not shown and answers 0, the folder chooser answers
// "cancelled" (FALSE), and a modal dialog answers -1, as when a window cannot be created.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

class CDialog;
class CWnd;

class PLATFORM_API DialogFrontEnd {
public:
    virtual ~DialogFrontEnd();
    // Shows `text` with the buttons and icon of `type` (DialogTypes.h); returns the button
    // chosen (IDOK, IDCANCEL, IDYES, IDNO), or 0 when the box could not be shown.
    virtual int MessageBox(CWnd* owner, const char* text, const char* caption, UINT type) = 0;
    // Lets the user choose a folder, starting at `startFolder` (may be empty or missing).
    // TRUE with the folder in `chosen`; FALSE, `chosen` untouched, when cancelled.
    virtual BOOL BrowseForFolder(CWnd* owner, const char* title, const char* startFolder, CString& chosen) = 0;
    // Shows a dialog whose controls exist already and returns when CDialog::EndDialog was called,
    // with the result given there; -1 when it cannot be shown.
    virtual int RunModal(CDialog& dialog) = 0;
};

// Installs `frontEnd` (null: none) and returns the one installed before.
PLATFORM_API DialogFrontEnd* SetDialogFrontEnd(DialogFrontEnd* frontEnd);
PLATFORM_API DialogFrontEnd* GetDialogFrontEnd();

// The calls the dialogs and pages use.
PLATFORM_API int AfxMessageBox(const char* text, UINT type = 0, const char* caption = "");
PLATFORM_API BOOL BrowseForFolder(CWnd* owner, const char* title, const char* startFolder, CString& chosen);
