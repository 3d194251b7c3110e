// The web transport's way out: the internet session, through the user's HTTP proxy when the
// connection settings switch it on, and the extra header lines sent with every web request then,
// Basic proxy credentials included.
//
// Settings used (ConnectionSettings): Param bit ParamUseProxy (4) "use the proxy" named by P1
// (host) and P2 (port); Param bit ParamProxyAuth (8) "send credentials" P3 (user) and P4
// (password). These registry values are all a host needs to write to route the web transport.
//
// Thread-safe: no state besides the time-outs, which are atomic.
#pragma once

#include <atomic>

#include "platform/CInternetSession.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"
#include "plugin/ConnectionSettings.h"

class WebProxy {
public:
    // A new session owned by the caller, null when it cannot be allocated: with ParamUseProxy
    // through the proxy "P1:P2", otherwise by the system's configuration; context 1, the
    // program's name as agent. Its time-outs are ConnectTimeoutMs and ReceiveTimeoutMs.
    static CInternetSession* CreateInternetSession(const ConnectionSettings& settings);

    // The lines "Proxy-Connection: Keep-Alive", "User-Agent: SK", "Pragma: no-cache",
    // "Host: HOST:PORT", "Accept: */*", "Accept-Charset: *,cp-1251,koi8-r" and, with
    // ParamProxyAuth, "Proxy-authorization: Basic " and the Base64 form of "P3:P4" (also when
    // both are empty), joined by CR LF, with none after the last.
    static CString ProxyRequestHeaders(const ConnectionSettings& settings, const CString& host, WORD port);

    // Time-outs of every session made here, in milliseconds; tests shorten them.
    static std::atomic<DWORD> ConnectTimeoutMs;
    static std::atomic<DWORD> ReceiveTimeoutMs;
};
