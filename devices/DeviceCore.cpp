#include "devices/DeviceCore.h"

#include "devices/CDevice.h"
#include "devices/DeviceWorker.h"
#include "platform/CSingleLock.h"
#include "platform/Threads.h"
#include "platform/Wait.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace portwell {

namespace {
thread_local const DeviceCore* t_readerOf = nullptr;

// How often a thread waiting for the workers looks whether they were told to stop.
constexpr DWORD kStopPollMs = 100;
constexpr int kSOH = 1;

struct Segment {
    DWORD start;
    DWORD end;
    int worker;
};
} // namespace

WorkerSet::WorkerSet()
{
    for (int i = 0; i < kWorkerCount; ++i) {
        WorkerSlot& slot = slots[i];
        slot.stopEvent = &stop;
        slot.dataArrived = &ownEvents[i][0];
        slot.segment = &ownEvents[i][1];
        slot.writeOffered = &ownEvents[i][2];
        slot.writeAssigned = &ownEvents[i][3];
        slot.processed = &processed[i];
        slot.writeHandled = &writeHandled[i];
        slot.idle = &idle[i];
    }
    // A new connection's script worker has no line queued and no wait declared: it claims nothing
    // until a write cycle gives it a line (it publishes that inside the cycle).
    slots[kScriptWorker].mayClaim.store(false);
}

bool WorkerSet::Stopped() { return WaitForSingleObject(stop.m_hObject, 0) == WAIT_OBJECT_0; }

bool WorkerSet::WaitAcks(CEvent* acks, int self, const bool* only)
{
    HANDLE handles[kWorkerCount];
    DWORD count = 0;
    for (int i = 0; i < kWorkerCount; ++i)
        if (i != self && (only == nullptr || only[i]))
            handles[count++] = acks[i].m_hObject;
    if (count == 0)
        return true;
    for (;;) {
        DWORD result = WaitForMultipleObjects(count, handles, TRUE, kStopPollMs);
        if (result < WAIT_OBJECT_0 + count)
            return true;
        if (result != WAIT_TIMEOUT || Stopped())
            return false;
    }
}

void DeviceCore::MarkReaderThread() { t_readerOf = this; }

bool DeviceCore::IsOwnThread() const
{
    DeviceWorker* worker = DeviceWorker::Current();
    return t_readerOf == this || (worker != nullptr && &worker->Core() == this);
}

std::shared_ptr<WorkerSet> DeviceCore::Workers()
{
    std::lock_guard<std::mutex> lock(m_setLock);
    return m_set;
}

void DeviceCore::SetWorkers(std::shared_ptr<WorkerSet> set)
{
    std::lock_guard<std::mutex> lock(m_setLock);
    m_set = std::move(set);
}

WorkerSlot* DeviceCore::CallerSlot(const std::shared_ptr<WorkerSet>& set)
{
    DeviceWorker* worker = DeviceWorker::Current();
    if (worker == nullptr || !set)
        return nullptr;
    for (auto& slot : set->slots)
        if (&slot == &worker->Slot())
            return &slot;
    return nullptr;
}

bool DeviceCore::RunReceiveCycle(BYTE* data, DWORD length)
{
    const DWORD self = GetCurrentThreadId();
    if (dispatchOwner.load() == self) {
        // A handler run inside this thread's own cycle wrote to the device: deliver after the cycle.
        m_deferred.emplace_back(data, data + length);
        return true;
    }
    std::shared_ptr<WorkerSet> set = Workers();
    if (!set)
        return false;
    // A worker of this device cannot take part in a cycle and wait for itself at once.
    if (DeviceWorker::Current() != nullptr && &DeviceWorker::Current()->Core() == this)
        return false;

    CSingleLock dispatch(&dispatchLock, TRUE);
    dispatchOwner.store(self);
    struct OwnerReset {
        std::atomic<DWORD>& owner;
        ~OwnerReset() { owner.store(0); }
    } ownerReset{dispatchOwner};

    std::vector<BYTE> current;
    for (;;) {
        // Claim cycle. A worker whose claim is known without asking it is not woken: the data
        // worker always claims the whole chunk; the packet worker claims nothing outside packet
        // mode from a chunk without SOH (unless it keeps the line alive, when every event counts
        // for its quiet second); the script worker publishes when it could claim at all. Its
        // flag is false only while no lines are queued and no wait runs (so from the start of a
        // connection until a write cycle gives it a line), and nothing can queue a line during
        // this cycle, so skipping it changes no outcome.
        for (auto& slot : set->slots) {
            slot.claimStart = kNoClaim;
            slot.claimEnd = kNoClaim;
            slot.segmentData = data;
            slot.segmentLength = length;
        }
        const DWORD mode = set->slots[kPacketWorker].device->GetMode();
        bool ask[kWorkerCount];
        ask[kPacketWorker] = (mode & (DEVICE_MODE_PACKET | DEVICE_MODE_ACK_KEEPALIVE)) != 0 ||
                             std::memchr(data, kSOH, length) != nullptr;
        ask[kScriptWorker] = set->slots[kScriptWorker].mayClaim.load();
        ask[kDataWorker] = false;
        set->slots[kDataWorker].claimStart = 0;
        set->slots[kDataWorker].claimEnd = length;
        for (int w = 0; w < kWorkerCount; ++w)
            if (ask[w])
                set->slots[w].dataArrived->SetEvent();
        if (!set->WaitAcks(set->processed, -1, ask))
            break;

        // Merge: a lower slot keeps what it claimed, a higher slot only gets the gaps.
        std::list<Segment> segments;
        for (int w = 0; w < kWorkerCount; ++w) {
            DWORD s = set->slots[w].claimStart;
            DWORD e = set->slots[w].claimEnd;
            if (s == kNoClaim || e == kNoClaim || s >= e || e > length)
                continue;
            auto it = segments.begin();
            while (it != segments.end() && s < e) {
                if (it->end <= s) {
                    ++it;
                    continue;
                }
                if (it->start >= e)
                    break;
                if (s < it->start)
                    segments.insert(it, Segment{s, it->start, w});
                s = it->end;
                ++it;
            }
            if (s < e)
                segments.insert(it, Segment{s, e, w});
        }

        // Delivery. Only the worker owning a segment gets the event: the others would just acknowledge.
        bool stopped = false;
        for (const Segment& segment : segments) {
            WorkerSlot& slot = set->slots[segment.worker];
            for (auto& other : set->slots) {
                other.segmentData = nullptr;
                other.segmentLength = 0;
            }
            slot.segmentData = data + segment.start;
            slot.segmentLength = segment.end - segment.start;
            slot.segment->SetEvent();
            // The acknowledgement comes first, so a worker that acknowledged is never taken for
            // a stopped one; waiting for the stop event too needs no time-out (no timer per chunk).
            HANDLE ackOrStop[2] = {slot.processed->m_hObject, set->stop.m_hObject};
            if (WaitForMultipleObjects(2, ackOrStop, FALSE, INFINITE) != WAIT_OBJECT_0) {
                stopped = true;
                break;
            }
        }
        for (auto& slot : set->slots) {
            slot.segmentData = nullptr;
            slot.segmentLength = 0;
        }
        if (stopped || m_deferred.empty())
            break;
        current = std::move(m_deferred.front());
        m_deferred.erase(m_deferred.begin());
        data = current.data();
        length = static_cast<DWORD>(current.size());
    }
    m_deferred.clear();
    return true;
}

