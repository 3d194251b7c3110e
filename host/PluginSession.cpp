#include "host/PluginSession.h"

#include <algorithm>
#include <cstdlib>

#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"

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

void SetEnvironment(const char* name, const std::string& value, bool replace)
{
    if (::setenv(name, value.c_str(), replace ? 1 : 0) != 0)
        throw ZelpError(std::string("cannot set ") + name);
}

} // namespace

class PluginSession::RegistryKey {
public:
    explicit RegistryKey(const char* path)
    {
        DWORD disposition = 0;
        const LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                            &m_key, &disposition);
        if (result != ERROR_SUCCESS)
            throw ZelpError(std::string("cannot open the registry key HKEY_CURRENT_USER\\") + path + " (error " +
                            std::to_string(result) + ")");
    }
    ~RegistryKey() { RegCloseKey(m_key); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

PluginSession::PluginSession(const std::string& homePath, std::string pluginPath, FILE* out, std::ostream& err,
                             const std::optional<std::string>& only)
    : m_pluginPath(std::move(pluginPath)),
      m_out(out),
      m_err(err),
      m_home(homePath, true),
      m_lock(m_home),
      m_store(m_home, err),
      m_outbox(m_home, err)
{
    ZelpHome::EnsureFolder(m_home.Registry());
    ZelpHome::EnsureFolder(m_home.Reports());
    ZelpHome::EnsureFolder(m_home.Letters());
    // Before the plug-in or the layer first opens a key, and before the plug-in loads the
    // remote-access library (which reads its state file at every call).
    SetEnvironment("POSTRIDER_REGISTRY_DIR", m_home.Registry(), true);
    SetEnvironment("POSTRIDER_RAS_STATE", m_home.RasState(), false);

    for (const std::string& name : m_store.List()) {
        if (only && name != *only)
            continue;
        try {
            if (std::optional<GameStore::Game> game = m_store.Load(name))
                m_games.emplace(name, std::move(*game));
        } catch (const ZelpError& error) {
            // One game that cannot be read must not keep the others from running; its file is
            // left as it is, since the session never writes a game it did not load.
            m_err << "zelp: warning: " << error.what() << "; the game \"" << TextEscape::Escape(name)
                  << "\" is skipped" << std::endl;
        }
    }
}

PluginSession::~PluginSession()
{
    // An error or exception left the session unfinished: the plug-in's threads must still be
    // stopped before it is unloaded.
    StopPlugin();
}

void PluginSession::Start(PluginLoader::Purpose purpose)
{
    m_key = std::make_unique<RegistryKey>(RegistryKeyPath);
    m_plugin = std::make_unique<PluginLoader>(m_pluginPath, purpose);
    // The remote-access library of the plug-in's own install, unless the user names another.
    SetEnvironment("POSTRIDER_RASAPI32", m_plugin->Folder() + "/librasapi32.so", false);
    m_window = std::make_unique<HostWindow>(m_home, m_store, m_games, m_out);
    SetHooks(m_hooks);
    // With one game every status text is that game's.
    if (m_games.size() == 1)
        m_window->Printer().SetGame(m_games.begin()->first);
    m_signals.Start(m_window->Handle(), HostWindow::StopMessage);

    Call().OnLoadEx(m_window->Frame(), HostWindow::NotifyMessage, m_key->Get());
    m_running = true;
    try {
        RestoreGames();
    } catch (...) {
        StopPlugin();
        throw;
    }
}

void PluginSession::RestoreGames()
{
    const PluginLoader::Exports& call = Call();
    for (auto& [name, game] : m_games) {
        CString cname(name);
        // Init first: the plug-in then greets the game; a restore first would make it silent.
        call.Init(cname);
        // The plug-in reads a key that is missing as 0 or empty, so a map it never saved, or
        // one with keys removed (zelp game unset), would wipe its defaults (PortSMTP 25, Days 1,
        // ...). Start from them, with the game's own folders, and put the stored keys on top.
        CMapStringToString map;
        CString ignoredTag;
        DWORD ignoredVersion = 0;
        call.OnSave(cname, map, ignoredTag, ignoredVersion);
        const std::string reports = m_home.ReportsOf(name);
        const std::string letters = m_home.LettersOf(name);
        map[CString("Reports")] = CString(reports);
        map[CString("Letters")] = CString(letters);
        m_store.Passwords().Reveal(name, game.content.entries);
        Fill(map, game.content.entries);
        // An empty Game names every file "_012.rep" and mixes games that share a folder.
        if (map[CString("Game")].IsEmpty())
            map[CString("Game")] = cname;
        if (map[CString("Reports")].Str() == reports) {
            ZelpHome::EnsureFolder(m_home.Reports());
            ZelpHome::EnsureFolder(reports);
        }
        if (map[CString("Letters")].Str() == letters) {
            ZelpHome::EnsureFolder(m_home.Letters());
            ZelpHome::EnsureFolder(letters);
        }
        CString tag = game.content.hasTag ? CString(game.content.tag) : CString(DefaultTag);
        DWORD version = game.content.hasVersion ? game.content.version : DefaultVersion;
        call.OnRestore(cname, map, tag, version);
        game.content.entries = Entries(map);
    }
}

void PluginSession::SetHooks(HostWindow::Hooks hooks)
{
    m_hooks = std::move(hooks);
    if (!m_window)
        return;
    // Notifications arrive as sent messages, handled inside the pump's wait without ending it:
    // a posted WM_NULL ends it, so the pump asks its `done` again.
    const HWND window = m_window->Handle();
    const auto wake = [window] { PostMessageA(window, WM_NULL, 0, 0); };
    HostWindow::Hooks own = m_hooks;
    own.sent = [this, wake](const HostWindow::Map& sent) {
        OnSent(sent);
        if (m_hooks.sent)
            m_hooks.sent(sent);
        wake();
    };
    own.state = [this, wake](DWORD state) {
        if (m_hooks.state)
            m_hooks.state(state);
        wake();
    };
    own.filed = [this, wake] {
        if (!m_saveDue)
            m_saveDue = Clock::now() + SaveDelay;
        if (m_hooks.filed)
            m_hooks.filed();
        wake();
    };
    own.status = [this, wake](const std::string& status) {
        if (m_hooks.status)
            m_hooks.status(status);
        wake();
    };
    m_window->SetHooks(std::move(own));
}

void PluginSession::OnSent(const HostWindow::Map& sent)
{
    const auto game = sent.find("GameName");
    const auto id = sent.find("ID");
    if (game == sent.end() || id == sent.end() || id->second.empty())
        return;
    try {
        m_outbox.Remove(id->second, game->second);
    } catch (const ZelpError& error) {
        m_err << "zelp: warning: " << error.what()
              << "; the message was sent, remove it with zelp outbox remove" << std::endl;
    }
}

void PluginSession::HandOver(const Outbox::Message& message)
{
    CMapStringToString map;
    map[CString("GameName")] = CString(message.game);
    map[CString("ID")] = CString(message.id);
    map[CString("Turn")] = CString(message.turn);
    map[CString("Body")] = CString(message.body);
    const HostWindow::Map fields{{"GameName", message.game}, {"ID", message.id}, {"Turn", message.turn}};
    m_window->Print(EventPrinter::Event{"handed " + HostWindow::MapLine(fields), message.game, {}, {}, fields});
    Call().Send(map);
}

PluginSession::PumpEnd PluginSession::Pump(std::optional<Clock::time_point> deadline,
                                           const std::function<bool()>& done)
{
    for (;;) {
        if (done && done())
            return PumpEnd::Done;
        if (StopRequested())
            return PumpEnd::Stopped;
        if (m_saveDue && Clock::now() >= *m_saveDue) {
            m_saveDue.reset();
            SaveGames();
        }
        DWORD waitMs = INFINITE;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return PumpEnd::Deadline;
            waitMs = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        }
        if (m_saveDue) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_saveDue - Clock::now()).count();
            waitMs = std::min<DWORD>(waitMs, static_cast<DWORD>(std::max<long long>(left, 0)));
        }
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT) == WAIT_FAILED) {
            m_err << "zelp: waiting for messages failed (error " << GetLastError() << "); stopping" << std::endl;
            return PumpEnd::Failed;
        }
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return PumpEnd::Stopped;
            DispatchMessageA(&msg);
        }
    }
}

