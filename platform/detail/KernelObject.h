// Internal to the layer: the waitable object behind a HANDLE, and the table of open handles.
//
// A HANDLE is a KernelObject*. Objects are reference counted: the handle holds one reference,
// every wait in progress holds one, a running thread holds one on its own thread object and an
// owned mutex holds one for its owner. So an object outlives CloseHandle while a wait still uses
// it. Handles given by callers are checked against the table of open handles, so a closed or
// made-up handle fails with ERROR_INVALID_HANDLE instead of touching freed memory.
//
// Everything here is called with the layer lock held (LayerLock.h).
#pragma once

#include "platform/WinTypes.h"

#include <vector>

namespace platform::detail {
struct ThreadRecord;
}

struct KernelObject {
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

    // TRUE when a wait by `thread` would be satisfied now.
    virtual bool signalledFor(const platform::detail::ThreadRecord& thread) const = 0;
    // Consumes what a satisfied wait takes (an auto-reset event's signal, a mutex's ownership).
    // Returns true when `thread` acquired a mutex that its previous owner abandoned.
    virtual bool acquire(platform::detail::ThreadRecord& thread) = 0;
    // Called when the thread that owns this object ends; only mutexes care.
    virtual void ownerEnded() {}
    // Called by CloseHandle WITHOUT the layer lock, before the handle is removed: an object that
    // must stop a helper thread (which may itself take the layer lock) does so here. May run more
    // than once when several threads close the same handle at once.
    virtual void closing() {}

    // Wakes every thread that waits on this object, so that it checks the object again (once the
    // caller releases the layer lock).
    void wakeWaiters();

    int refs = 1;                                              // the handle's reference
    bool open = true;                                          // CloseHandle not called yet
    std::vector<platform::detail::ThreadRecord*> waiters;      // threads blocked on this object
};

namespace platform::detail {

// Enters a newly created object (one reference, for the handle) into the table.
HANDLE registerHandle(KernelObject* object);
// The object of an open handle, or nullptr (ERROR_INVALID_HANDLE set) when the handle is null,
// INVALID_HANDLE_VALUE, closed or unknown.
KernelObject* lookupHandle(HANDLE handle);
// As lookupHandle, also checking the object's type.
template <class T> T* lookupHandleAs(HANDLE handle)
{
    KernelObject* object = lookupHandle(handle);
    T* typed = dynamic_cast<T*>(object);
    if (object != nullptr && typed == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return typed;
}
// Removes an open handle from the table and drops its reference; FALSE for an invalid handle.
BOOL closeHandle(HANDLE handle);

void addRef(KernelObject* object);
// Drops one reference and frees the object when it was the last.
void release(KernelObject* object);

} // namespace platform::detail
