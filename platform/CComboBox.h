// A drop-down list of a dialog as a member object of the dialog's class: a handle on the
// dialog's control (CDialogControl) that DDX_Control binds to the control of an id, so the
// class works its list through these calls instead of looking the control up each time.
//
// The handle does not own the control; the dialog does, and the handle is meant to be a member
// of that dialog, so both go together. Before it is bound every call does nothing and answers
// CB_ERR, 0 or the empty text. Threads: the dialog's thread only.
#pragma once

#include "platform/CDialogControl.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

class PLATFORM_API CComboBox {
public:
    // Binds the handle to `control`; FALSE (binding unchanged) when it is null or not a drop-down list.
    BOOL Attach(CDialogControl* control);
    CDialogControl* GetControl() const { return m_control; }

    int GetCount() const;
    int AddString(const char* text);
    void ResetContent();
    int GetCurSel() const;
    int SetCurSel(int index);
    // Empty for a bad index.
    CString GetLBText(int index) const;

private:
    CDialogControl* m_control = nullptr;
};
