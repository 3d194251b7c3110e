#include "platform/detail/LayerLock.h"

#include "platform/detail/ThreadRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform::detail {
namespace {

// The innermost LayerLock of the calling thread. A plain pointer, so it stays usable while
// thread_local objects are destroyed at thread exit (their exit hooks still take the lock).
thread_local LayerLock* t_innermost = nullptr;

} // namespace

std::mutex& layerMutex()
{
    // Leaked on purpose: detached threads may still end (and run their exit hooks) while the
    // process runs its static destructors.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

LayerLock::LayerLock(std::mutex& mutex) : m_outer(t_innermost)
{
    t_innermost = this;
    m_lock = std::unique_lock<std::mutex>(mutex);
}

LayerLock::~LayerLock()
{
    if (m_lock.owns_lock())
        unlock();
    t_innermost = m_outer;
}

void LayerLock::lock() { m_lock.lock(); }

void LayerLock::unlock()
{
    m_lock.unlock();
    deliverWakes();
}

void LayerLock::wait(WakeToken& wake)
{
    unlock();
    wake.wait();
    lock();
}

void LayerLock::waitUntil(WakeToken& wake, std::chrono::steady_clock::time_point until)
{
    unlock();
    wake.waitUntil(until);
    lock();
}

void LayerLock::queueWake(ThreadRecord& thread)
{
    for (size_t i = 0; i < m_fewCount; ++i)
        if (m_few[i].get() == &thread)
            return;
    for (const auto& queued : m_more)
        if (queued.get() == &thread)
            return;
    if (m_fewCount < m_few.size())
        m_few[m_fewCount++] = thread.shared_from_this();
    else
        m_more.push_back(thread.shared_from_this());
}

void LayerLock::deliverWakes()
{
    // The records stay referenced until notified: the woken thread may end and drop its own
    // reference before we get here.
    for (size_t i = 0; i < m_fewCount; ++i) {
        m_few[i]->wake.post();
        m_few[i].reset();
    }
    m_fewCount = 0;
    for (auto& queued : m_more)
        queued->wake.post();
    m_more.clear();
}

void wakeAfterUnlock(ThreadRecord& thread)
{
    if (t_innermost == nullptr || !t_innermost->owns_lock()) {
        // A layer bug, not a caller's: state was changed without the lock.
        std::fprintf(stderr, "platform: a wake-up was queued without the layer lock\n");
        std::abort();
    }
    t_innermost->queueWake(thread);
}

} // namespace platform::detail
