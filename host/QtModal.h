// Runs one dialog of the layer's model modally in a Qt window, for a command that has no window
// of its own (`zelp modem test` asking which modem): makes the QApplication when there is none
// yet, installs the settings window's front-end (QtDialogFrontEnd) for the call and returns
// what CDialog::DoModal returns (IDOK, IDCANCEL when the person cancels or closes the window,
// -1 when the dialog cannot be shown).
//
// The caller checks first that there is a display (SettingsCommand::HasDisplay). Main thread only.
#pragma once

class CDialog;

class QtModal {
public:
    static int Run(CDialog& dialog);
};
