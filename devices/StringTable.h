// Internal: the device library's own string resources, by id.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

namespace portwell {

inline constexpr UINT kStringSocketsInitFailed = 101;
inline constexpr UINT kStringAccessGranted = 51588;   // "Connection from %s. (Accepted)"
inline constexpr UINT kStringAccessForbidden = 51589; // "Connection from %s. (Forbidden)"
inline constexpr UINT kStringComPortName = 51511;     // "\\.\COM%d"
inline constexpr UINT kStringRing = 51569;
inline constexpr UINT kStringCts = 51572;
inline constexpr UINT kStringDsr = 51573;
inline constexpr UINT kStringRlsd = 51574;
inline constexpr UINT kStringChangeStatus = 51575;

// The text of string `id`; empty for an id the library does not have.
CString LoadLibraryString(UINT id);
// The id of the error text for a Windows Sockets error code; 0 for a code without one.
UINT SocketErrorStringId(int code);
// The id of the text for a serial line error value (exactly one of the known codes); 0 otherwise.
UINT LineErrorStringId(DWORD error);

} // namespace portwell
