/*
 * Runs each thread as a detached pthread behind a ThreadObject, a kernel object that is signalled
 * once the thread has ended. The handle and the running thread each hold one of its two
 * references. threadEntry adopts the thread's record, waits while the thread is suspended, and
 * then runs the start routine through runStart, which turns exceptions into exit codes.
 * finishThread then records the exit code, wakes the waiters and drops the thread's reference.
 * TerminateThread only sets cancelRequested and wakes the target; the layer's blocking calls then
 * throw ThreadCancelled.
 */
#include "platform/Threads.h"

#include <atomic>

#include "platform/ThreadCancelled.h"
#include "platform/Wait.h"
#include "platform/detail/KernelObject.h"
#include "platform/detail/LayerLock.h"
#include "platform/detail/ThreadRecord.h"
#include "platform/detail/WaitEngine.h"

#include <cerrno>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <pthread.h>

using namespace platform::detail;

namespace {

class ThreadObject final : public KernelObject {
public:
    ThreadObject(std::shared_ptr<ThreadRecord> record, unsigned suspendCount)
        : record(std::move(record)), suspendCount(suspendCount)
    {
    }

    bool signalledFor(const ThreadRecord&) const override { return ended; }
    // Taking an ended thread consumes nothing and reports no abandonment, so any number of waits
    // see it signalled.
    bool acquire(ThreadRecord&) override { return false; }

    const std::shared_ptr<ThreadRecord> record;
    unsigned suspendCount;
    bool ended = false;
    // Stays STILL_ACTIVE until finishThread records the real code.
    DWORD exitCode = STILL_ACTIVE;
};

struct StartBlock {
    LPTHREAD_START_ROUTINE start;
    LPVOID arg;
    ThreadObject* object; // the running thread's reference
};

void finishThread(ThreadObject* object, DWORD exitCode)
{
    // Windows and mutexes go first, so that whoever sees the handle signalled also sees them gone.
    endCurrentThread();
    LayerLock lock(layerMutex());
    // A requested cancellation wins: after TerminateThread(h, 7), the code is 7 even if the
    // routine returned 0.
    object->exitCode = object->record->cancelRequested ? object->record->cancelExitCode : exitCode;
    object->ended = true;
    object->wakeWaiters();
    // Comes last because it may free the object when the handle is already closed.
    release(object);
}

DWORD runStart(const StartBlock& block)
{
    try {
        return block.start(block.arg);
    } catch (const ThreadCancelled& cancelled) {
        return cancelled.ExitCode();
    } catch (abi::__forced_unwind&) {
        // pthread_exit inside the thread function: end the thread properly, then let the unwind go on.
        finishThread(block.object, 0);
        // finishThread runs here because the rethrown unwind leaves threadEntry before its own
        // call.
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread %lu ended by an unhandled exception: %s\n",
                     static_cast<unsigned long>(block.object->record->id), e.what());
    } catch (...) {
        std::fprintf(stderr, "thread %lu ended by an unhandled exception\n",
                     static_cast<unsigned long>(block.object->record->id));
    }
    // Also the code for any exception that is neither ThreadCancelled nor a forced unwind.
    return ERROR_UNHANDLED_EXCEPTION;
}

// Threads between CreateThread and the return of their start routine (RunningThreadCount).
std::atomic<DWORD> g_inStartRoutine{0};

void* threadEntry(void* argument)
{
    // The block is freed whenever threadEntry returns or unwinds.
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
    ThreadObject* object = block->object;
    adoptCurrentThread(object->record);
    ThreadRecord& self = *object->record;
    bool cancelledBeforeStart;
    {
        LayerLock lock(layerMutex());
        // A suspended thread sleeps on its wake until ResumeThread brings the count to 0 or
        // TerminateThread cancels it. A cancelled thread never runs its start routine.
        while (object->suspendCount > 0 && !self.cancelRequested)
            lock.wait(self.wake);
        cancelledBeforeStart = self.cancelRequested;
    }
    DWORD exitCode = cancelledBeforeStart ? self.cancelExitCode : runStart(*block);
    // From here on the thread runs only the layer's code.
    g_inStartRoutine.fetch_sub(1);
    finishThread(object, exitCode);
    return nullptr;
}

// The stack a thread gets without asking; 0 when it cannot be read (then any request is honoured).
size_t defaultStackSize()
{
    static const size_t size = [] {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return size_t{0};
        size_t bytes = 0;
        if (pthread_attr_getstacksize(&attr, &bytes) != 0)
            bytes = 0;
        if (pthread_attr_destroy(&attr) != 0)
            std::fprintf(stderr, "pthread_attr_destroy failed\n");
        return bytes;
    }();
    return size;
}

