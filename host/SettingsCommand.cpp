/*
 * Run makes sure Qt has a display, or switches Qt to offscreen drawing for screenshots, then
 * starts a PluginSession and has the plug-in fill a CTreeCtrl with its pages. A SettingsWindow
 * shows that tree under a QApplication while a timer drains the platform message queue. The
 * plug-in's pages are deleted through DestroyPages before the session ends. Only an accepted
 * window calls Finish.
 */
#include "host/SettingsCommand.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <QApplication>
#include <QTimer>

#include "host/PluginSession.h"
#include "host/QtDialogFrontEnd.h"
#include "host/SettingsWindow.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "platform/CDialog.h"
#include "platform/CTreeCtrl.h"
#include "platform/WindowMessages.h"

namespace {

// An empty value counts as unset, so DISPLAY="" gives no display.
bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The pages are the plug-in's objects: they go, through their virtual destructors, before the
// plug-in is unloaded.
void DestroyPages(CTreeCtrl& tree, HTREEITEM parent = TVI_ROOT)
{
    // Depth first, deleting children's pages before their parent's. Each item's data is zeroed
    // afterwards, so a second pass deletes nothing.
    for (HTREEITEM item = tree.GetChildItem(parent); item != nullptr; item = tree.GetNextSiblingItem(item)) {
        DestroyPages(tree, item);
        delete reinterpret_cast<CDialog*>(tree.GetItemData(item));
        tree.SetItemData(item, 0);
    }
}

} // namespace

SettingsCommand::SettingsCommand(std::string homePath, std::string pluginPath, std::ostream& out, std::ostream& err)
    : m_homePath(std::move(homePath)), m_pluginPath(std::move(pluginPath)), m_out(out), m_err(err)
{
}

bool SettingsCommand::HasDisplay() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

int SettingsCommand::Run(const std::string& game, const std::optional<std::string>& screenshotFolder)
{
    // Set before the QApplication is made, so Qt picks the offscreen platform; the 1 overrides any
    // platform the user chose.
    if (screenshotFolder) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::error_code error;
        std::filesystem::create_directories(*screenshotFolder, error);
        if (error)
            throw ZelpError("settings: cannot create the folder " + *screenshotFolder + " (" + error.message() + ")");
    } else if (!HasDisplay()) {
        m_err << "zelp: settings: no display to show a window on (DISPLAY is not set); change the settings with "
                 "`zelp game set " << game << " KEY=VALUE` and `zelp net set KEY=VALUE`" << std::endl;
        return 1;
    }

    // m_out is flushed before the session prints to stdout, so text written earlier comes out
    // first.
    m_out.flush();
    PluginSession session(m_homePath, m_pluginPath, stdout, m_err);
    // An unknown game is refused before the plug-in starts.
    if (session.Games().count(game) == 0)
        throw ZelpError("settings: unknown game \"" + TextEscape::Escape(game) + "\" (zelp game list shows them)");
    session.Start();

    // These are static because QApplication keeps referring to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "zelp";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    CWnd settingsParent;
    CTreeCtrl tree(&settingsParent);
    CString cgame(game);
    // The plug-in adds its pages as tree items whose item data holds CDialog pointers.
    session.Call().CreateConfigDialog(&tree, cgame);
    if (tree.GetCount() == 0)
        throw ZelpError("settings: the plug-in made no configuration pages for \"" + TextEscape::Escape(game) + "\"");

    int status = 0;
    bool accepted = false;
    {
        QtDialogFrontEnd frontEnd;
        // A failed save sets status to 1, and a later successful Apply does not reset it.
        SettingsWindow window(tree, game, [&] {
            CString applied(game);
            session.Call().OnOk(applied);
            if (!session.SaveGame(game))
                status = 1;
        });
        frontEnd.SetWindow(&window);
        frontEnd.SetMessageLine(window.MessageLine());
        // With screenshots there is no exec and no Finish, so accepted stays false and nothing is
        // written back.
        if (screenshotFolder) {
            try {
                for (const std::string& file : window.SaveScreenshots(*screenshotFolder))
                    m_out << "wrote " << file << "\n";
            } catch (const std::runtime_error& error) {
                DestroyPages(tree);
                throw ZelpError(std::string("settings: ") + error.what());
            }
        } else {
            // The plug-in's threads send their notifications to the host window: handle them
            // while the window runs.
            QTimer pump;
            // Each tick drains every queued message and dispatches all but WM_QUIT. A stop request
            // ends the event loops, so exec returns.
            QObject::connect(&pump, &QTimer::timeout, [&session] {
                MSG msg{};
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    if (msg.message != WM_QUIT)
                        DispatchMessageA(&msg);
                if (session.StopRequested())
                    QApplication::exit(0);
            });
            // The queue is polled every 25 ms.
            pump.start(25);
            window.show();
            accepted = window.exec() == QDialog::Accepted;
        }
    }
    // The window and its PageWidgets, which refer to the dialogs, were destroyed at the end of the
    // block above, before the dialogs are deleted here.
    DestroyPages(tree);
    if (accepted) {
        const int finished = session.Finish();
        // A failed Apply save outranks Finish's status.
        return status != 0 ? status : finished;
    }
    // Cancel: the session's end stops the plug-in and writes no game back.
    return status;
}
