// The registry calls, with Windows results: ERROR_SUCCESS (0) or a Windows error code.
//
// Roots: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, each kept in one text file (see
// detail/RegistryStore.h for where, and detail/RegistryFile.h for the format). Every change is
// written at once, atomically and under a lock shared with other processes; every call sees
// changes that other processes made since. Key paths are names joined by '\' (an empty name, as in "a\\b"
// or a leading '\', is refused with 161); names of keys and values ignore ASCII case and keep
// the case they were created with. Values keep their exact type and bytes: a REG_SZ written
// without a terminating zero is read back without one.
//
// Results beyond the obvious ones: 2 for a missing key or value; 234 (ERROR_MORE_DATA) with the
// needed size when a buffer is too small; 259 at the end of an enumeration; 6 for a handle that
// is not open; 1018 for a handle whose key was deleted since it was opened; 5 when deleting a
// key that has subkeys, when deleting a root, or when the handle lacks the access needed (set
// and delete of values need KEY_SET_VALUE, creating a key KEY_CREATE_SUB_KEY, queries
// KEY_QUERY_VALUE, enumerating keys KEY_ENUMERATE_SUB_KEYS); 32 when another process held the
// registry's lock for 10 s; file-system codes when the file cannot be read or written (nothing
// is changed then).
//
// A damaged or cut registry file does not make calls fail: what reads cleanly is used, and the
// original is kept beside the file before it is first written over, with one warning line on
// standard error that says where.
//
// Thread safety: all calls may be made from any thread; they are serialised internally.
// Handles may be shared between threads; a handle must not be used after RegCloseKey.
#pragma once

#include "platform/WinTypes.h"

typedef DWORD REGSAM;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0x0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#ifndef ERROR_NOACCESS
#define ERROR_NOACCESS 998L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// Opens an existing key (sub null or "" opens key itself again). *result is null on failure.
PLATFORM_API LONG RegOpenKeyExA(HKEY key, LPCSTR sub, DWORD options, REGSAM access, PHKEY result);

// Opens a key, creating it and any missing parent first. disposition (optional) tells which.
// Class, options and security are accepted and ignored.
PLATFORM_API LONG RegCreateKeyExA(HKEY key, LPCSTR sub, DWORD reserved, LPSTR keyClass, DWORD options,
                                  REGSAM access, void* security, PHKEY result, LPDWORD disposition);

// name null or "" is the key's default value. With data null only *type and *size are given.
// With data set, *size is the buffer's size in and the value's size out; too small: 234 and
// the needed size, data untouched. reserved must be null.
PLATFORM_API LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size);

// Stores exactly size bytes of data (data may be null only when size is 0; 998 otherwise).
// Writing a value that holds those bytes and type already changes nothing on disk.
PLATFORM_API LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

PLATFORM_API LONG RegDeleteValueA(HKEY key, LPCSTR name);

// Deletes a key without subkeys ("" deletes the handle's own key).
PLATFORM_API LONG RegDeleteKeyA(HKEY key, LPCSTR sub);

// Roots need no closing; closing them succeeds.
PLATFORM_API LONG RegCloseKey(HKEY key);

// The index-th subkey's name, in case-insensitive order. *nameLen: buffer size in, name length
// (without the zero) out; too small: 234 (nameLen unchanged). Keys have no class and no time
// stamp: keyClass becomes "" and *lastWriteTime (8 bytes) zero when given.
PLATFORM_API LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD reserved,
                                LPSTR keyClass, LPDWORD classLen, void* lastWriteTime);

// The index-th value, in the order values were first set; buffers as in RegEnumKeyExA (name)
// and RegQueryValueExA (data).
PLATFORM_API LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD reserved,
                                LPDWORD type, LPBYTE data, LPDWORD dataLen);
