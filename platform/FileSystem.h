// File-system calls with Windows names and results: each returns its documented success value
// or a failure value and sets GetLastError to a Windows error code (2 file not found, 3 path not
// found, 5 access denied, 80/183 exists, ...). Paths use '/' as the separator.
//
// Thread safety: all functions may be called from any thread at the same time.
#pragma once

#include "platform/WinTypes.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// Creates a new, empty file "folder/PPPXXXX.tmp" (PPP: up to the first three characters of
// prefix; XXXX: four upper-case hex digits) with an exclusive create, so it never reuses an
// existing file; on a name clash it tries further numbers. Writes the path (at most MAX_PATH
// bytes with its terminating zero) to out and returns the number used.
// When unique is not 0 only the name for that number is formed: no file is created or checked.
// Returns 0 on failure: GetLastError is 3 for a missing folder, 5 when the folder is not
// writable, 80 when all numbers are taken, 206 when the path would be longer than MAX_PATH - 1.
PLATFORM_API UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR out);

// Removes a file (not a folder: 5).
PLATFORM_API BOOL DeleteFileA(LPCSTR path);

// Moves or renames a file or folder. Never replaces: an existing target fails with 183.
// A file moved to another file system is copied and then removed.
PLATFORM_API BOOL MoveFileA(LPCSTR from, LPCSTR to);

// Creates one folder (not its parents: 3); an existing one fails with 183.
// The security argument is ignored.
PLATFORM_API BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes);

// Removes an empty folder (145 when not empty).
PLATFORM_API BOOL RemoveDirectoryA(LPCSTR path);

// FILE_ATTRIBUTE_DIRECTORY for folders, plus FILE_ATTRIBUTE_READONLY when the owner may not
// write; FILE_ATTRIBUTE_NORMAL (alone) for any other writable file; INVALID_FILE_ATTRIBUTES with
// GetLastError 2 or 3 when nothing is there.
PLATFORM_API DWORD GetFileAttributesA(LPCSTR path);

// The Windows code for an errno value met while working on path: like WindowsErrorFromErrno,
// except that a missing path is told apart as 3 (its folder is missing) or 2 (only the last
// part is missing), as Windows reports them.
PLATFORM_API DWORD WindowsErrorForPath(int err, LPCSTR path);
