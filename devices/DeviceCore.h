// Internal to the device library: the state that a device shares with its threads.
//
// A device's worker threads and its transport's reader thread hold a shared reference to its
// DeviceCore, so that a thread that is cancelled while it is still inside a device call (a forced
// stop, Threads.h) unwinds into locks and events that still exist even when the device itself has
// been destroyed meanwhile. Everything a cancelled thread may touch while unwinding lives here.
//
// The worker set (the three slots with their events) is made anew by every connection and
// dropped by the disconnection; threads of an old connection keep their own set alive.
//
// Cycles. A receive cycle (RunReceiveCycle) and a write cycle (DispatchWrite) each hold the
// dispatch lock and hand the three workers their events, then wait for all acknowledgements.
// A thread that is itself one of the workers handles its own slot inline instead of waiting for
// itself. A write cycle is refused (Busy) while another worker is inside a synchronous
// notification: the caller may be that notification's handler, and the worker could never
// acknowledge. Texts refused that way stay queued and are sent when the worker returns to its loop.
//
// Lock order: pending-writes lock (a short guard, never held across a wait) is never held while
// the dispatch lock is taken or waited for; the dispatch lock comes before any wait on the workers.
#pragma once

#include "platform/CEvent.h"
#include "platform/CMutex.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CDevice;

namespace portwell {

class DeviceWorker;

inline constexpr DWORD kNoClaim = 0xFFFFFFFFu;
inline constexpr int kWorkerCount = 3;

enum WorkerIndex { kPacketWorker = 0, kScriptWorker = 1, kDataWorker = 2 };

// The record a worker thread works on; fields as the dispatcher hands them over. Plain fields are
// written by the dispatcher before it signals the worker's event and read by the worker after
// its wait (the layer's event hand-over orders them).
struct WorkerSlot {
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    DWORD claimStart = kNoClaim;
    DWORD claimEnd = kNoClaim;
    BOOL writeAccepted = FALSE;
    CEvent* stopEvent = nullptr;
    CEvent* dataArrived = nullptr;
    CEvent* segment = nullptr;
    CEvent* writeOffered = nullptr;
    CEvent* writeAssigned = nullptr;
    CEvent* processed = nullptr;
    CEvent* writeHandled = nullptr;
    CEvent* idle = nullptr;
    BYTE* segmentData = nullptr;
    const char* writeData = nullptr;
    DWORD segmentLength = 0;
    DWORD writeLength = 0;
    CDevice* device = nullptr;

    // Set by the worker thread while it sends a synchronous notification.
    std::atomic<int> notifying{0};
    // Published by a worker whose claims depend on its private state: false while it would
    // claim nothing from any chunk (see RunReceiveCycle).
    std::atomic<bool> mayClaim{true};
    // The worker object running on this slot's thread (read only by that thread).
    DeviceWorker* worker = nullptr;
};

// The workers of one connection.
struct WorkerSet {
    WorkerSet();

    CEvent stop{FALSE, TRUE};                 // manual reset
    CEvent ownEvents[kWorkerCount][4];        // data-arrived, segment, write-offered, write-assigned
    CEvent processed[kWorkerCount];
    CEvent writeHandled[kWorkerCount];
    CEvent idle[kWorkerCount];
    WorkerSlot slots[kWorkerCount];

    bool Stopped();
    // Waits for the given acknowledgement events of every slot except `self` (may be -1), or of
    // the slots marked in `only` when given; false when the workers were told to stop meanwhile
    // (the cycle is abandoned).
    bool WaitAcks(CEvent* acks, int self, const bool* only = nullptr);
};

struct DeviceCore {
    DeviceCore() = default;
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;

    // The current worker set, or null while the device is not connected.
    std::shared_ptr<WorkerSet> Workers();
    void SetWorkers(std::shared_ptr<WorkerSet> set);

    // The receive cycle: claims, merge, delivery. Returns false when the cycle could not run
    // (no workers, or called from a worker thread of this device).
    bool RunReceiveCycle(BYTE* data, DWORD length);

    enum class Dispatch { Done, Busy };
    // One write cycle for `text`. Busy when the dispatch lock could not be had within
    // `lockWaitMs` or another worker is inside a synchronous notification.
    Dispatch DispatchWrite(const CString& text, DWORD lockWaitMs);

    // Queues a text; returns its ticket.
    uint64_t Enqueue(const CString& text);
    // Dispatches queued texts in order until the queue is empty or a cycle is Busy. Only one
    // thread flushes at a time; others return at once (the running flush takes their texts).
    // Returns true when this call dispatched at least one text.
    bool FlushPending(DWORD lockWaitMs);
    bool Dispatched(uint64_t ticket) const { return m_lastDispatched.load() >= ticket; }
    bool HasPending() const { return m_pendingCount.load() > 0; }
    void DropPending();

    // Marks the calling thread as this device's reader thread for as long as it runs.
    void MarkReaderThread();
    // TRUE on a worker or reader thread of this device: threads that a bounded stop can cancel.
    bool IsOwnThread() const;

    // The slot of the calling thread when it is a worker of this core's current set, else null.
    WorkerSlot* CallerSlot(const std::shared_ptr<WorkerSet>& set);

    CMutex dispatchLock;
    std::atomic<DWORD> dispatchOwner{0};      // thread id holding the dispatch lock for a receive cycle
    CMutex stateLock;                         // serialises connecting and disconnecting

private:
    std::mutex m_setLock;
    std::shared_ptr<WorkerSet> m_set;

    std::mutex m_pendingLock;
    std::deque<std::pair<CString, uint64_t>> m_pending;
    uint64_t m_lastQueued = 0;
    bool m_flushing = false;
    std::atomic<uint64_t> m_lastDispatched{0};
    std::atomic<size_t> m_pendingCount{0};

    // Chunks that arrived on the thread running a receive cycle while it ran (a handler that wrote
    // to a loopback device); only that thread touches them.
    std::vector<std::vector<BYTE>> m_deferred;
};

} // namespace portwell
