// Closing the handles of the layer's kernel objects (events, mutexes, threads).
#pragma once

#include "platform/WinTypes.h"

// Closes a handle. The object itself lives on while a wait still uses it (that wait ends by its
// time-out or its other objects) and, for a thread, while the thread runs. FALSE with
// ERROR_INVALID_HANDLE for a null, closed or unknown handle. Any thread may call it; using a handle
// after closing it is a caller's error that the layer reports instead of crashing.
PLATFORM_API BOOL CloseHandle(HANDLE handle);
