/*
 * Closes a handle in two locked steps: it finds and pins the object, runs its closing() hook
 * without the lock, then removes the handle and drops the pin.
 */
#include "platform/Handle.h"

#include "platform/detail/KernelObject.h"
#include "platform/detail/LayerLock.h"

BOOL CloseHandle(HANDLE handle)
{
    using namespace platform::detail;
    KernelObject* object = nullptr;
    {
        LayerLock lock(layerMutex());
        object = lookupHandle(handle);
        if (object == nullptr)
            return FALSE;
        addRef(object); // keeps it while closing() runs unlocked
    }
    object->closing();
    LayerLock lock(layerMutex());
    BOOL closed = closeHandle(handle);
    release(object);
    return closed;
}
