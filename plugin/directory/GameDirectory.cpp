/*
 * Runs one directory access on its own thread. Begin starts ThreadMain, which queries the
 * configured servers and "localhost", broadcasts, and then waits on three events until
 * DirectoryEvent ends it. Watch threads feed AddServer and AddEntry, which store under one lock at
 * a time and signal ServerFoundEvent or EntriesReadyEvent. The thread answers by querying the next
 * pending server or by sending new entries to the host window. Login copies one stored entry and
 * runs a CSuspendedLogin against its host.
 */
#include "plugin/directory/GameDirectory.h"

#include <memory>

#include "platform/CSingleLock.h"
#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "platform/WindowMessages.h"
#include "plugin/ConnectionSettings.h"
#include "plugin/directory/CDirectoryListener.h"
#include "plugin/directory/CDirectoryQuery.h"
#include "plugin/directory/CSuspendedLogin.h"

namespace {

// The exit code StopThread gives a directory thread that is still running after EndLimitMs.
constexpr DWORD ThreadCancelledExitCode = 0xFFFFFFFFu;

// Releases a mutex taken by a wait.
struct Held {
    CMutex& lock;
    // Built only after LockUnlessEnding has returned true, so this thread owns the mutex it
    // unlocks, also on an early return.
    ~Held() { lock.Unlock(); }
};

// A configured server text: "HOST" or "HOST:PORT". False for a port that is not 1 to 65535.
bool SplitServer(const CString& text, UINT defaultPort, CString& host, UINT& port)
{
    // Only the first ':' splits. "gamehost:4000" gives host "gamehost" and port 4000, while
    // "gamehost" alone takes defaultPort.
    const int colon = text.Find(':');
    if (colon < 0) {
        host = text;
        port = defaultPort;
        return !host.IsEmpty();
    }
    host = text.Left(colon);
    unsigned long value = 0;
    // Digits are read up to the first other character, so "gamehost:12ab" gives 12. The check
    // after each digit stops at 70000.
    for (int i = colon + 1; i < text.GetLength() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        if (value > 65535)
            return false;
    }
    port = static_cast<UINT>(value);
    return !host.IsEmpty() && port != 0;
}

} // namespace

// What one directory thread connected. Its destructor is the thread's one way out: every query is
// disconnected, then the listener, whether the thread returns or is cancelled.
class GameDirectory::Connections {
public:
    // Listener is built from the parameter, not from m_directory: it is declared first, so it is
    // constructed before m_directory is bound.
    explicit Connections(GameDirectory& directory) : Listener(directory), m_directory(directory) {}
    ~Connections()
    {
        for (auto& query : m_queries)
            query->Disconnect();
        m_queries.clear();
        Listener.Disconnect();
    }

    void Query(const CString& host, UINT port)
    {
        m_queries.push_back(std::make_unique<CDirectoryQuery>(m_directory));
        m_queries.back()->Connect(host, port);
    }

    CDirectoryListener Listener;

private:
    GameDirectory& m_directory;
    std::vector<std::unique_ptr<CDirectoryQuery>> m_queries;
};

GameDirectory::GameDirectory() = default;

GameDirectory::~GameDirectory()
{
    End();
}

void GameDirectory::Begin(HWND window, const CStringList& servers, UINT serversPort)
{
    // The previous access ends first, so that no thread of it touches the tables being emptied.
    End();
    ClearTables();
    // Clearing the events drops any signal left over, so the new thread neither ends at once nor
    // wakes for stale work.
    DirectoryEvent.ResetEvent();
    ServerFoundEvent.ResetEvent();
    EntriesReadyEvent.ResetEvent();

    m_window = window;
    m_servers.RemoveAll();
    for (POSITION pos = servers.GetHeadPosition(); pos != nullptr;)
        m_servers.AddTail(servers.GetNext(pos));
    m_serversPort = serversPort == 0 ? DefaultServersPort : serversPort;
    // A failed CreateThread leaves m_thread null, so IsRunning is false and End has nothing to
    // stop.
    m_thread = CreateThread(nullptr, 0, &GameDirectory::ThreadMain, this, 0, nullptr);
}

