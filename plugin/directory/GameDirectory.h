// GameDirectory: the new-games list of one access (BeginAccessNGL to EndAccessNGL) and the login
// to a game of that list (LoginToSuspendedGame). The transport manager owns one.
//
// An access runs one directory thread. It connects a CDirectoryQuery to every configured server
// ("HOST" at the servers' port, "HOST:PORT" at PORT) and to "localhost", broadcasts the query
// (CDirectoryListener; the layer's broadcast address says where it goes) and repeats it after every
// quiet wait, BroadcastRepeats times at most, queries every server that answered, and delivers
// every new game to the host window: WM_COPYDATA, wParam 0, dwData = the entry's index (from 0
// within the access), the entry's text (GameEntry.h) without a terminating zero.
//
// Threads and locks. Begin, End and Login run on the host's thread. AddServer runs on the
// listener's watch thread, AddEntry on the queries' watch threads; they take their locks one after
// another, never two at once. The directory thread holds NewEntriesLock while it sends to the host
// window, so watch threads with new games wait for the host meanwhile; the host's waits handle sent
// messages, so End cannot deadlock with a delivery.
//
// Stopping. End signals DirectoryEvent; the thread wakes at once, disconnects every query and the
// listener (the Connections scope in GameDirectory.cpp) and ends, normally within one wait. End
// waits at most EndLimitMs and cancels a thread that has not ended by then. Begin ends a running
// access the same way before it empties the tables, and clears the events, so a stray End (with no
// access running) never ends the next access early. PrepareExit and OnClose end an access too.
//
// Login: copies the entry (waiting at most EntriesLockLimitMs for the table), checks the game,
// and runs a CSuspendedLogin, which ends after LoginLimitMs at the latest.
#pragma once

#include <vector>

#include "platform/CEvent.h"
#include "platform/CMutex.h"
#include "platform/CString.h"
#include "platform/CStringList.h"
#include "platform/WinTypes.h"
#include "plugin/directory/GameEntry.h"

class GameDirectory {
public:
    GameDirectory();
    ~GameDirectory();
    GameDirectory(const GameDirectory&) = delete;
    GameDirectory& operator=(const GameDirectory&) = delete;

    // BeginAccessNGL: `servers` are the configured server texts, `serversPort` the default port
    // (0 means 3666).
    void Begin(HWND window, const CStringList& servers, UINT serversPort);
    // EndAccessNGL; nothing to do when no access runs.
    void End();
    // LoginToSuspendedGame; see the export.
    int Login(int index, CString& game, CString& player, CString& password, CString& server, unsigned int& port);

    // A server that answered the broadcast: queried once per access.
    void AddServer(const CString& address);
    // An announcement line (without ">> ") from the query connection named `connectionName`.
    void AddEntry(const CString& line, const CString& connectionName);

    // Copies of the tables, for looking at them.
    std::vector<GameEntry> Entries();
    bool IsRunning() const { return m_thread != nullptr; }

    // The query datagram.
    static constexpr const char* Query = "Query to new game...";
    static constexpr int BroadcastRepeats = 51;
    static constexpr DWORD EntriesLockLimitMs = 10000;
    // Times, changed only by tests before an access begins.
    DWORD WaitMs = 2000;
    DWORD EndLimitMs = 60000;
    DWORD LoginLimitMs = 20000;

    CEvent DirectoryEvent{FALSE, FALSE};
    CEvent ServerFoundEvent{FALSE, FALSE};
    CEvent EntriesReadyEvent{FALSE, FALSE};
    CStringList PendingServers{10};
    CMutex PendingServersLock;
    CStringList KnownServers{10};
    CMutex KnownServersLock;
    std::vector<GameEntry> NewEntries;
    CMutex NewEntriesLock;
    std::vector<GameEntry> GameEntries;
    CMutex GameEntriesLock;

private:
    class Connections;

    static DWORD ThreadMain(LPVOID self);
    void Run();
    // Queries the configured servers and "localhost"; false when the access is to end.
    bool ConnectConfigured(Connections& connections);
    // Takes `lock` unless DirectoryEvent comes first (then false).
    bool LockUnlessEnding(CMutex& lock);
    bool QueryNextServer(Connections& connections);
    bool DeliverNewEntries();
    void ClearTables();

    HANDLE m_thread = nullptr;
    // Set by Begin before the thread starts; read only by that thread.
    HWND m_window = nullptr;
    CStringList m_servers{10};
    UINT m_serversPort = 0;
};
