// Waiting for events, mutexes and threads, with the rules of the Windows waits:
// - wait-any returns WAIT_OBJECT_0 + the LOWEST signalled index and consumes only that object
//   (an auto-reset event is reset, a mutex acquired); WAIT_ABANDONED_0 + index when that object is
//   a mutex whose owner thread ended without releasing it (the caller now owns it);
// - wait-all consumes nothing until every object is signalled at the same time, then consumes all
//   of them at once; it returns WAIT_OBJECT_0, or WAIT_ABANDONED_0 + the lowest abandoned index;
// - `timeoutMs` 0 polls, INFINITE never times out; otherwise WAIT_TIMEOUT after about that many
//   milliseconds of the monotonic clock;
// - WAIT_FAILED with ERROR_INVALID_PARAMETER for a count of 0 or above MAXIMUM_WAIT_OBJECTS, a null
//   array or handle, or the same object twice in a wait-all; ERROR_INVALID_HANDLE for a closed or
//   unknown handle.
// A thread handle is signalled once the thread has ended.
//
// While waiting, a thread that owns windows handles the messages SENT to them (WindowMessages.h).
// A thread cancelled by TerminateThread gets ThreadCancelled thrown from its wait (Threads.h).
// Any number of threads may wait on the same objects, listed in any order, without deadlock: all
// object states live under one lock of the layer that is never held while a thread blocks.
#pragma once

#include "platform/WinTypes.h"

PLATFORM_API DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
PLATFORM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);
