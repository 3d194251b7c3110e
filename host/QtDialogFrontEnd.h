// The layer's dialog front-end (DialogFrontEnd) for Qt: message boxes, the folder chooser and
// modal dialogs for the pages the settings window shows.
//
// A plain notice (MB_OK) is shown in the window's message line (SetMessageLine) rather than in a
// box of its own, so a refusal of what a person is typing does not interrupt the typing; any
// other box, or a notice without a message line, is a QMessageBox. The folder chooser is
// QFileDialog unless a test installs its own (SetFolderChooser). Installed for its lifetime.
// Qt's GUI thread only.
#pragma once

#include <functional>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/DialogFrontEnd.h"

class QtDialogFrontEnd : public DialogFrontEnd {
public:
    using FolderChooser = std::function<QString(const QString& title, const QString& start)>;

    QtDialogFrontEnd();
    ~QtDialogFrontEnd() override;

    void SetWindow(QWidget* window) { m_window = window; }
    void SetMessageLine(QLabel* line) { m_line = line; }
    // Returns the folder, or an empty text when the person cancels.
    void SetFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    const std::string& LastMessage() const { return m_last; }

    int MessageBox(CWnd* owner, const char* text, const char* caption, UINT type) override;
    BOOL BrowseForFolder(CWnd* owner, const char* title, const char* startFolder, CString& chosen) override;
    int RunModal(CDialog& dialog) override;

private:
    DialogFrontEnd* m_previous;
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_line;
    FolderChooser m_chooser;
    std::string m_last;
};
