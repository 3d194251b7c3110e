// Loading shared libraries, with the Windows calls' names and results.
//
// An HMODULE is the address at which a library (or the program) is mapped, as on Windows, so
// any address inside a module leads to the same handle.
//
// LoadLibraryA(name) tries, in order:
//   1. name as given (a name with '/' is a path, made absolute first; a plain name is looked
//      up the usual dlopen way: LD_LIBRARY_PATH, the layer's own run path, system folders);
//   2. when name ends in ".dll" (any case): "X.dll" becomes "libx.so" (lower case), looked up
//      in name's own folder when it has one, else beside the module that called LoadLibraryA,
//      then the usual dlopen way.
// Symbols are bound at once (RTLD_NOW), so a library with missing symbols fails to load
// instead of failing later. Failure: null and GetLastError 126 (ERROR_MOD_NOT_FOUND).
// Each successful LoadLibraryA needs one FreeLibrary.
//
// Thread safety: all calls may be made from any thread.
#pragma once

#include "platform/WinTypes.h"

typedef void (*FARPROC)();

PLATFORM_API HMODULE LoadLibraryA(LPCSTR name);

// The exported function or variable of that name; null with 127 (ERROR_PROC_NOT_FOUND) when
// absent, 6 for a handle that names no loaded module. Works on any module handle, also one
// from GetModuleHandleFromAddress.
PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Drops one reference taken by LoadLibraryA; the library is unloaded with the last one.
// A handle that LoadLibraryA did not give (or whose references are all dropped) fails with
// 6 (ERROR_INVALID_HANDLE) and changes nothing, so a borrowed module is never unloaded.
PLATFORM_API BOOL FreeLibrary(HMODULE module);

// The module's full file name (null: the program, from /proc/self/exe). Returns the length
// without the terminating zero. When the buffer is too small the name is cut to size - 1
// bytes, still zero-terminated, and size is returned with 122 (ERROR_INSUFFICIENT_BUFFER);
// size 0 returns 0 with 122. 126 for a handle that names no loaded module.
PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// The module that contains address (code or data), or null with 126. The handle is borrowed:
// it needs no FreeLibrary and is valid while the module stays loaded. With the address of one
// of its own functions, code in a library finds its own file ("the module's folder").
PLATFORM_API HMODULE GetModuleHandleFromAddress(const void* address);
