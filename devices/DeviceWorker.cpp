/*
 * Runs one worker thread. WorkerMain takes over the start record and holds shared references to
 * the core and the worker set. It builds the worker chosen by the slot index and records it in the
 * slot and in a thread-local, then runs Run's loop. Run flushes queued texts before every wait and
 * passes each signalled event to its handler, then sets the matching acknowledgement. On a quiet
 * time-out it calls OnQuiet. It returns on the stop event or on a failed wait.
 */
#include "devices/DeviceWorker.h"

#include "devices/DataWorker.h"
#include "devices/PacketWorker.h"
#include "devices/ScriptWorker.h"
#include "platform/ThreadCancelled.h"
#include "platform/Wait.h"

#include <cstdio>
#include <exception>

namespace portwell {

namespace {
// Lets DeviceCore recognise a caller that is one of its own workers, so a cycle never waits for
// the thread that runs it.
thread_local DeviceWorker* t_current = nullptr;

// Clears the thread's worker pointer however the worker ends.
struct CurrentWorker {
    explicit CurrentWorker(DeviceWorker* worker) { t_current = worker; }
    ~CurrentWorker() { t_current = nullptr; }
};
} // namespace

DeviceWorker::DeviceWorker(WorkerSlot& slot, CDevice& device, DeviceCore& core)
    : m_slot(slot), m_device(device), m_core(core)
{
}

DeviceWorker::~DeviceWorker() = default;

DeviceWorker* DeviceWorker::Current() { return t_current; }

void DeviceWorker::Run()
{
    HANDLE handles[5] = {m_slot.stopEvent->m_hObject, m_slot.dataArrived->m_hObject, m_slot.segment->m_hObject,
                         m_slot.writeOffered->m_hObject, m_slot.writeAssigned->m_hObject};
    for (;;) {
        // A zero lock wait never blocks the loop: if the dispatch lock is taken or a cycle is
        // Busy, the texts stay queued for the next turn. AfterWriteAssigned runs only when this
        // call sent at least one text.
        if (m_core.HasPending() && m_core.FlushPending(0))
            AfterWriteAssigned();
        // With wait-any, the lowest signalled index is returned, so the stop event beats any
        // pending event.
        DWORD result = WaitForMultipleObjects(5, handles, FALSE, QuietTimeout());
        switch (result) {
        case WAIT_OBJECT_0 + 0:
            return;
        case WAIT_OBJECT_0 + 1:
            OnDataArrived();
            // The acknowledgement follows the handler, so the dispatcher reads claimStart and
            // claimEnd only after they are written.
            m_slot.processed->SetEvent();
            break;
        case WAIT_OBJECT_0 + 2:
            OnSegment();
            m_slot.processed->SetEvent();
            break;
        case WAIT_OBJECT_0 + 3:
            // Stored before writeHandled is set, because the dispatcher reads writeAccepted after
            // waiting for that event.
            m_slot.writeAccepted = OnWriteOffered();
            m_slot.writeHandled->SetEvent();
            break;
        case WAIT_OBJECT_0 + 4:
            OnWriteAssigned();
            m_slot.writeHandled->SetEvent();
            // Runs after the acknowledgement, so the dispatcher's write cycle can finish before
            // this follow-up work.
            AfterWriteAssigned();
            break;
        case WAIT_TIMEOUT:
            // The time-out restarts on every loop turn, so this runs only after a full
            // QuietTimeout with no event.
            OnQuiet();
            break;
        default:
            // The events are owned by the worker set this thread keeps alive; a failed wait means
            // the layer itself is broken, and spinning would only hide it.
            std::fprintf(stderr, "portwell: a device worker's wait failed (%lu)\n",
                         static_cast<unsigned long>(GetLastError()));
            return;
        }
    }
}

DWORD WorkerMain(LPVOID arg)
{
    // Frees the start record on every way out of this function.
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
    // The references keep core and events alive while this thread runs or unwinds.
    std::shared_ptr<DeviceCore> core = start->core;
    std::shared_ptr<WorkerSet> set = start->set;
    WorkerSlot& slot = set->slots[start->index];
    std::unique_ptr<DeviceWorker> worker;
    switch (start->index) {
    case kPacketWorker: worker = std::make_unique<PacketWorker>(slot, *start->device, *core); break;
    case kScriptWorker: worker = std::make_unique<ScriptWorker>(slot, *start->device, *core); break;
    // Every index other than the packet and script slots gets a DataWorker.
    default: worker = std::make_unique<DataWorker>(slot, *start->device, *core); break;
    }
    // Set before Run, so a write cycle started on this thread can call this worker's handlers
    // inline.
    slot.worker = worker.get();
    // Clears the thread-local on return and on unwinding, a cancellation included.
    CurrentWorker current(worker.get());
    try {
        worker->Run();
    } catch (const ThreadCancelled&) {
        // A forced stop keeps unwinding instead of being reported as a worker error.
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "portwell: a device worker ended on an error: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace portwell
