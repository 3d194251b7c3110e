// Conversion between the DOS Cyrillic code page (IBM866, the "OEM" code page) and the Windows
// Cyrillic code page (Windows-1251, the "ANSI" code page), as a Russian Windows configuration has
// them. Letters follow the published code pages; a character the target page lacks (box drawing,
// for instance) becomes "?". Bytes below 0x80 are unchanged. Source and target may be the same
// buffer. All functions are thread-safe.
#pragma once

#include "platform/WinTypes.h"

PLATFORM_API BOOL OemToCharBuffA(LPCSTR source, LPSTR target, DWORD length);
PLATFORM_API BOOL CharToOemBuffA(LPCSTR source, LPSTR target, DWORD length);
// NUL-terminated forms.
PLATFORM_API BOOL OemToCharA(LPCSTR source, LPSTR target);
PLATFORM_API BOOL CharToOemA(LPCSTR source, LPSTR target);
