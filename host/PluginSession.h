// One session of the plug-in, shared by `zelp run` and `zelp send`.
//
// The constructor prepares without touching the plug-in: blocks SIGINT/SIGTERM for the signal
// thread (SignalWatcher), opens (creating) the home and locks it (HomeLock), points the layer's
// registry at HOME/registry and the remote-access library at HOME/ras-state (unless
// POSTRIDER_RAS_STATE is set already), and reads every game (a game whose file cannot be read
// is skipped with one warning line naming the file and the reason, and is never written back).
// Start() then opens (creating when
// missing) the host's registry key HKEY_CURRENT_USER\Software\Zelp\Transport, loads the plug-in
// (PluginLoader), points it at the librasapi32.so beside it (unless POSTRIDER_RASAPI32 is set
// already), creates the host window (HostWindow), calls OnLoadEx, then Init and OnRestore for
// every game (with the tag and version its map was last saved with, "SK"/100 when the plug-in
// never saved it; every map is first filled with the plug-in's defaults, taken with OnSave, and
// the game's own folders HOME/reports/NAME and HOME/letters/NAME, below the stored keys; an empty
// Game becomes the game's name). Finish() calls OnSave for
// every game and writes each map back with the tag and version the plug-in gave (GameStore:
// atomic, backups where needed), calls PrepareExit and OnClose and unloads the plug-in. The same
// write-back also happens SaveDelay after a message or report was handed over while the pump
// runs, so that what was filed is remembered even if the process is killed: never inside a
// notification, while the plug-in waits for the host.
//
// Messages: HandOver() stores nothing; it passes one outbox message to Send and prints
// "handed GameName=...;ID=...;Turn=..." (readable: "GAME: sending order ID (turn T)"). Whenever the plug-in reports a message sent, the
// outbox file with that game and ID is removed, also while the plug-in is being stopped.
//
// Errors before the plug-in runs throw ZelpError; once it runs, the stop always happens (the
// destructor stops a session that was not finished). Main thread only; one session at a time
// per process (zelp fetch runs one after another, the plug-in loaded anew for each).
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/GameStore.h"
#include "host/HomeLock.h"
#include "host/HostWindow.h"
#include "host/Outbox.h"
#include "host/PluginLoader.h"
#include "host/SignalWatcher.h"
#include "host/ZelpHome.h"

class PluginSession {
public:
    using Clock = std::chrono::steady_clock;
    enum class PumpEnd { Done, Deadline, Stopped, Failed };

    // The key below HKEY_CURRENT_USER that the plug-in keeps its connection settings under.
    static constexpr const char* RegistryKeyPath = "Software\\Zelp\\Transport";

    PluginSession(const std::string& homePath, std::string pluginPath, FILE* out, std::ostream& err,
                  const std::optional<std::string>& only = std::nullopt);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    const ZelpHome& Home() const { return m_home; }
    const HostWindow::Games& Games() const { return m_games; }
    const Outbox& Messages() const { return m_outbox; }

    // `purpose` Games also finds the exports of the new-games list.
    void Start(PluginLoader::Purpose purpose = PluginLoader::Purpose::Session);
    // Valid after Start().
    const PluginLoader::Exports& Call() const { return m_plugin->Get(); }
    // Valid after Start(PluginLoader::Purpose::Games).
    const PluginLoader::DirectoryExports& Directory() const { return m_plugin->Directory(); }
    HostWindow& Window() { return *m_window; }
    // Hooks of the caller (also before Start); the session's own handling of sent messages
    // runs first.
    void SetHooks(HostWindow::Hooks hooks);

    void HandOver(const Outbox::Message& message);

    // Handles messages until `done` says so (asked after every message), the deadline passes, a
    // stop is asked for (a signal, or RequestStop), WM_QUIT comes, or waiting fails (Failed; the
    // reason is printed).
    PumpEnd Pump(std::optional<Clock::time_point> deadline, const std::function<bool()>& done = {});
    void RequestStop() { m_stopAsked = true; }
    bool StopRequested() const { return m_stopAsked || (m_window && m_window->StopRequested()); }

    // Takes the game's settings from the plug-in (OnSave) and writes them back as Finish does;
    // false (the reason printed) when they could not be written. After Start() only.
    bool SaveGame(const std::string& name);

    // Returns 0, or 1 when a game's settings could not be written back.
    int Finish();

    // How soon after a filing the games' settings are written back: the plug-in records the
    // message as handled right after it told the host.
    static constexpr std::chrono::milliseconds SaveDelay{1000};

private:
    class RegistryKey;

    void RestoreGames();
    int SaveGames();
    void OnSent(const HostWindow::Map& sent);
    void StopPlugin();

    std::string m_pluginPath;
    FILE* m_out;
    std::ostream& m_err;
    SignalWatcher m_signals;
    ZelpHome m_home;
    HomeLock m_lock;
    GameStore m_store;
    Outbox m_outbox;
    HostWindow::Games m_games;
    std::unique_ptr<RegistryKey> m_key;
    std::unique_ptr<PluginLoader> m_plugin;
    std::unique_ptr<HostWindow> m_window;
    HostWindow::Hooks m_hooks;
    bool m_running = false;
    bool m_stopAsked = false;
    std::optional<Clock::time_point> m_saveDue;
};
