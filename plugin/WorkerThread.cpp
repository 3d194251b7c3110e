#include "plugin/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "platform/CSingleLock.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/CSendJob.h"

std::atomic<DWORD> CWorker::QuietMinuteMs{60000};

namespace {

constexpr UINT InitializingTextLimitMs = 500;

bool IsRunning(HANDLE thread)
{
    return thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

// Waits for every thread against one deadline, so the waits do not add up.
void WaitForAll(const std::vector<HANDLE>& threads, DWORD limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (HANDLE thread : threads) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        WaitForSingleObject(thread, left.count() > 0 ? DWORD(left.count()) : 0);
    }
}

} // namespace

DWORD WorkerThreadProc(LPVOID param)
{
    auto* manager = static_cast<CTransportManager*>(param);
    if (manager == nullptr)
        return 0;
    CWorker worker(*manager);
    return worker.Run();
}

CWorker::CWorker(CTransportManager& manager) : m_manager(manager), ProfileMap(10), SendQueue(10) {}

// A worker that ends through QuitEvent has emptied both containers. One that was terminated
// unwinds through here at a wait it can no longer finish; stopping checks and jobs would wait
// again, so what it owned is left behind, as a forced termination leaves it.
CWorker::~CWorker() = default;

DWORD CWorker::Run()
{
    CTransportManager& m = m_manager;
    const HANDLE waitList[RequestCount] = {
        m.QuitEvent, m.InitEvent, m.CloseEvent, m.PrepareConfigEvent, m.ApplyConfigEvent,
        m.CheckEvent, m.StartSendEvent, m.SendEvent, m.SaveEvent, m.RestoreEvent, m.CancelEvent,
    };
    for (;;) {
        const DWORD result = WaitForMultipleObjects(RequestCount, waitList, FALSE, QuietMinuteMs.load());
        switch (result) {
        case WAIT_OBJECT_0 + Quit: ServeQuit(); return 1;
        case WAIT_OBJECT_0 + Init: ServeInit(); break;
        case WAIT_OBJECT_0 + Close: ServeClose(); break;
        case WAIT_OBJECT_0 + PrepareConfig: ServePrepareConfig(); break;
        case WAIT_OBJECT_0 + ApplyConfig: ServeApplyConfig(); break;
        case WAIT_OBJECT_0 + Check: ServeCheck(); break;
        case WAIT_OBJECT_0 + StartSend: ServeStartSend(); break;
        case WAIT_OBJECT_0 + Send: ServeSend(); break;
        case WAIT_OBJECT_0 + Save: ServeSave(); break;
        case WAIT_OBJECT_0 + Restore: ServeRestore(); break;
        case WAIT_OBJECT_0 + Cancel: ServeCancel(); break;
        case WAIT_TIMEOUT: ServeQuietMinute(); break;
        default: break;
        }
    }
}

CGameProfile* CWorker::Find(const CString& game) const
{
    void* profile = nullptr;
    return ProfileMap.Lookup(game, profile) ? static_cast<CGameProfile*>(profile) : nullptr;
}

void CWorker::Destroy(const CString& game)
{
    CGameProfile* profile = Find(game);
    ProfileMap.RemoveKey(game);
    if (profile == nullptr)
        return;
    // Stopped here, not in the destructor: a cancellation of this thread must not meet a wait
    // inside a destructor. A profile whose check thread never ended stays allocated.
    profile->StopCheck();
    if (!profile->HasStrayThread())
        delete profile;
}

void CWorker::ServeQuit()
{
    // Every game and job is told to stop before any is waited for, and all are waited for
    // against one deadline: fifty games stop within the bound of one, well inside the manager's
    // bound for this thread.
    std::vector<CGameProfile*> profiles;
    std::vector<CSendJob*> jobs;
    std::vector<HANDLE> threads;
    CString game;
    void* record = nullptr;
    for (POSITION pos = ProfileMap.GetStartPosition(); pos != nullptr;) {
        ProfileMap.GetNextAssoc(pos, game, record);
        if (auto* profile = static_cast<CGameProfile*>(record)) {
            profiles.push_back(profile);
            profile->RequestStop();
            if (profile->CheckThread != nullptr)
                threads.push_back(profile->CheckThread);
        }
    }
    ProfileMap.RemoveAll();
    // A send thread has no stop signal but termination, and a message it has not delivered
    // stays with the host for the next run: it is stopped at once, so a host's own time limit
    // on a delivery is not stretched by a server that keeps the thread waiting.
    while (!SendQueue.IsEmpty()) {
        auto* job = static_cast<CSendJob*>(SendQueue.RemoveHead());
        jobs.push_back(job);
        if (job->SendThread != nullptr)
            threads.push_back(job->SendThread);
        if (IsRunning(job->SendThread))
            job->RequestCancel();
    }

    WaitForAll(threads, std::min(QuitGraceMs, CGameProfile::CheckStopLimitMs.load()));
    for (CGameProfile* profile : profiles)
        if (IsRunning(profile->CheckThread))
            TerminateThread(profile->CheckThread, 0xFFFFFFFFu);
    WaitForAll(threads, QuitUnwindMs);

    // Whatever a thread that never ended still uses stays allocated; everything else goes, its
    // own stop finding the thread gone.
    for (CGameProfile* profile : profiles)
        if (!IsRunning(profile->CheckThread))
            delete profile;
    for (CSendJob* job : jobs)
        if (!IsRunning(job->SendThread))
            delete job;
}