DeviceCore::Dispatch DeviceCore::DispatchWrite(const CString& text, DWORD lockWaitMs)
{
    std::shared_ptr<WorkerSet> set = Workers();
    if (!set)
        return Dispatch::Done; // not connected any more: the text is dropped
    const DWORD thread = GetCurrentThreadId();
    // Inside this thread's own receive cycle (a handler of one of its notifications): the text
    // waits for the end of that cycle.
    if (dispatchOwner.load() == thread)
        return Dispatch::Busy;
    CSingleLock dispatch(&dispatchLock);
    if (!dispatch.Lock(lockWaitMs))
        return Dispatch::Busy;
    WorkerSlot* own = CallerSlot(set);
    const int self = own ? static_cast<int>(own - set->slots) : -1;
    for (int i = 0; i < kWorkerCount; ++i)
        if (i != self && set->slots[i].notifying.load() > 0)
            return Dispatch::Busy;

    for (auto& slot : set->slots) {
        slot.writeAccepted = FALSE;
        slot.writeData = text.GetString();
        slot.writeLength = static_cast<DWORD>(text.GetLength());
    }
    for (int i = 0; i < kWorkerCount; ++i)
        if (i != self)
            set->slots[i].writeOffered->SetEvent();
    if (own != nullptr)
        own->writeAccepted = own->worker->OnWriteOffered();
    if (!set->WaitAcks(set->writeHandled, self))
        return Dispatch::Done;

    int owner = -1;
    for (int i = 0; i < kWorkerCount && owner < 0; ++i)
        if (set->slots[i].writeAccepted)
            owner = i;
    for (int i = 0; i < kWorkerCount; ++i) {
        if (i != owner) {
            set->slots[i].writeData = nullptr;
            set->slots[i].writeLength = 0;
        }
    }
    for (int i = 0; i < kWorkerCount; ++i)
        if (i != self)
            set->slots[i].writeAssigned->SetEvent();
    if (own != nullptr)
        own->worker->OnWriteAssigned();
    bool done = set->WaitAcks(set->writeHandled, self);
    (void)done; // an abandoned cycle drops the text like a stopped device does
    for (auto& slot : set->slots) {
        slot.writeData = nullptr;
        slot.writeLength = 0;
    }
    return Dispatch::Done;
}

uint64_t DeviceCore::Enqueue(const CString& text)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    uint64_t ticket = ++m_lastQueued;
    m_pending.emplace_back(text, ticket);
    m_pendingCount.store(m_pending.size());
    return ticket;
}

bool DeviceCore::FlushPending(DWORD lockWaitMs)
{
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (m_flushing || m_pending.empty())
            return false;
        m_flushing = true;
    }
    // Clears the flag however the flush ends (a cancelled flusher unwinds through here).
    struct FlushingReset {
        DeviceCore& core;
        bool armed = true;
        ~FlushingReset()
        {
            if (!armed)
                return;
            std::lock_guard<std::mutex> lock(core.m_pendingLock);
            core.m_flushing = false;
        }
    } reset{*this};
    bool any = false;
    for (;;) {
        CString text;
        uint64_t ticket;
        {
            std::lock_guard<std::mutex> lock(m_pendingLock);
            if (m_pending.empty()) {
                // Cleared under the same lock as the look, so a text queued now finds no flusher
                // and flushes itself.
                m_flushing = false;
                reset.armed = false;
                return any;
            }
            text = m_pending.front().first;
            ticket = m_pending.front().second;
        }
        if (DispatchWrite(text, lockWaitMs) == Dispatch::Busy)
            return any;
        any = true;
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (!m_pending.empty() && m_pending.front().second == ticket)
            m_pending.pop_front();
        m_pendingCount.store(m_pending.size());
        m_lastDispatched.store(std::max(m_lastDispatched.load(), ticket));
    }
}

void DeviceCore::DropPending()
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    if (!m_pending.empty())
        m_lastDispatched.store(std::max(m_lastDispatched.load(), m_pending.back().second));
    m_pending.clear();
    m_pendingCount.store(0);
}

} // namespace portwell
