// Internal: the device library's own string resources, by id.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

namespace portwell {

inline constexpr UINT kStringSocketsInitFailed = 101;
inline constexpr UINT kStringAccessGranted = 51588;   // "Connection from %s. (Accepted)"
inline constexpr UINT kStringAccessForbidden = 51589; // "Connection from %s. (Forbidden)"

// The text of string `id`; empty for an id the library does not have.
CString LoadLibraryString(UINT id);
// The id of the error text for a Windows Sockets error code; 0 for a code without one.
UINT SocketErrorStringId(int code);

} // namespace portwell
