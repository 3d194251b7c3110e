// The worker thread: the only thread that creates, replaces and destroys game profiles and send
// jobs. It serves the manager's eleven request events one at a time, the lowest signalled index
// first, and after a quiet minute runs the timed checks and drops delivered jobs.
#pragma once

#include <atomic>

#include "platform/CMapStringToPtr.h"
#include "platform/CPtrList.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

class CGameProfile;
class CTransportManager;

// Thread procedure; the argument is the CTransportManager. Returns 1 after an orderly end, 0 at
// once for a null argument.
DWORD WorkerThreadProc(LPVOID manager);

class CWorker {
public:
    explicit CWorker(CTransportManager& manager);
    ~CWorker();
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Serves requests until QuitEvent; returns the thread's exit code.
    DWORD Run();

    // Wait indexes, in the order of the wait list.
    enum Request : DWORD {
        Quit, Init, Close, PrepareConfig, ApplyConfig, Check, StartSend, Send, Save, Restore, Cancel,
        RequestCount
    };
    // How long the worker waits before it counts a quiet minute. Tests shorten it.
    static std::atomic<DWORD> QuietMinuteMs;
    // At quit: how long all check threads together get to end after being told (never longer
    // than a profile's own CheckStopLimitMs; send threads are terminated at once), and then how
    // long all of them get to unwind after being terminated. Both fit in the manager's bound for
    // this thread.
    static constexpr DWORD QuitGraceMs = 2500;
    static constexpr DWORD QuitUnwindMs = 1500;

private:
    void ServeQuit();
    void ServeInit();
    void ServeClose();
    void ServePrepareConfig();
    void ServeApplyConfig();
    void ServeCheck();
    void ServeStartSend();
    void ServeSend();
    void ServeSave();
    void ServeRestore();
    void ServeCancel();
    void ServeQuietMinute();

    CGameProfile* Find(const CString& game) const;
    void Destroy(const CString& game);

    CTransportManager& m_manager;
    CMapStringToPtr ProfileMap;   // game name (exact) -> CGameProfile*, owned
    CPtrList SendQueue;           // CSendJob*, owned, in arrival order
};
