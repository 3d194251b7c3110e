// CInternetSession: the settings every HTTP exchange of its user shares — who the client says it
// is, whether and through which proxy it goes, and its time-outs — and the maker of
// CHttpConnection objects.
//
// Access types: INTERNET_OPEN_TYPE_PROXY goes through the proxy named "host[:port]" (port 80
// when none is given; an "http://" in front is allowed); INTERNET_OPEN_TYPE_PRECONFIG follows the
// system's configuration, which on Linux is the proxy variables of the environment (http_proxy,
// https_proxy, all_proxy, no_proxy, read when a request is sent); INTERNET_OPEN_TYPE_DIRECT never
// uses a proxy. A proxy bypass list and session flags are accepted and have no effect. An invalid
// proxy name is reported by the first request sent through the session.
//
// Time-outs (SetOption, in milliseconds): INTERNET_OPTION_CONNECT_TIMEOUT bounds reaching the
// server or proxy (default 30000); INTERNET_OPTION_RECEIVE_TIMEOUT and
// INTERNET_OPTION_SEND_TIMEOUT (one value) bound the silence of a connected exchange (default
// 60000). They apply to connections made afterwards.
//
// Connections and requests copy what they need, so they stay usable, and safe to delete, in
// any order relative to their session; a closed session makes no more connections.
//
// Thread safety: one session, and what it made, is used by one thread at a time. Sessions of
// different threads are independent.
#pragma once

#include <memory>

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"

class CHttpConnection;
namespace platform::detail {
struct InternetSettings;
}

class PLATFORM_API CInternetSession {
public:
    // A null or empty agent gives the program's own name.
    explicit CInternetSession(LPCSTR agent = nullptr, DWORD context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCSTR proxyName = nullptr,
                              LPCSTR proxyBypass = nullptr, DWORD flags = 0);
    virtual ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // A new connection object, owned by the caller, for `server` and `port`
    // (INTERNET_INVALID_PORT_NUMBER: 80, or 443 for requests opened with INTERNET_FLAG_SECURE).
    // Nothing is sent yet. Throws CInternetException: ERROR_INTERNET_INVALID_URL for an empty
    // server or one with blanks or control bytes, ERROR_INTERNET_INCORRECT_HANDLE_STATE after
    // Close.
    CHttpConnection* GetHttpConnection(LPCSTR server, INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER);

    // FALSE with ERROR_INTERNET_INVALID_OPERATION (GetLastError) for an option not listed above.
    BOOL SetOption(DWORD option, DWORD value);
    BOOL QueryOption(DWORD option, DWORD& value) const;

    DWORD GetContext() const;
    DWORD GetAccessType() const;
    CString GetProxyName() const;

    // Makes no more connections; existing ones go on. Idempotent.
    virtual void Close();

private:
    std::unique_ptr<platform::detail::InternetSettings> m_settings;
    bool m_closed = false;
};
