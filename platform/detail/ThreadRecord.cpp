#include "platform/detail/ThreadRecord.h"

#include "platform/detail/KernelObject.h"
#include "platform/detail/LayerLock.h"
#include "platform/detail/WindowTable.h"

#include <atomic>

namespace platform::detail {
namespace {

std::atomic<DWORD> g_nextThreadId{1};

void threadEnded(ThreadRecord& record)
{
    LayerLock lock(layerMutex());
    if (record.ended)
        return;
    record.ended = true;
    destroyWindowsOf(record);
    for (auto& message : record.sent) {
        message->state = SentMessage::State::Failed;
        message->result = 0;
        wakeAfterUnlock(*message->sender);
    }
    record.sent.clear();
    record.posted.clear();
    // ownerEnded() takes the mutex out of ownedMutexes, so walk a copy.
    std::vector<KernelObject*> owned = record.ownedMutexes;
    for (KernelObject* mutex : owned)
        mutex->ownerEnded();
}

// Runs the exit hook for threads the layer did not start (the main thread, std::thread ...),
// when their thread_local storage is destroyed.
struct CurrentThreadSlot {
    std::shared_ptr<ThreadRecord> record;

    ~CurrentThreadSlot();
};

thread_local CurrentThreadSlot t_current;
// Both trivially destructible, so still usable after t_current is gone: a static destructor that
// runs at process exit, after the main thread's thread_local objects, may still wait or send.
thread_local bool t_slotDestroyed = false;
thread_local std::shared_ptr<ThreadRecord>* t_lateRecord = nullptr; // leaked: the thread is ending

CurrentThreadSlot::~CurrentThreadSlot()
{
    if (record)
        threadEnded(*record);
    t_slotDestroyed = true;
}

std::shared_ptr<ThreadRecord>& slotRecord()
{
    if (!t_slotDestroyed)
        return t_current.record;
    if (t_lateRecord == nullptr)
        t_lateRecord = new std::shared_ptr<ThreadRecord>;
    return *t_lateRecord;
}

} // namespace

std::shared_ptr<ThreadRecord> makeThreadRecord()
{
    // Relaxed is enough: the counter only has to hand out distinct values.
    DWORD id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    if (id == 0) // wrapped: 0 is never a thread id
        id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return std::make_shared<ThreadRecord>(id);
}

std::shared_ptr<ThreadRecord> currentThreadShared()
{
    std::shared_ptr<ThreadRecord>& record = slotRecord();
    if (!record)
        record = makeThreadRecord();
    return record;
}

ThreadRecord& currentThread()
{
    std::shared_ptr<ThreadRecord>& record = slotRecord();
    if (!record)
        record = makeThreadRecord();
    return *record;
}

void adoptCurrentThread(std::shared_ptr<ThreadRecord> record) { slotRecord() = std::move(record); }

void endCurrentThread()
{
    std::shared_ptr<ThreadRecord>& record = slotRecord();
    if (record)
        threadEnded(*record);
}

} // namespace platform::detail