void GameDirectory::End()
{
    if (m_thread == nullptr)
        return;
    DirectoryEvent.SetEvent();
    StopThread(m_thread, EndLimitMs, ThreadCancelledExitCode);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

void GameDirectory::ClearTables()
{
    {
        CSingleLock lock(&NewEntriesLock, TRUE);
        NewEntries.clear();
    }
    {
        CSingleLock lock(&GameEntriesLock, TRUE);
        GameEntries.clear();
    }
    {
        CSingleLock lock(&PendingServersLock, TRUE);
        PendingServers.RemoveAll();
    }
    CSingleLock lock(&KnownServersLock, TRUE);
    KnownServers.RemoveAll();
}

std::vector<GameEntry> GameDirectory::Entries()
{
    CSingleLock lock(&GameEntriesLock, TRUE);
    return GameEntries;
}

DWORD GameDirectory::ThreadMain(LPVOID self)
{
    static_cast<GameDirectory*>(self)->Run();
    return 0;
}

void GameDirectory::Run()
{
    // A window that no longer exists ends the access before anything is connected.
    if (!IsWindow(m_window))
        return;
    Connections connections(*this);
    if (!ConnectConfigured(connections))
        return;
    // The first broadcast goes out at once, and the loop adds one after each quiet WaitMs, up to
    // BroadcastRepeats more: 52 in all.
    connections.Listener.SendBroadcast(Query, m_serversPort);

    const HANDLE events[3] = {DirectoryEvent, ServerFoundEvent, EntriesReadyEvent};
    int repeats = 0;
    for (;;) {
        // DirectoryEvent is first in the array, so when several events are set together the end is
        // seen before any work.
        const DWORD woken = WaitForMultipleObjects(3, events, FALSE, WaitMs);
        if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
            return;
        if (woken == WAIT_OBJECT_0 + 1 && !QueryNextServer(connections))
            return;
        if (woken == WAIT_OBJECT_0 + 2 && !DeliverNewEntries())
            return;
        if (woken == WAIT_TIMEOUT && repeats < BroadcastRepeats) {
            ++repeats;
            connections.Listener.SendBroadcast(Query, m_serversPort);
        }
    }
}

bool GameDirectory::ConnectConfigured(Connections& connections)
{
    for (POSITION pos = m_servers.GetHeadPosition(); pos != nullptr;) {
        CString host;
        UINT port = 0;
        if (!SplitServer(m_servers.GetNext(pos), m_serversPort, host, port))
            continue;
        connections.Query(host, port);
        // Each connect may take a while; an end asked for meanwhile is not kept waiting for the rest.
        if (WaitForSingleObject(DirectoryEvent, 0) == WAIT_OBJECT_0)
            return false;
    }
    connections.Query("localhost", m_serversPort);
    return WaitForSingleObject(DirectoryEvent, 0) != WAIT_OBJECT_0;
}

bool GameDirectory::LockUnlessEnding(CMutex& lock)
{
    const HANDLE handles[2] = {DirectoryEvent, lock};
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    // WAIT_ABANDONED_0 + 1 still gives this thread the mutex, left by a thread that ended while
    // holding it, so it counts as taken.
    return woken == WAIT_OBJECT_0 + 1 || woken == WAIT_ABANDONED_0 + 1;
}

bool GameDirectory::QueryNextServer(Connections& connections)
{
    if (!LockUnlessEnding(PendingServersLock))
        return false;
    CString address;
    {
        Held held{PendingServersLock};
        if (PendingServers.IsEmpty())
            return true;
        address = PendingServers.RemoveHead();
    }
    // The connect runs after PendingServersLock is released, so AddServer on the listener's thread
    // is not held up by it.
    connections.Query(address, m_serversPort);
    // The next address is taken on the next pass, so an end or new games are not kept waiting.
    ServerFoundEvent.SetEvent();
    return true;
}

bool GameDirectory::DeliverNewEntries()
{
    if (!LockUnlessEnding(NewEntriesLock))
        return false;
    Held held{NewEntriesLock};
    // SendMessageA returns only after the host window has handled the entry, and `text` lives
    // until then, so `data` points at valid bytes throughout.
    for (const GameEntry& entry : NewEntries) {
        CString text = EntryText(entry);
        COPYDATASTRUCT data;
        data.dwData = static_cast<ULONG_PTR>(entry.Index);
        data.cbData = static_cast<DWORD>(text.GetLength());
        data.lpData = const_cast<char*>(text.GetString());
        SendMessageA(m_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    // The list is cleared while still locked, so an entry that AddEntry adds during delivery waits
    // for the lock and is not lost.
    NewEntries.clear();
    return true;
}

void GameDirectory::AddServer(const CString& address)
{
    {
        CSingleLock lock(&KnownServersLock, TRUE);
        if (KnownServers.Find(address) != nullptr)
            return;
        KnownServers.AddTail(address);
    }
    {
        CSingleLock lock(&PendingServersLock, TRUE);
        PendingServers.AddTail(address);
    }
    ServerFoundEvent.SetEvent();
}

void GameDirectory::AddEntry(const CString& line, const CString& connectionName)
{
    GameEntry entry = ParseEntry(line, connectionName);
    // A game without a name could be neither shown nor joined.
    if (entry.Game.IsEmpty())
        return;
    {
        CSingleLock lock(&GameEntriesLock, TRUE);
        // Duplicates by SameGame are dropped before an index is given, so indexes stay dense: the
        // third distinct game gets Index 2, its slot in GameEntries.
        for (const GameEntry& known : GameEntries)
            if (known.SameGame(entry))
                return;
        entry.Index = static_cast<int>(GameEntries.size());
        GameEntries.push_back(entry);
    }
    {
        CSingleLock lock(&NewEntriesLock, TRUE);
        NewEntries.push_back(entry);
    }
    EntriesReadyEvent.SetEvent();
}

int GameDirectory::Login(int index, CString& game, CString& player, CString& password, CString& server,
                         unsigned int& port)
{
    GameEntry entry;
    {
        // Constructed unlocked so that Lock waits at most EntriesLockLimitMs; a busy table gives 0
        // instead of blocking the host's thread.
        CSingleLock lock(&GameEntriesLock);
        if (!lock.Lock(EntriesLockLimitMs))
            return 0;
        if (index < 0 || index >= static_cast<int>(GameEntries.size()))
            return 0;
        entry = GameEntries[static_cast<size_t>(index)];
    }
    if (entry.Game != game)
        return 0;
    CSuspendedLogin login(entry, game, player, password);
    // Cleared only after the checks above: an earlier 0 leaves server and port as given, while a
    // failed Run leaves them empty and 0.
    server.Empty();
    port = 0;
    if (!login.Run(LoginLimitMs))
        return 0;
    server = entry.Host;
    port = entry.Port;
    return 1;
}
