// The modem pick dialog as `zelp modem test` shows it (QtModal, the settings window's
// front-end) on Qt's offscreen platform: a person chooses in the real drop-down list and clicks
// the real buttons, or closes the window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "devices/CModemManager.h"
#include "devices/CModemPickDialog.h"
#include "host/QtModal.h"
#include "tests/host_window/OffscreenQtTest.h"
#include "tests/support/SerialTestSupport.h"

namespace {

const char kClass[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\";

void Install(const char* index, const char* model, const char* port)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kClass) + index).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Model", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), static_cast<DWORD>(strlen(model) + 1));
    RegSetValueExA(key, "AttachedTo", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), static_cast<DWORD>(strlen(port) + 1));
    RegCloseKey(key);
}

// Runs `act` on the modal window once it shows; a window that never shows, or an act that does
// not end it, is closed after ten seconds so the test ends either way.
void WhenShown(std::function<void(QDialog&)> act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*window);
        }
    });
    poll->start(20);
    QTimer::singleShot(10000, [] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            window->reject();
    });
}

class ModemPickWindowTest : public OffscreenQtTest {
protected:
    void SetUp() override
    {
        Install("0000", "Zeta 56K", "COM2");
        Install("0002", "Beta 33.6", "COM5");
    }

    serialtest::PrivateRegistry m_registry;
};

TEST_F(ModemPickWindowTest, ThePersonPicksInTheWindowOrClosesItAndNothingChanges)
{
    struct Case {
        const char* name;
        bool close;    // close the window instead of choosing and clicking OK
        int result;
        const char* port;
    };
    const Case cases[] = {
        {"second modem, OK", false, IDOK, "COM5"},
        // The first modem was chosen while the window was open; closing undoes it.
        {"window closed", true, IDCANCEL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModemManager manager;
        QStringList listed;
        WhenShown([&](QDialog& window) {
            auto* list = window.findChild<QComboBox*>();
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i)
                listed << list->itemText(i);
            if (c.close) {
                window.reject();
                return;
            }
            list->setCurrentIndex(1);
            emit list->activated(1);
            for (auto* button : window.findChildren<QPushButton*>())
                if (button->text() == "OK")
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        CModemPickDialog pick(&manager, true);
        EXPECT_EQ(QtModal::Run(pick), c.result);
        EXPECT_EQ(listed, (QStringList{"Zeta 56K", "Beta 33.6"}));
        EXPECT_EQ(manager.GetComPort(), CString(c.port));
        EXPECT_EQ(pick.GetChosen(), c.close ? -1 : 1);
        EXPECT_EQ(manager.GetModemIndex(), c.close ? -1 : 2);
    }
}

} // namespace
