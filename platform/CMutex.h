// A mutex object (Mutex.h) owned by a C++ object: recursive, owned by the thread that locks it.
//
// Lock acquires it (TRUE also for an abandoned mutex, which the caller then owns); Unlock
// releases one level and fails (FALSE, ERROR_NOT_OWNER) on a thread that does not own it.
// Any thread may call any member.
#pragma once

#include "platform/CSyncObject.h"

class PLATFORM_API CMutex : public CSyncObject {
public:
    // Creates the mutex, owned by the calling thread when `initiallyOwn`. A non-empty `name`
    // throws std::invalid_argument (named mutexes do not exist in this layer).
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCSTR name = nullptr, void* sa = nullptr);
    ~CMutex() override;

    BOOL Unlock() override;
};
