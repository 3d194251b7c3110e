// Internal to the layer: the one lock that guards every piece of shared state of the layer.
//
// Lock order of the whole layer, in one line: there is only this lock, and it is a leaf.
// It guards kernel-object states (events, mutexes, thread objects), the handle table, every
// thread's record (cancellation, queues of sent and posted messages) and the window table.
// Nothing that can block or run user code (window procedures, thread functions) is called while
// it is held; a thread releases it before it sleeps on its own wake token (WakeToken.h).
// Events and mutexes of the layer are states under this lock, not locks of their own, so waits
// on several of them, in any order, from any number of threads cannot deadlock each other.
//
// Wake-ups after unlocking. A thread woken while the waker still holds this lock would at once
// block on it again: two more context switches for every hand-off. So a change made under the lock
// only queues the wake-up (wakeAfterUnlock) in the LayerLock that the calling thread holds, and
// that lock posts the queued threads' wake tokens (WakeToken.h) right after it releases the mutex:
// on unlock(), at its end, and when it releases the mutex to sleep in wait()/waitUntil(). A queued
// thread is kept alive by a reference to its record until its token is posted. No wake-up is lost:
// the waker changes the state under the lock and posts after; the sleeper checks the state under
// the lock, releases it and then sleeps on its token, which keeps a post that came in between.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::detail {

struct ThreadRecord;
class WakeToken;

// The process-wide lock. Never destroyed, so that thread-exit hooks that run late during process
// exit still find it.
std::mutex& layerMutex();

// Holds the layer mutex (from construction, like std::unique_lock) and the wake-ups it owes.
// Only the thread that made it uses it.
class LayerLock {
public:
    explicit LayerLock(std::mutex& mutex);
    ~LayerLock();
    LayerLock(const LayerLock&) = delete;
    LayerLock& operator=(const LayerLock&) = delete;

    void lock();
    // Releases the mutex, then notifies the threads queued meanwhile.
    void unlock();
    bool owns_lock() const { return m_lock.owns_lock(); }

    // Releases the mutex (delivering the queued wake-ups), sleeps until `wake` (the calling
    // thread's own token) is posted or `until` passes, and returns with the mutex held again. The
    // caller re-checks its condition: the token may be one posted for an earlier wait.
    void wait(WakeToken& wake);
    void waitUntil(WakeToken& wake, std::chrono::steady_clock::time_point until);

    // Queues a wake-up of `thread` for when the mutex is released. Lock held.
    void queueWake(ThreadRecord& thread);

private:
    void deliverWakes();

    std::unique_lock<std::mutex> m_lock;
    LayerLock* m_outer; // the calling thread's previous LayerLock (released while this one exists)
    // Most hand-offs wake one thread; the array avoids an allocation for them.
    std::array<std::shared_ptr<ThreadRecord>, 2> m_few;
    std::vector<std::shared_ptr<ThreadRecord>> m_more;
    size_t m_fewCount = 0;
};

// Queues a wake-up of `thread` in the LayerLock the calling thread holds (which must exist).
void wakeAfterUnlock(ThreadRecord& thread);

} // namespace platform::detail
