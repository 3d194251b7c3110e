// Events: auto-reset (a satisfied wait resets it, so one waiter passes per SetEvent) and
// manual-reset (stays signalled until ResetEvent, every waiter passes).
// All functions may be called from any thread. Wait for an event with Wait.h.
#pragma once

#include "platform/WinTypes.h"

// Creates an event. `sa` is ignored. Named events do not exist in this layer: a non-empty `name`
// fails with ERROR_INVALID_NAME (NULL returned); NULL or "" create an unnamed event.
PLATFORM_API HANDLE CreateEventA(void* sa, BOOL manualReset, BOOL initialState, LPCSTR name);
// Signals the event, waking its waiters. FALSE with ERROR_INVALID_HANDLE for a bad handle.
PLATFORM_API BOOL SetEvent(HANDLE event);
// Clears the event. FALSE with ERROR_INVALID_HANDLE for a bad handle.
PLATFORM_API BOOL ResetEvent(HANDLE event);
