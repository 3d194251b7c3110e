// `zelp settings GAME [--screenshot DIR]`: the plug-in's configuration pages of one game in a
// settings window (SettingsWindow, Qt Widgets).
//
// Starts the plug-in as `zelp run` does (PluginSession), asks it for the pages of GAME
// (CreateConfigDialog) and shows them. Apply makes the edits live (OnOk) and writes the game's
// settings back at once; OK does the same and ends the session as `zelp run` ends it (every
// game written back, the plug-in closed, which stores the network settings); Cancel, or
// closing the window, ends it without writing any game back. The network settings are stored by
// the plug-in when it closes, so what an Apply made live is kept after a Cancel too.
//
// Without a display (no DISPLAY or WAYLAND_DISPLAY, and no QT_QPA_PLATFORM chosen) it prints one
// line saying so and pointing to `zelp game set` and `zelp net set`, and returns 1 before it
// starts the plug-in. With --screenshot it draws each page offscreen into DIR/<page>.png
// (creating DIR), prints the files, stores nothing and returns 0.
//
// An unknown game, a plug-in that makes no pages or a picture that cannot be written throw
// ZelpError. Main thread only.
#pragma once

#include <optional>
#include <ostream>
#include <string>

class SettingsCommand {
public:
    SettingsCommand(std::string homePath, std::string pluginPath, std::ostream& out, std::ostream& err);
    int Run(const std::string& game, const std::optional<std::string>& screenshotFolder);

    // Whether Qt has somewhere to draw a window.
    static bool HasDisplay();

private:
    std::string m_homePath;
    std::string m_pluginPath;
    std::ostream& m_out;
    std::ostream& m_err;
};
