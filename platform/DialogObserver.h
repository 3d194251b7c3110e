// What a front-end implements to hear about changes of a dialog's controls, so it can show them.
//
// Called on the dialog's thread right after the change, also while the dialog's own handlers run
// (a handler that refills a field is shown at once). The observer must not destroy the dialog
// from inside the call; it may read any control and change any control (which calls it again).
#pragma once

class CDialog;
class CDialogControl;

enum class DialogChange {
    Text,        // window text (labels, edit contents)
    Check,       // check box or radio state
    Enabled,
    Visible,
    Items,       // list or drop-down items added, removed or replaced
    Selection,   // current item, or the selected items of a list box
    Range,       // a spin's range or position
};

class DialogObserver {
public:
    virtual ~DialogObserver() = default;
    virtual void ControlChanged(CDialog& dialog, CDialogControl& control, DialogChange change) = 0;
};