void CWorker::ServeInit()
{
    CSingleLock lock(&m_manager.InitQueueLock, TRUE);
    while (!m_manager.InitQueue.IsEmpty()) {
        const CString game = m_manager.InitQueue.RemoveHead();
        if (Find(game) != nullptr)
            continue;
        CGameProfile* profile = new (std::nothrow) CGameProfile;
        if (profile != nullptr) {
            ProfileMap.SetAt(game, profile);
            profile->StartCheck();
        }
        CString text;
        text.Format("Game \"%s\" intializing.", static_cast<LPCSTR>(game));
        m_manager.Host.SendStatusBounded(text, InitializingTextLimitMs);
    }
}

void CWorker::ServeClose()
{
    CSingleLock lock(&m_manager.CloseQueueLock, TRUE);
    while (!m_manager.CloseQueue.IsEmpty())
        Destroy(m_manager.CloseQueue.RemoveHead());
}

void CWorker::ServePrepareConfig()
{
    {
        CSingleLock lock(&m_manager.ConfigLock, TRUE);
        // A game without a profile gets no copy: the previous one belongs to another preparation
        // (maybe another game), and pages editing it would apply it under this game's name.
        const CGameProfile* live = Find(m_manager.ConfigGame);
        delete m_manager.ConfigCopy;
        m_manager.ConfigCopy = live != nullptr ? new (std::nothrow) CGameProfile(*live) : nullptr;
    }
    m_manager.ConfigPreparedEvent.SetEvent();
}

void CWorker::ServeApplyConfig()
{
    {
        CSingleLock lock(&m_manager.ConfigLock, TRUE);
        if (m_manager.ConfigCopy != nullptr) {
            const CString game = m_manager.ConfigGame;
            Destroy(game);
            CGameProfile* applied = new (std::nothrow) CGameProfile(*m_manager.ConfigCopy);
            if (applied != nullptr) {
                ProfileMap.SetAt(game, applied);
                applied->StartCheck();
            }
        }
    }
    m_manager.ConfigAppliedEvent.SetEvent();
}

void CWorker::ServeCheck()
{
    CString game;
    void* profile = nullptr;
    for (POSITION pos = ProfileMap.GetStartPosition(); pos != nullptr;) {
        ProfileMap.GetNextAssoc(pos, game, profile);
        if (profile != nullptr)
            static_cast<CGameProfile*>(profile)->Check(false);
    }
}

void CWorker::ServeStartSend()
{
    for (POSITION pos = SendQueue.GetHeadPosition(); pos != nullptr;)
        static_cast<CSendJob*>(SendQueue.GetNext(pos))->Start();
}

void CWorker::ServeSend()
{
    const CString game = m_manager.SendGame;
    const CGameProfile* profile = Find(game);
    if (profile == nullptr) {
        m_manager.SendAcceptedEvent.SetEvent();
        CString text;
        text.Format("Game \"%s\" is not registered. The message was dropped.", static_cast<LPCSTR>(game));
        m_manager.Host.SendStatus(text);
        return;
    }
    CSendJob* job = new (std::nothrow)
        CSendJob(game, m_manager.SendTurn, m_manager.SendID, m_manager.SendBody, *profile);
    if (job != nullptr)
        SendQueue.AddTail(job);
    m_manager.SendAcceptedEvent.SetEvent();
}

void CWorker::ServeSave()
{
    {
        CSingleLock lock(&m_manager.SettingsLock, TRUE);
        if (CGameProfile* profile = Find(m_manager.SettingsGame); profile != nullptr && m_manager.SettingsMap != nullptr)
            profile->Save(*m_manager.SettingsMap);
    }
    m_manager.SettingsDoneEvent.SetEvent();
}

void CWorker::ServeRestore()
{
    {
        CSingleLock lock(&m_manager.SettingsLock, TRUE);
        const CString game = m_manager.SettingsGame;
        CGameProfile* profile = Find(game);
        if (profile == nullptr) {
            profile = new (std::nothrow) CGameProfile;
            if (profile != nullptr)
                ProfileMap.SetAt(game, profile);
        }
        if (profile != nullptr && m_manager.SettingsMap != nullptr)
            profile->Restore(*m_manager.SettingsMap);
    }
    m_manager.SettingsDoneEvent.SetEvent();
}

void CWorker::ServeCancel()
{
    for (POSITION pos = SendQueue.GetHeadPosition(); pos != nullptr;)
        static_cast<CSendJob*>(SendQueue.GetNext(pos))->Cancel();
}

void CWorker::ServeQuietMinute()
{
    {
        CString game;
        void* profile = nullptr;
        for (POSITION pos = ProfileMap.GetStartPosition(); pos != nullptr;) {
            ProfileMap.GetNextAssoc(pos, game, profile);
            if (profile != nullptr)
                static_cast<CGameProfile*>(profile)->Check(true);
        }
    }
    // Restart from the head after each removal, as removing invalidates the walk.
    for (POSITION pos = SendQueue.GetHeadPosition(); pos != nullptr;) {
        const POSITION current = pos;
        auto* job = static_cast<CSendJob*>(SendQueue.GetNext(pos));
        if (job->IsFinished()) {
            SendQueue.RemoveAt(current);
            delete job;
            pos = SendQueue.GetHeadPosition();
        }
    }
}
