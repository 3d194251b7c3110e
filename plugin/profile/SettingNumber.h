// Numbers in the host's settings map: written as unsigned decimal, read back like the C library's
// decimal conversion (leading blanks, an optional sign, digits; anything else ends the number; no
// digits give 0). The caller keeps the low bits it needs.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

DWORD ParseSettingNumber(const CString& text);
CString FormatSettingNumber(DWORD value);
// A key of a numbered list in the settings map: `pattern` ("N.%d", "SF.%d", ...) with `index`.
CString NumberedSettingKey(const char* pattern, int index);
