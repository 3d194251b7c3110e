// Data exchange between a dialog's controls and the members of its class: one DDX_ call per
// member in DoDataExchange, run by CDialog::UpdateData in the direction it is given.
//
// Reading (m_bSaveAndValidate TRUE) an unsigned field refuses a text that is not an unsigned
// decimal number of 32 bits: its member keeps its value and the exchange is marked failed
// (UpdateData returns FALSE). The first refusal of an exchange shows the standard message
// (UnsignedRefusal) in a message box; the exchange goes on with the other fields. A DDX_ call
// for an id that has no control, or a control of the wrong kind, is a programming error: it
// throws std::logic_error, which UpdateData lets through.
#pragma once

#include <stdexcept>

#include "platform/CDialogControl.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

class CComboBox;
class CDialog;

class PLATFORM_API CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate);

    // The control `id` of the dialog, checked to be of `kind`.
    CDialogControl& PrepareCtrl(int id, DialogControlKind kind);
    // Marks the exchange refused; the first call shows `message` in a message box.
    void Fail(const char* message);
    bool Failed() const { return m_failed; }

    // Leading and trailing blanks, then 1 to 10 decimal digits worth at most 4294967295.
    static bool ParseUnsigned(const CString& text, UINT& value);

    static constexpr const char* UnsignedRefusal = "Please enter an unsigned integer.";

    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;

private:
    bool m_failed = false;
};

// Edit text.
PLATFORM_API void DDX_Text(CDataExchange* dx, int id, CString& value);
// Unsigned edit: written as decimal text; read with the refusal above.
PLATFORM_API void DDX_Text(CDataExchange* dx, int id, UINT& value);
// Check box: 0 or 1.
PLATFORM_API void DDX_Check(CDataExchange* dx, int id, int& value);
// Radio group whose first button is `id`: the index of the checked button, -1 for none.
PLATFORM_API void DDX_Radio(CDataExchange* dx, int id, int& value);
// Current item of a drop-down list or single-selection list box, -1 for none.
PLATFORM_API void DDX_CBIndex(CDataExchange* dx, int id, int& value);
PLATFORM_API void DDX_LBIndex(CDataExchange* dx, int id, int& value);
// Binds `list` to the drop-down list `id` (either direction; binding again is harmless).
PLATFORM_API void DDX_Control(CDataExchange* dx, int id, CComboBox& list);
