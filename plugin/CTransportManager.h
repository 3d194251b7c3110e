// The plug-in's one application object: the host window it reports to, the worker and dial-up
// threads, the events, queues and slots through which the exports talk to the worker, the
// connection settings, and the catalogue of known games.
//
// Threads and locks:
// - The exports run on the host's thread. They hold a manager lock only while they copy into or
//   out of its slots; the worker holds a request's lock for the whole time it serves it and
//   signals the reply only after releasing it. The manager's locks are never nested.
// - A waiting export also returns when the worker thread has ended, so no call blocks for ever on
//   a worker that is gone; waits on the host's thread keep handling messages sent to its windows,
//   so a plug-in thread notifying the host while the host waits cannot deadlock.
// - The live connection settings are read by any thread through LiveSettings() and replaced by
//   OnOk on the host's thread, under LiveSettingsLock (a leaf lock).
// - The new-games list and the login to a listed game live in Directory (GameDirectory.h), with
//   locks and a thread of their own.
#pragma once

#include "platform/CEvent.h"
#include "platform/CMapStringToString.h"
#include "platform/CMutex.h"
#include "platform/CString.h"
#include "platform/CStringList.h"
#include "platform/Threads.h"
#include "platform/WinTypes.h"
#include "plugin/CGameRegistry.h"
#include "plugin/ConnectionSettings.h"
#include "plugin/HostNotifier.h"
#include "plugin/connectivity/CRemoteAccess.h"
#include "plugin/directory/GameDirectory.h"

class CGameProfile;

class CTransportManager {
public:
    CTransportManager();
    ~CTransportManager();
    CTransportManager(const CTransportManager&) = delete;
    CTransportManager& operator=(const CTransportManager&) = delete;

    // Start-up: stores the host window and message; when both are non-zero, loads the
    // remote-access library, starts the worker and dial-up threads, reports the outcome to the
    // host and reads the ini file. Ignored while the threads run.
    void StartUp(HWND hostWindow, UINT hostMessage);
    // Ends a running new-games access (Directory.End). Signals both threads to quit, waits up to
    // StopLimitMs for each, terminates one that has not ended, frees the remote-access library.
    // Does nothing more when the worker was never started.
    void Stop();
    bool IsWorkerRunning() const;

    // The requests behind the exports.
    void RequestInit(const CString& game);
    void RequestClose(const CString& game);
    void RequestCheck();
    void RequestCancel();
    void RequestSend(CMapStringToString& message);
    void PrepareConfig(const CString& game);
    void ApplyConfig(const CString& game);
    void SaveSettings(const CString& game, CMapStringToString& settings);
    void RestoreSettings(const CString& game, CMapStringToString& settings);
    void LoadConnectionSettings(HKEY settingsKey);
    void SaveConnectionSettings();

    ConnectionSettings LiveSettings() const;

    static constexpr DWORD StopLimitMs = 5000;
    static constexpr DWORD ThreadTerminatedExitCode = 0xFFFFFFFFu;

    // Thread creation, replaceable so that a failed start can be shown.
    using ThreadCreator = HANDLE (*)(void*, size_t, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);
    ThreadCreator CreateThreadFunction;

    CGameRegistry GameRegistry;
    HANDLE WorkerThread = nullptr;
    HANDLE DialThread = nullptr;

    // Worker wait list, in this order (index 0 first); then the reply events.
    CEvent QuitEvent;
    CEvent InitEvent;
    CEvent CloseEvent;
    CEvent PrepareConfigEvent;
    CEvent ApplyConfigEvent;
    CEvent CheckEvent;
    CEvent StartSendEvent;
    CEvent SendEvent;
    CEvent SaveEvent;
    CEvent RestoreEvent;
    CEvent CancelEvent;
    CEvent ConfigPreparedEvent;
    CEvent ConfigAppliedEvent;
    CEvent SendAcceptedEvent;
    CEvent SettingsDoneEvent;
    CEvent DialQuitEvent;

    CStringList InitQueue;
    CStringList CloseQueue;
    CMutex InitQueueLock;
    CMutex CloseQueueLock;
    CMutex SettingsLock;
    CString ConfigGame;
    CMutex ConfigLock;
    CGameProfile* ConfigCopy = nullptr;   // owned

    HostNotifier Host;

    // One Send request on its way to the worker; Send is called from the host's thread only.
    CString SendGame;
    CString SendID;
    CString SendBody;
    CString SendTurn;

    CMapStringToString* SettingsMap = nullptr;   // borrowed during one save or restore
    CString SettingsGame;

    HKEY SettingsKey = nullptr;   // borrowed from the host, never closed
    ConnectionSettings Edit;      // changed by the configuration pages on the host's thread
    HMODULE RemoteAccessLibrary = nullptr;
    // Uses the library for the dial-up thread; owns the remote-access buffers.
    CRemoteAccess RemoteAccess{Host};

    // The new-games list of the current access and the login to one of its games.
    GameDirectory Directory;

private:
    // Waits for a reply event of the worker; false when the worker ended first.
    bool WaitForWorker(CEvent& reply);
    void CompleteConfigCopy();
    static HMODULE LoadRemoteAccessLibrary();

    mutable CMutex LiveSettingsLock;
    ConnectionSettings Live;
};

// The plug-in's one manager, constructed when the library is loaded.
CTransportManager& TheManager();
