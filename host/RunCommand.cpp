#include "host/RunCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "host/GameStore.h"
#include "host/HostWindow.h"
#include "host/PluginLoader.h"
#include "host/SignalWatcher.h"
#include "host/ZelpError.h"
#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "plugin/HostProtocol.h"

namespace {

// What the plug-in writes and accepts; used for a map it never saved.
const char DefaultTag[] = "SK";
constexpr DWORD DefaultVersion = 100;

void Fill(CMapStringToString& map, const std::map<std::string, std::string>& entries)
{
    for (const auto& [key, value] : entries)
        map[CString(key)] = CString(value);
}

std::map<std::string, std::string> Entries(const CMapStringToString& map)
{
    std::map<std::string, std::string> entries;
    CString key;
    CString value;
    for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
        map.GetNextAssoc(pos, key, value);
        entries[key.Str()] = value.Str();
    }
    return entries;
}

class HostKey {
public:
    explicit HostKey(const char* path)
    {
        DWORD disposition = 0;
        const LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                            &m_key, &disposition);
        if (result != ERROR_SUCCESS)
            throw ZelpError(std::string("cannot open the registry key HKEY_CURRENT_USER\\") + path + " (error " +
                            std::to_string(result) + ")");
    }
    ~HostKey() { RegCloseKey(m_key); }
    HostKey(const HostKey&) = delete;
    HostKey& operator=(const HostKey&) = delete;
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Handles messages until the deadline, a stop request, or WM_QUIT. False when waiting failed.
bool Pump(HostWindow& window, std::optional<double> seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        seconds ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds))
                : Clock::time_point::max();
    while (!window.StopRequested()) {
        DWORD waitMs = INFINITE;
        if (seconds) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            waitMs = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        }
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT) == WAIT_FAILED)
            return false;
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return true;
            DispatchMessageA(&msg);
        }
    }
    return true;
}

} // namespace

RunCommand::RunCommand(const std::string& homePath, std::string pluginPath, Options options, FILE* out,
                       std::ostream& err)
    : m_homePath(homePath), m_pluginPath(std::move(pluginPath)), m_options(options), m_out(out), m_err(err)
{
}

int RunCommand::Run()
{
    SignalWatcher signals;

    const ZelpHome home(m_homePath, true);
    ZelpHome::EnsureFolder(home.Registry());
    ZelpHome::EnsureFolder(home.Reports());
    ZelpHome::EnsureFolder(home.Letters());
    // Before the plug-in or the layer first opens a key.
    if (::setenv("POSTRIDER_REGISTRY_DIR", home.Registry().c_str(), 1) != 0)
        throw ZelpError("cannot set POSTRIDER_REGISTRY_DIR");

    const GameStore store(home, m_err);
    HostWindow::Games games;
    for (const std::string& name : store.List())
        if (std::optional<GameStore::Game> game = store.Load(name))
            games.emplace(name, std::move(*game));

    const HostKey key(RegistryKeyPath);
    auto plugin = std::make_unique<PluginLoader>(m_pluginPath);
    const PluginLoader::Exports& call = plugin->Get();
    HostWindow window(home, store, games, m_out);
    signals.Start(window.Handle(), HostWindow::StopMessage);

    call.OnLoadEx(window.Frame(), HostWindow::NotifyMessage, key.Get());
    int status = 0;
    try {
        for (auto& [name, game] : games) {
            CString cname(name);
            // Init first: the plug-in then greets the game; a restore first would make it silent.
            call.Init(cname);
            CMapStringToString map;
            if (!game.content.hasTag) {
                // The plug-in reads a key that is missing as 0 or empty, so a map it never saved
                // would wipe its defaults (PortSMTP 25, Days 1, ...). Start from them instead,
                // with the host's folders, and put the user's keys on top.
                CString ignoredTag;
                DWORD ignoredVersion = 0;
                call.OnSave(cname, map, ignoredTag, ignoredVersion);
                map[CString("Reports")] = CString(home.Reports());
                map[CString("Letters")] = CString(home.Letters());
            }
            Fill(map, game.content.entries);
            CString tag = game.content.hasTag ? CString(game.content.tag) : CString(DefaultTag);
            DWORD version = game.content.hasVersion ? game.content.version : DefaultVersion;
            call.OnRestore(cname, map, tag, version);
            game.content.entries = Entries(map);
        }
        if (m_options.check)
            call.Check();

        if (!Pump(window, m_options.seconds)) {
            m_err << "zelp: waiting for messages failed (error " << GetLastError() << "); stopping" << std::endl;
            status = 1;
        }

        for (auto& [name, game] : games) {
            CString cname(name);
            CMapStringToString map;
            Fill(map, game.content.entries);
            CString tag;
            DWORD version = 0;
            call.OnSave(cname, map, tag, version);
            game.content.entries = Entries(map);
            game.content.hasTag = true;
            game.content.tag = tag.Str();
            game.content.hasVersion = true;
            game.content.version = version;
            try {
                store.Save(game);
            } catch (const ZelpError& error) {
                // One game's failure must not keep the others from being written.
                m_err << "zelp: " << error.what() << std::endl;
                status = 1;
            }
        }
    } catch (...) {
        // The plug-in's threads must be stopped before it is unloaded, whatever went wrong.
        call.PrepareExit();
        call.OnClose();
        throw;
    }
    call.PrepareExit();
    call.OnClose();
    plugin.reset();
    return status;
}
