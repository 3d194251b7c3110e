/*
 * Builds the web transport's internet session, through the proxy named by P1 and P2 when
 * ParamUseProxy is set, and the header lines sent with its requests; the two methods share only
 * the settings they are given and the atomic time-outs.
 */
#include "plugin/connectivity/WebProxy.h"

#include <new>

#include "plugin/connectivity/Base64Encode.h"

std::atomic<DWORD> WebProxy::ConnectTimeoutMs{30000};
std::atomic<DWORD> WebProxy::ReceiveTimeoutMs{60000};

CInternetSession* WebProxy::CreateInternetSession(const ConnectionSettings& settings)
{
    CInternetSession* session;
    if ((settings.Param & ParamUseProxy) != 0) {
        // Example: P1 "proxy" and P2 "8080" give "proxy:8080".
        const CString proxy = settings.P1 + ":" + settings.P2;
        session = new (std::nothrow) CInternetSession(nullptr, 1, INTERNET_OPEN_TYPE_PROXY, proxy, nullptr, 0);
    } else {
        session = new (std::nothrow) CInternetSession(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    }
    if (session != nullptr) {
        // Set only on a session that was allocated; a null session is returned as it is.
        session->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, ConnectTimeoutMs.load());
        session->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, ReceiveTimeoutMs.load());
    }
    return session;
}

CString WebProxy::ProxyRequestHeaders(const ConnectionSettings& settings, const CString& host, WORD port)
{
    CString text;
    text.Format("Proxy-Connection: Keep-Alive\r\n"
                "User-Agent: SK\r\n"
                "Pragma: no-cache\r\n"
                "Host: %s:%lu\r\n"
                "Accept: */*\r\n"
                "Accept-Charset: *,cp-1251,koi8-r",
                host.GetString(), static_cast<unsigned long>(port));
    if ((settings.Param & ParamProxyAuth) != 0)
        text += "\r\nProxy-authorization: Basic " + Base64Encode(settings.P3 + ":" + settings.P4);
    return text;
}
