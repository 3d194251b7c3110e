// The skeleton every connection type's check thread shares; the transports supply only their
// protocol, as the two steps.
//
// Run serves the profile's events until its StopCheckEvent: CheckNowEvent runs a check pass
// (find what the server has, record what is new as pending items), an idle time-out of IdleMs
// runs a fetch step (fetch and file one pending item). Each step that needs the network waits
// for it with AwaitNetwork; a stop that ends such a wait ends the thread at the next turn of the
// loop. CheckThreadProc<Check> is the thread procedure of a transport's check.
//
// The rule every step follows (the locks' rule of CGameProfile): the profile's item, section and
// turn locks are held for bookkeeping only and never nested; no host message, network exchange or
// file work happens under any of them. So the host may call back into the plug-in (OnSave, say)
// while it handles any notification of a check thread.
//
// Threads: one object per check thread, used by that thread only. ThreadCancelled from any wait
// passes through.
#pragma once

#include <atomic>
#include <memory>

#include "platform/CString.h"
#include "platform/WinTypes.h"

class CFileException;
class CGameProfile;
class HostNotifier;
class NetworkGrant;
struct CHandledItem;

class TransferCheck {
public:
    TransferCheck(CGameProfile& profile, HostNotifier& host);
    virtual ~TransferCheck() = default;
    TransferCheck(const TransferCheck&) = delete;
    TransferCheck& operator=(const TransferCheck&) = delete;

    // Serves the profile's events until StopCheckEvent; returns 1.
    DWORD Run();
    virtual void CheckPass() = 0;
    virtual void FetchStep() = 0;
    // True once a network wait was ended by StopCheckEvent: the thread ends at its next turn.
    bool StopRequested() const { return m_stopRequested; }

    // How long the thread waits for its events before it runs a fetch step. Tests shorten it.
    static std::atomic<DWORD> IdleMs;
    static constexpr DWORD NetworkLimitMs = 30000;
    static constexpr DWORD ItemLockLimitMs = 1000;

protected:
    // Asks for the network and waits for it, at most NetworkLimitMs; true once it is granted.
    // A stop or time-out gives it back at once (a stop also ends the thread at its next turn).
    bool AwaitNetwork(NetworkGrant& network);
    // The item a fetch step takes next (reports first) and the folder it is filed in. False when
    // nothing is pending, and when that folder setting is empty ("Empty reports or mail
    // directory." then goes to the host).
    enum class Next { Nothing, NoFolder, Item };
    Next TakeNext(CString& key, CHandledItem& item, CString& folder);
    // Records the fetched item `key` as handled; the busy state ends with the last pending item.
    void MarkHandled(const CString& key);
    // "No messages." or "%d new message(s) found.": the outcome of a check pass.
    void ReportFound(int found);
    // "I/O error (%lu)" with the system's error number, and the failed state.
    void ReportFileError(const CFileException& error);

    CGameProfile& m_profile;
    HostNotifier& m_host;

private:
    bool m_stopRequested = false;
};

// The thread procedure of a check of type Check (a TransferCheck made from the profile and the
// manager's host); the argument is the CGameProfile. 0 at once for a null profile, otherwise 1
// when the thread ends.
DWORD RunCheckThread(LPVOID profile, std::unique_ptr<TransferCheck> (*make)(CGameProfile&, HostNotifier&));

template <class Check>
DWORD CheckThreadProc(LPVOID profile)
{
    return RunCheckThread(profile, [](CGameProfile& game, HostNotifier& host) -> std::unique_ptr<TransferCheck> {
        return std::make_unique<Check>(game, host);
    });
}
