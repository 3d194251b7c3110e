/*
 * Holds the plug-in's single manager and turns each host request into a handshake with the worker
 * thread. A request copies its inputs into manager slots under that slot's lock and then sets the
 * matching event. Requests that need an answer then wait on a reply event together with the worker
 * handle. StartUp must come first: it clears leftover signals, loads the remote-access library and
 * creates the worker and dial-up threads. Stop sets the quit events, waits for or terminates each
 * thread, and unloads the library only when the dial-up thread has ended. Configuration runs as
 * PrepareConfig, then page edits to Edit, then ApplyConfig, which copies Edit into Live.
 */
#include "plugin/CTransportManager.h"

#include <cstdlib>

#include "platform/CSingleLock.h"
#include "platform/Modules.h"
#include "platform/Handle.h"
#include "platform/Wait.h"
#include "plugin/HostProtocol.h"
#include "plugin/PluginModule.h"
#include "plugin/WorkerThread.h"
#include "plugin/connectivity/ConnectionEvents.h"
#include "plugin/connectivity/DialThread.h"
#include "plugin/profile/CGameProfile.h"

// Constructed in this order during the library's static initialisation, before any export runs.
CEvent ConnectRequestEvent(FALSE, FALSE);
// The second argument is manual reset: these two reset themselves after releasing one waiter, and
// ConnectedEvent stays set until it is reset.
CEvent ConnectReleaseEvent(FALSE, FALSE);
CEvent ConnectedEvent(FALSE, TRUE);
// Defined after the events in this file, so it is constructed after them.
static CTransportManager g_manager;

CTransportManager& TheManager() { return g_manager; }

CTransportManager::CTransportManager()
    : CreateThreadFunction(&CreateThread), InitQueue(10), CloseQueue(10), Host(ConfigLock, ConfigGame)
{
}

CTransportManager::~CTransportManager()
{
    delete ConfigCopy;
    ConfigCopy = nullptr;
    Stop();
    GameRegistry.RemoveAll();
}

HMODULE CTransportManager::LoadRemoteAccessLibrary()
{
    // Beside the plug-in, as a user's install has it; a test or a user may name another file.
    const char* chosen = std::getenv("POSTRIDER_RASAPI32");
    // An empty variable counts as unset.
    const CString path = chosen != nullptr && *chosen != '\0' ? CString(chosen)
                                                              : PluginModule::Folder() + "/librasapi32.so";
    return LoadLibraryA(path);
}

void CTransportManager::StartUp(HWND hostWindow, UINT hostMessage)
{
    // Stop clears both handles; until then a second StartUp is ignored.
    if (WorkerThread != nullptr || DialThread != nullptr)
        return;
    // The host is stored even when zero, so later status calls go to the values given here.
    Host.SetHost(hostWindow, hostMessage);
    if (hostWindow == nullptr || hostMessage == 0)
        return;

    // Signals left from an earlier run (a thread that was terminated) must not end the new one.
    QuitEvent.ResetEvent();
    DialQuitEvent.ResetEvent();
    // Nor may the requests, releases or grant of an earlier run's transfers reach the new dial-up thread.
    ResetConnectionEvents();

    RemoteAccessLibrary = LoadRemoteAccessLibrary();
    RemoteAccess.SetModule(RemoteAccessLibrary);
    DWORD error = 0;
    // error keeps the first failure. Example: if both creations fail, the worker's code is
    // reported.
    WorkerThread = CreateThreadFunction(nullptr, 0, &WorkerThreadProc, this, 0, nullptr);
    if (WorkerThread == nullptr)
        error = GetLastError();
    DialThread = CreateThreadFunction(nullptr, 0, &DialThreadProc, this, 0, nullptr);
    if (DialThread == nullptr && error == 0)
        error = GetLastError();

    // When only one thread started, it keeps running and its handle stays set, so a further
    // StartUp returns early until Stop.
    if (WorkerThread != nullptr && DialThread != nullptr) {
        Host.SendStatus("Ready");
        Host.UpdateState(StateAll, StateReady);
    } else {
        CString text;
        text.Format("Intialization failed. (Error=%lu)", static_cast<unsigned long>(error));
        Host.SendStatus(text);
        Host.UpdateState(StateAll, StateFailed);
    }
    // The catalogue is re-read on every start, whether or not the threads started.
    GameRegistry.RemoveAll();
    GameRegistry.Read(CGameRegistry::IniPathForModule(PluginModule::Path()));
}