// Starts the detached pthread; returns 0 or an errno value.
int startPthread(StartBlock* block, size_t stackSize)
{
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0)
        return err;
    err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Only requests above the default change the stack; smaller or zero requests keep the default
    // size.
    if (err == 0 && stackSize > defaultStackSize())
        err = pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    if (err == 0)
        err = pthread_create(&thread, &attr, threadEntry, block);
    // The attributes are destroyed on every path once init has succeeded, even when the thread
    // failed to start.
    int destroyErr = pthread_attr_destroy(&attr);
    if (err != 0)
        return err;
    // The thread runs already and cannot be taken back; a failed clean-up of the attributes is
    // only worth a diagnostic.
    if (destroyErr != 0)
        std::fprintf(stderr, "pthread_attr_destroy failed (%d)\n", destroyErr);
    return 0;
}

} // namespace

HANDLE CreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID arg, DWORD flags, LPDWORD threadId)
{
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Starts with a suspend count of 1 with CREATE_SUSPENDED, otherwise 0.
    auto* object = new ThreadObject(makeThreadRecord(), (flags & CREATE_SUSPENDED) != 0 ? 1 : 0);
    object->refs = 2; // the handle's and the running thread's
    auto* block = new StartBlock{start, arg, object};
    {
        LayerLock lock(layerMutex());
        // Registered before the pthread starts, so the handle is valid by the time the thread can
        // use it.
        registerHandle(object);
    }
    // Incremented before the start, so a thread that ends quickly cannot decrement first.
    g_inStartRoutine.fetch_add(1);
    int err = startPthread(block, stackSize);
    if (err != 0) {
        g_inStartRoutine.fetch_sub(1);
        delete block;
        LayerLock lock(layerMutex());
        // Both references go: the thread's here and the handle's through closeHandle. EAGAIN and
        // ENOMEM map to ERROR_NOT_ENOUGH_MEMORY.
        release(object); // the thread's reference: it never ran
        closeHandle(object);
        SetLastError(err == EAGAIN || err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : WindowsErrorFromErrno(err));
        return nullptr;
    }
    if (threadId != nullptr)
        *threadId = object->record->id;
    return object;
}

DWORD ResumeThread(HANDLE handle)
{
    LayerLock lock(layerMutex());
    auto* object = lookupHandleAs<ThreadObject>(handle);
    if (object == nullptr)
        return 0xFFFFFFFFu;
    // Returns the count before the call; 0xFFFFFFFF for a bad handle. Resuming a count of 0 leaves
    // it at 0.
    DWORD previous = object->suspendCount;
    if (object->suspendCount > 0 && --object->suspendCount == 0)
        wakeAfterUnlock(*object->record);
    return previous;
}

BOOL SetThreadPriority(HANDLE handle, int)
{
    LayerLock lock(layerMutex());
    // The priority is ignored; only the handle is checked.
    return lookupHandleAs<ThreadObject>(handle) != nullptr ? TRUE : FALSE;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    LayerLock lock(layerMutex());
    auto* object = lookupHandleAs<ThreadObject>(handle);
    if (object == nullptr)
        return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() { return currentThread().id; }

void Sleep(DWORD ms) { sleepFor(ms); }

BOOL TerminateThread(HANDLE handle, DWORD exitCode)
{
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    auto* object = lookupHandleAs<ThreadObject>(handle);
    if (object == nullptr)
        return FALSE;
    ThreadRecord& target = *object->record;
    // A repeated call changes nothing, so the first exit code given stays.
    if (object->ended || target.cancelRequested)
        return TRUE;
    target.cancelRequested = true;
    target.cancelExitCode = exitCode;
    wakeAfterUnlock(target);
    if (&target == &self)
        throwIfCancelled(self);
    return TRUE;
}

DWORD RunningThreadCount()
{
    // Includes suspended threads that have not started yet.
    return g_inStartRoutine.load();
}

BOOL IsThreadCancelRequested()
{
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    return self.cancelRequested ? TRUE : FALSE;
}

DWORD StopThread(HANDLE thread, DWORD waitMs, DWORD exitCode)
{
    DWORD result = WaitForSingleObject(thread, waitMs);
    if (result != WAIT_TIMEOUT)
        return result;
    TerminateThread(thread, exitCode);
    WaitForSingleObject(thread, STOP_THREAD_GRACE_MS);
    // WAIT_TIMEOUT is returned after the grace wait, whether or not the thread ended within it; an
    // earlier result comes straight from the first wait.
    return WAIT_TIMEOUT;
}
