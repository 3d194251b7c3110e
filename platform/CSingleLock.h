// Scoped lock of one CSyncObject: what it acquired is released by Unlock or, at the latest, by
// its destructor, also when an exception (such as ThreadCancelled) unwinds the scope.
//
// One CSingleLock belongs to one thread (it is a local variable of the code that locks).
#pragma once

#include "platform/CSyncObject.h"

class PLATFORM_API CSingleLock {
public:
    // With `initialLock`, locks at once (without time limit).
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // Waits up to `timeoutMs` for the object (CSyncObject::Lock). TRUE when locked. Locking again
    // while locked changes nothing and returns TRUE. FALSE for a null object.
    BOOL Lock(DWORD timeoutMs = INFINITE);
    // Releases the object when locked; TRUE when it is not locked afterwards.
    BOOL Unlock();
    BOOL IsLocked() const;

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired;
};
