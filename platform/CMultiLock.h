// Scoped lock of several CSyncObjects at once, with the rules of WaitForMultipleObjects (Wait.h):
// wait for any (the lowest signalled index wins and only that object is taken) or for all (taken
// together, nothing taken before). What it acquired is released by Unlock or its destructor, also
// when an exception (such as ThreadCancelled) unwinds the scope.
//
// One CMultiLock belongs to one thread (it is a local variable of the code that locks). The
// objects must outlive it. Any number of CMultiLocks on different threads may list the same
// objects in any order.
#pragma once

#include "platform/CSyncObject.h"

#include <vector>

class PLATFORM_API CMultiLock {
public:
    // `objects` holds `count` objects (1 to MAXIMUM_WAIT_OBJECTS); the array is copied. With
    // `initialLock`, locks all at once (without time limit).
    CMultiLock(CSyncObject* objects[], DWORD count, BOOL initialLock = FALSE);
    ~CMultiLock();
    CMultiLock(const CMultiLock&) = delete;
    CMultiLock& operator=(const CMultiLock&) = delete;

    // Returns what WaitForMultipleObjects returns: WAIT_OBJECT_0 + i / WAIT_ABANDONED_0 + i for
    // wait-any (object i is now locked), WAIT_OBJECT_0 / WAIT_ABANDONED_0 + i for wait-all (all
    // are locked), WAIT_TIMEOUT, WAIT_FAILED (bad count or object). With a non-zero `wakeMask` it
    // waits with MsgWaitForMultipleObjects and also returns WAIT_OBJECT_0 + count when a posted
    // message waits (WindowMessages.h). Objects still locked from an earlier Lock stay locked.
    DWORD Lock(DWORD timeoutMs = INFINITE, BOOL waitForAll = TRUE, DWORD wakeMask = 0);
    // Releases every object this lock holds; TRUE when all were released.
    BOOL Unlock();
    // TRUE when object `index` is held by this lock.
    BOOL IsLocked(DWORD index) const;

private:
    std::vector<CSyncObject*> m_objects;
    std::vector<HANDLE> m_handles;
    std::vector<bool> m_locked;
};
