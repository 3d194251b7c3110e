/*
 * Implements a recursive mutex as a kernel object that belongs to one thread at a time. The wait
 * engine asks signalledFor whether a thread may take it, then calls acquire. The owning thread's
 * ownedMutexes list holds the mutex, so ownerEnded can mark it abandoned when that thread ends.
 * Ownership changes happen with the layer lock held: CreateMutexA and ReleaseMutex take it before
 * they call acquire or releaseBy.
 */
#include "platform/Mutex.h"

#include "platform/detail/KernelObject.h"
#include "platform/detail/LayerLock.h"
#include "platform/detail/ThreadRecord.h"

#include <algorithm>

using namespace platform::detail;

namespace {

class MutexObject final : public KernelObject {
public:
    // Free, or already held by the asking thread, so an owner's repeated waits succeed at once.
    bool signalledFor(const ThreadRecord& thread) const override { return m_owner == nullptr || m_owner == &thread; }

    bool acquire(ThreadRecord& thread) override
    {
        if (m_owner == nullptr) {
            m_owner = &thread;
            // The owner's reference keeps the mutex alive until it is released or abandoned,
            // even when its handle is closed meanwhile.
            addRef(this);
            thread.ownedMutexes.push_back(this);
        }
        // Counts nested acquisitions: acquiring twice gives 2, and only the second releaseBy frees
        // the mutex.
        ++m_count;
        // Only the first acquisition after an abandonment reports it, because the flag is cleared
        // here.
        bool abandoned = m_abandoned;
        m_abandoned = false;
        return abandoned;
    }

    void ownerEnded() override
    {
        m_abandoned = true;
        disown();
    }

    bool releaseBy(ThreadRecord& thread)
    {
        if (m_owner != &thread)
            return false;
        // Example: after three acquisitions, the third release brings the count to 0 and disowns.
        if (--m_count == 0)
            disown();
        return true;
    }

private:
    void disown()
    {
        auto& owned = m_owner->ownedMutexes;
        // acquire pushed this entry when ownership began, so find locates it.
        owned.erase(std::find(owned.begin(), owned.end(), this));
        m_owner = nullptr;
        m_count = 0;
        wakeWaiters();
        platform::detail::release(this); // the owner's reference; may free this object, so it comes last
    }

    ThreadRecord* m_owner = nullptr;
    unsigned long m_count = 0;
    bool m_abandoned = false;
};

} // namespace

HANDLE CreateMutexA(void*, BOOL initialOwner, LPCSTR name)
{
    if (name != nullptr && name[0] != '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    ThreadRecord& self = currentThread();
    auto* mutex = new MutexObject;
    LayerLock lock(layerMutex());
    if (initialOwner)
        mutex->acquire(self);
    return registerHandle(mutex);
}

BOOL ReleaseMutex(HANDLE handle)
{
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    auto* mutex = lookupHandleAs<MutexObject>(handle);
    // Returns FALSE without setting an error code here.
    if (mutex == nullptr)
        return FALSE;
    if (!mutex->releaseBy(self)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