void CTransportManager::Stop()
{
    Directory.End();
    if (WorkerThread == nullptr && DialThread == nullptr)
        return;
    QuitEvent.SetEvent();
    DialQuitEvent.SetEvent();
    // Both threads are stopped even when only one of them started, so none outlives the stop.
    bool dialThreadEnded = true;
    // Handles are stopped in order, worker first, and each is cleared, so a second Stop returns
    // early.
    for (HANDLE* thread : {&WorkerThread, &DialThread}) {
        if (*thread == nullptr)
            continue;
        StopThread(*thread, StopLimitMs, ThreadTerminatedExitCode);
        if (thread == &DialThread)
            dialThreadEnded = WaitForSingleObject(*thread, 0) == WAIT_OBJECT_0;
        CloseHandle(*thread);
        *thread = nullptr;
    }
    // A dial-up thread still running the library's code must not have it unmapped under it; the
    // library then stays loaded.
    if (RemoteAccessLibrary != nullptr && dialThreadEnded) {
        RemoteAccess.SetModule(nullptr);
        FreeLibrary(RemoteAccessLibrary);
    }
    // Cleared either way, so a library left loaded is never freed by this manager.
    RemoteAccessLibrary = nullptr;
}

bool CTransportManager::IsWorkerRunning() const
{
    // A thread that has ended leaves its handle signalled, so requests are dropped once the worker
    // exits even though the handle is still set.
    return WorkerThread != nullptr && WaitForSingleObject(WorkerThread, 0) == WAIT_TIMEOUT;
}

