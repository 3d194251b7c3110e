/*
 * Implements events as kernel objects registered in the layer's handle table; SetEvent and
 * ResetEvent change them under the layer mutex. A wait sees an event as signalled while its flag
 * is set.
 */
#include "platform/Event.h"

#include "platform/detail/KernelObject.h"
#include "platform/detail/LayerLock.h"

using namespace platform::detail;

namespace {

class EventObject final : public KernelObject {
public:
    EventObject(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}

    bool signalledFor(const ThreadRecord&) const override { return m_signalled; }

    bool acquire(ThreadRecord&) override
    {
        // Only an auto-reset event clears its flag when a wait acquires it, so later waiters block
        // until the next SetEvent.
        if (!m_manualReset)
            m_signalled = false;
        return false;
    }

    void set()
    {
        m_signalled = true;
        wakeWaiters();
    }

    void reset() { m_signalled = false; }

private:
    const bool m_manualReset;
    bool m_signalled;
};

} // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (name != nullptr && name[0] != '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // The object is built before the lock is taken; only registering the handle needs the layer
    // mutex.
    auto* event = new EventObject(manualReset != FALSE, initialState != FALSE);
    LayerLock lock(layerMutex());
    return registerHandle(event);
}

BOOL SetEvent(HANDLE handle)
{
    LayerLock lock(layerMutex());
    auto* event = lookupHandleAs<EventObject>(handle);
    if (event == nullptr)
        return FALSE;
    event->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    LayerLock lock(layerMutex());
    auto* event = lookupHandleAs<EventObject>(handle);
    if (event == nullptr)
        return FALSE;
    event->reset();
    return TRUE;
}
