// AfxParseURL: splits an address into its service type, server, object and port.
//
// Accepted: "scheme://[user[:password]@]server[:port][object]" with the schemes http, https, ftp
// and gopher (any case), and an address without "scheme://", which is taken as http. The server
// may be an IPv6 literal in brackets (returned without them). The object is everything from the
// first "/", "?" or "#" behind the server, as it stands; it starts with "/" ("/" alone when the
// address names none). A missing or empty port gives the scheme's default (80, 443, 21, 70).
//
// Returns FALSE, and leaves `server`, `object` and `port` unchanged, for an empty address, an
// unknown scheme (serviceType 0), an empty server, a server with blanks or control bytes, and a
// port that is not a number from 1 to 65535. User name and password are not returned.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"

PLATFORM_API BOOL AfxParseURL(LPCSTR url, DWORD& serviceType, CString& server, CString& object, INTERNET_PORT& port);
