/*
 * Puts up the settings window's dialogs with Qt: plain notices, question boxes, the folder chooser
 * and modal dialog pages. The constructor installs the object as the current front-end and keeps
 * the one it replaces; the destructor puts that one back, so nested instances must end in reverse
 * order. RunModal wraps the CDialog model in a PageWidget inside a QDialog. It watches the model
 * with a timer, because the model ends itself and has no link to the QDialog.
 */
#include "host/QtDialogFrontEnd.h"

#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "host/PageWidget.h"
#include "platform/CDialog.h"
#include "platform/DialogTypes.h"

QtDialogFrontEnd::QtDialogFrontEnd() : m_previous(SetDialogFrontEnd(this)) {}

QtDialogFrontEnd::~QtDialogFrontEnd() { SetDialogFrontEnd(m_previous); }

int QtDialogFrontEnd::MessageBox(CWnd*, const char* text, const char* caption, UINT type)
{
    // Every text is kept for LastMessage, whichever way it is shown.
    m_last = text;
    // The low four bits of the type select the button set, as with the window system's MB_ flags.
    // Icon and other bits are ignored.
    const UINT buttons = type & 0x0Fu;
    if (buttons == MB_OK && m_line) {
        m_line->setText(QString::fromLocal8Bit(text));
        return IDOK;
    }
    // caption is dereferenced, so it must not be null. An empty caption becomes "Settings".
    const QString title = *caption != '\0' ? QString::fromLocal8Bit(caption) : QStringLiteral("Settings");
    if (buttons == MB_YESNO)
        return QMessageBox::question(m_window, title, QString::fromLocal8Bit(text)) == QMessageBox::Yes ? IDYES : IDNO;
    if (buttons == MB_OKCANCEL)
        return QMessageBox::question(m_window, title, QString::fromLocal8Bit(text),
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok
                   ? IDOK
                   : IDCANCEL;
    // Any other button set, and a plain notice when there is no message line, is shown as a
    // warning and answered with IDOK.
    QMessageBox::warning(m_window, title, QString::fromLocal8Bit(text));
    return IDOK;
}

BOOL QtDialogFrontEnd::BrowseForFolder(CWnd*, const char* title, const char* startFolder, CString& chosen)
{
    const QString qtitle = QString::fromLocal8Bit(title);
    const QString start = QString::fromLocal8Bit(startFolder);
    // An installed test chooser replaces the QFileDialog entirely.
    const QString folder = m_chooser ? m_chooser(qtitle, start) : QFileDialog::getExistingDirectory(m_window, qtitle, start);
    if (folder.isEmpty())
        return FALSE;
    chosen = folder.toLocal8Bit().constData();
    return TRUE;
}

int QtDialogFrontEnd::RunModal(CDialog& dialog)
{
    QDialog box(m_window);
    box.setWindowTitle(QString::fromLocal8Bit(dialog.Template().caption));
    auto* layout = new QVBoxLayout(&box);
    auto* page = new PageWidget(dialog, &box);
    layout->addWidget(page);
    // The dialog ends through its own buttons (EndDialog); closing the window cancels it.
    QTimer ended;
    // QDialog::exec runs its own event loop. Every 20 ms this timer checks whether the model has
    // ended, and if so closes the box with the model's result.
    QObject::connect(&ended, &QTimer::timeout, &box, [&] {
        if (dialog.IsEnded())
            box.done(dialog.ModalResult());
    });
    ended.start(20);
    const int result = box.exec();
    // Closing the window is the dialog's Cancel, as on the window system, so a dialog that undoes
    // something on Cancel does so here too.
    if (!dialog.IsEnded())
        dialog.Notify(IDCANCEL, BN_CLICKED);
    if (!dialog.IsEnded())
        dialog.EndDialog(IDCANCEL);
    // When the model has ended, its result is returned; exec's result is used only otherwise.
    return dialog.IsEnded() ? dialog.ModalResult() : result;
}
