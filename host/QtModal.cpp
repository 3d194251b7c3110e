/*
 * Runs one CDialog modally under Qt, making a temporary QApplication when none exists.
 */
#include "host/QtModal.h"

#include <memory>

#include <QApplication>

#include "host/QtDialogFrontEnd.h"
#include "platform/CDialog.h"

int QtModal::Run(CDialog& dialog)
{
    std::unique_ptr<QApplication> application;
    if (QApplication::instance() == nullptr) {
        // These are static because QApplication keeps argc and argv and needs them for its whole
        // life.
        static int argc = 1;
        static char name[] = "zelp";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    QtDialogFrontEnd frontEnd;
    return dialog.DoModal();
}