bool PluginSession::SaveGame(const std::string& name)
{
    const auto found = m_games.find(name);
    if (!m_running || found == m_games.end())
        return false;
    GameStore::Game& game = found->second;
    CString cname(name);
    CMapStringToString map;
    Fill(map, game.content.entries);
    CString tag;
    DWORD version = 0;
    Call().OnSave(cname, map, tag, version);
    game.content.entries = Entries(map);
    game.content.hasTag = true;
    game.content.tag = tag.Str();
    game.content.hasVersion = true;
    game.content.version = version;
    try {
        m_store.Save(game);
    } catch (const ZelpError& error) {
        m_err << "zelp: " << error.what() << std::endl;
        return false;
    }
    return true;
}

int PluginSession::Finish()
{
    const int status = SaveGames();
    StopPlugin();
    return status;
}

int PluginSession::SaveGames()
{
    int status = 0;
    if (m_running) {
        // One game's failure must not keep the others from being written.
        for (const auto& entry : m_games)
            if (!SaveGame(entry.first))
                status = 1;
    }
    return status;
}

void PluginSession::StopPlugin()
{
    if (m_running) {
        m_running = false;
        // The window stays while the plug-in stops: its last notifications (a message sent just
        // now) still reach the outbox.
        Call().PrepareExit();
        Call().OnClose();
    }
    m_plugin.reset();
}
