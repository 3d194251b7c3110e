// `zelp run`: one session of the plug-in.
//
// In order: blocks SIGINT/SIGTERM for the signal thread (SignalWatcher), points the layer's
// registry at HOME/registry, reads every game, opens (creating when missing) the host's registry
// key HKEY_CURRENT_USER\Software\Zelp\Transport, loads the plug-in (PluginLoader), creates the
// host window (HostWindow), calls OnLoadEx, then Init and OnRestore for every game (with the tag
// and version its map was last saved with, "SK"/100 when the plug-in never saved it; such a map
// is first filled with the plug-in's defaults, taken with OnSave, and the host's reports and
// letters folders, below the user's own keys), Check when
// asked, and pumps the window's messages for the given time or until SIGINT/SIGTERM. Then it
// calls OnSave for every game and writes each map back with the tag and version the plug-in
// gave (GameStore: atomic, backups where needed), calls PrepareExit and OnClose and unloads
// the plug-in.
//
// Run() returns the exit status: 0, or 1 when a game's settings could not be written back.
// Errors before the plug-in is loaded throw ZelpError; once it runs, the shutdown always
// happens. Runs on the main thread; one run per process.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "host/ZelpHome.h"

class RunCommand {
public:
    struct Options {
        std::optional<double> seconds;   // nothing: until SIGINT or SIGTERM
        bool check = false;
    };

    // The key below HKEY_CURRENT_USER that the plug-in keeps its connection settings under.
    static constexpr const char* RegistryKeyPath = "Software\\Zelp\\Transport";

    RunCommand(const std::string& homePath, std::string pluginPath, Options options, FILE* out,
               std::ostream& err);
    int Run();

private:
    std::string m_homePath;
    std::string m_pluginPath;
    Options m_options;
    FILE* m_out;
    std::ostream& m_err;
};
