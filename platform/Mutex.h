// Mutexes: owned by a thread, recursive (the owner may acquire it again and must release it as
// often), acquired through the waits of Wait.h.
//
// When the owner thread ends without releasing it, the mutex is abandoned: the next wait that gets
// it returns WAIT_ABANDONED_0 + index and owns it, telling the new owner that what the mutex guards
// may be inconsistent. A mutex released while a cancelled thread unwinds (Threads.h) is released
// normally, not abandoned. All functions may be called from any thread.
#pragma once

#include "platform/WinTypes.h"

// Creates a mutex, owned by the calling thread when `initialOwner`. `sa` is ignored. A non-empty
// `name` fails with ERROR_INVALID_NAME (named mutexes do not exist in this layer).
PLATFORM_API HANDLE CreateMutexA(void* sa, BOOL initialOwner, LPCSTR name);
// Releases one level of ownership. FALSE with ERROR_NOT_OWNER when the calling thread does not own
// the mutex, ERROR_INVALID_HANDLE for a bad handle.
PLATFORM_API BOOL ReleaseMutex(HANDLE mutex);
