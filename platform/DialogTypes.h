// Numbers shared by the dialog model, its pages and front-ends: notification codes, message box
// types and answers, and the command ids of a modal dialog's OK and Cancel buttons.
#pragma once

#include "platform/WinTypes.h"

// Notification codes a control sends to its dialog's message map.
enum : WORD {
    BN_CLICKED = 0,         // button, check box or radio clicked
    CBN_SELCHANGE = 1,      // drop-down list: the user chose an item
    LBN_SELCHANGE = 1,      // list box: the user changed the selection
    EN_KILLFOCUS = 0x0200,  // edit: the focus left it
    EN_CHANGE = 0x0300,     // edit: its text changed (by the user or the program)
};

// Message box types and answers.
enum : UINT {
    MB_OK = 0x0000u,
    MB_OKCANCEL = 0x0001u,
    MB_YESNO = 0x0004u,
    MB_ICONSTOP = 0x0010u,
    MB_ICONQUESTION = 0x0020u,
    MB_ICONEXCLAMATION = 0x0030u,
    MB_ICONINFORMATION = 0x0040u,
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// Results of list and combo operations.
enum : int {
    LB_ERR = -1,
    CB_ERR = -1,
};
