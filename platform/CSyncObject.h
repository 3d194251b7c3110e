// Base of the synchronisation classes (CEvent, CMutex): owns one kernel-object handle.
//
// Lock waits for the object like WaitForSingleObject (Wait.h): while waiting, a thread that owns
// windows handles messages sent to them, and a cancelled thread gets ThreadCancelled thrown.
// An object may be used from any number of threads; the object itself must outlive every call.
#pragma once

#include "platform/WinTypes.h"

class PLATFORM_API CSyncObject {
public:
    // `name` must be null or empty: named objects do not exist in this layer.
    explicit CSyncObject(LPCSTR name);
    virtual ~CSyncObject(); // closes m_hObject
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    operator HANDLE() const;

    // Waits up to `timeoutMs` for the object. TRUE when it was acquired, including a mutex
    // abandoned by a thread that ended (the caller owns it then and must Unlock it); FALSE on
    // time-out or failure.
    virtual BOOL Lock(DWORD timeoutMs = INFINITE);
    // Releases what Lock acquired (a mutex); TRUE on success.
    virtual BOOL Unlock() = 0;

    HANDLE m_hObject;
};
