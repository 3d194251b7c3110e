// Types, flags and error numbers of the layer's HTTP client classes (CInternetSession,
// CHttpConnection, CHttpFile, AfxParseURL, CInternetException).
//
// The flag, option and error numbers are the documented ones of the Windows internet functions,
// so that values stored or compared by callers keep their meaning. Only what the classes use or
// honour is listed here.
#pragma once

#include "platform/WinTypes.h"

typedef WORD INTERNET_PORT;

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_GOPHER_PORT 70
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

// Access types of a session.
#define INTERNET_OPEN_TYPE_PRECONFIG 0u   // the system's configuration (on Linux: the proxy variables)
#define INTERNET_OPEN_TYPE_DIRECT 1u      // never through a proxy
#define INTERNET_OPEN_TYPE_PROXY 3u       // through the named proxy
#define PRE_CONFIG_INTERNET_ACCESS INTERNET_OPEN_TYPE_PRECONFIG

// Request flags (CHttpConnection::OpenRequest). SECURE and NO_AUTO_REDIRECT change what is done;
// the others are accepted: there is no cache, and every request has its own connection.
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u

// Session options (CInternetSession::SetOption / QueryOption), in milliseconds.
#define INTERNET_OPTION_CONNECT_TIMEOUT 2u
#define INTERNET_OPTION_SEND_TIMEOUT 5u
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6u

#define HTTP_STATUS_OK 200u
#define HTTP_STATUS_DENIED 401u
#define HTTP_STATUS_PROXY_AUTH_REQ 407u

// Service types returned by AfxParseURL (the layer's own numbering).
#define AFX_INET_SERVICE_FTP 1u
#define AFX_INET_SERVICE_GOPHER 2u
#define AFX_INET_SERVICE_HTTP 3u
#define AFX_INET_SERVICE_HTTPS 4u

// Error numbers carried by CInternetException (besides ERROR_NOT_ENOUGH_MEMORY).
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_BAD_OPTION_LENGTH 12010L
#define ERROR_INTERNET_INVALID_OPERATION 12016L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_REDIRECT_FAILED 12156L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L