bool CTransportManager::WaitForWorker(CEvent& reply)
{
    if (WorkerThread == nullptr)
        return false;
    // The reply has index 0, and with both signalled the lowest index is returned, so a reply set
    // just before the worker ended still counts.
    const HANDLE waitList[2] = {reply, WorkerThread};
    return WaitForMultipleObjects(2, waitList, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void CTransportManager::RequestInit(const CString& game)
{
    if (!IsWorkerRunning())
        return;
    {
        // The lock covers only the append; the event is set after it is released.
        CSingleLock lock(&InitQueueLock, TRUE);
        InitQueue.AddTail(game);
    }
    InitEvent.SetEvent();
}

void CTransportManager::RequestClose(const CString& game)
{
    if (!IsWorkerRunning())
        return;
    {
        CSingleLock lock(&CloseQueueLock, TRUE);
        CloseQueue.AddTail(game);
    }
    CloseEvent.SetEvent();
}

void CTransportManager::RequestCheck()
{
    if (IsWorkerRunning())
        CheckEvent.SetEvent();
}

void CTransportManager::RequestCancel()
{
    if (IsWorkerRunning())
        CancelEvent.SetEvent();
}

void CTransportManager::RequestSend(CMapStringToString& message)
{
    // The look-ups add missing keys with empty values, as the host may rely on.
    const CString game = message["GameName"];
    const CString turn = message["Turn"];
    const CString id = message["ID"];
    const CString body = message["Body"];
    if (!IsWorkerRunning())
        return;
    SendGame = game;
    SendTurn = turn;
    SendID = id;
    SendBody = body;
    SendEvent.SetEvent();
    // StartSendEvent is set only after the worker has accepted the slots; if the worker ended
    // instead, it stays unset.
    if (WaitForWorker(SendAcceptedEvent))
        StartSendEvent.SetEvent();
}

void CTransportManager::PrepareConfig(const CString& game)
{
    if (!IsWorkerRunning())
        return;
    {
        CSingleLock lock(&ConfigLock, TRUE);
        ConfigGame = game;
    }
    PrepareConfigEvent.SetEvent();
    // When the worker has ended, the copy is not completed and Edit keeps its old value.
    if (!WaitForWorker(ConfigPreparedEvent))
        return;
    // Edit restarts from Live, so the pages begin from the settings in use.
    CompleteConfigCopy();
    Edit = LiveSettings();
}

void CTransportManager::CompleteConfigCopy()
{
    // The worker touches the copy only while a prepare or apply waits; this runs on the host's
    // thread between them.
    CGameProfile* copy = ConfigCopy;
    if (copy == nullptr)
        return;
    // Only gaps are filled. GameFileName is the part before the first '/': "Alpha/3" gives
    // "Alpha", and "Alpha" stays "Alpha".
    if (copy->Game.IsEmpty()) {
        CSingleLock lock(&ConfigLock, TRUE);
        copy->Game = ConfigGame;
    }
    const int slash = copy->Game.Find('/');
    copy->GameFileName = slash < 0 ? copy->Game : copy->Game.Left(slash);
    // The host is asked only for a race or password the copy lacks.
    if (copy->Race.IsEmpty())
        copy->Race = Host.AskRace();
    if (copy->Password.IsEmpty())
        copy->Password = Host.AskPassword();
    Host.AskDirectServer(copy->Game, copy->Direct, copy->PortDirect);
}

void CTransportManager::ApplyConfig(const CString& game)
{
    bool prepared;
    {
        CSingleLock lock(&ConfigLock, TRUE);
        // ConfigGame is written under ConfigLock, so it is read under it too.
        prepared = game == ConfigGame;
    }
    if (prepared) {
        if (IsWorkerRunning()) {
            ApplyConfigEvent.SetEvent();
            WaitForWorker(ConfigAppliedEvent);
        }
    } else {
        Host.SendStatus("Internal error.");
    }
    // Runs on every path, even after a game mismatch or without a worker.
    CSingleLock lock(&LiveSettingsLock, TRUE);
    Live = Edit;
}

void CTransportManager::SaveSettings(const CString& game, CMapStringToString& settings)
{
    if (!IsWorkerRunning())
        return;
    {
        CSingleLock lock(&SettingsLock, TRUE);
        SettingsGame = game;
        // The slot points at the caller's map, and it is cleared after the wait, so the pointer
        // never outlives this call. Save and restore share SettingsDoneEvent.
        SettingsMap = &settings;
    }
    SaveEvent.SetEvent();
    WaitForWorker(SettingsDoneEvent);
    CSingleLock lock(&SettingsLock, TRUE);
    SettingsMap = nullptr;
}

void CTransportManager::RestoreSettings(const CString& game, CMapStringToString& settings)
{
    if (!IsWorkerRunning())
        return;
    {
        CSingleLock lock(&SettingsLock, TRUE);
        SettingsGame = game;
        SettingsMap = &settings;
    }
    RestoreEvent.SetEvent();
    WaitForWorker(SettingsDoneEvent);
    CSingleLock lock(&SettingsLock, TRUE);
    SettingsMap = nullptr;
}

void CTransportManager::LoadConnectionSettings(HKEY settingsKey)
{
    if (settingsKey == nullptr)
        return;
    // The key is remembered even when Load finds nothing, because SaveConnectionSettings writes
    // there later.
    SettingsKey = settingsKey;
    CSingleLock lock(&LiveSettingsLock, TRUE);
    Live.Load(settingsKey);
}

void CTransportManager::SaveConnectionSettings()
{
    if (SettingsKey == nullptr)
        return;
    // Takes a copy under the lock, so Save runs without holding LiveSettingsLock.
    LiveSettings().Save(SettingsKey);
}

ConnectionSettings CTransportManager::LiveSettings() const
{
    CSingleLock lock(&LiveSettingsLock, TRUE);
    // Returning a copy lets callers use it after the lock is released.
    return Live;
}
