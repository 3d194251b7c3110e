/*
 * Owns the three HTTP objects of one exchange and frees them in the reverse of the order they were
 * made. Open makes the session, the connection and the request in turn and stops at the first
 * null; whatever was made stays for Close. Send puts the proxy header lines in front when needed
 * and hands the request its body. Abandon clears the pointers, so the Close in the destructor then
 * touches nothing.
 */
#include "plugin/web/WebExchange.h"

#include "platform/CHttpConnection.h"
#include "platform/CHttpFile.h"
#include "platform/CInternetSession.h"
#include "plugin/connectivity/WebProxy.h"

WebExchange::~WebExchange()
{
    Close();
}

WebExchange::Opened WebExchange::Open(const ConnectionSettings& settings, const CString& server, INTERNET_PORT port,
                                      const char* verb, const CString& object, DWORD flags)
{
    // Frees the objects of an earlier exchange before they are replaced, so reusing the object
    // leaks nothing.
    Close();
    m_session = WebProxy::CreateInternetSession(settings);
    if (m_session == nullptr)
        return Opened::NoSession;
    m_connection = m_session->GetHttpConnection(server, port);
    if (m_connection == nullptr)
        return Opened::NoConnection;
    m_request = m_connection->OpenRequest(verb, object, nullptr, 1, nullptr, nullptr, flags);
    return m_request == nullptr ? Opened::NoRequest : Opened::Request;
}

BOOL WebExchange::Send(const ConnectionSettings& settings, const CString& server, INTERNET_PORT port,
                       const CString& headers, const CString* data)
{
    CString all = headers;
    // Example: with empty headers the proxy lines are sent alone; otherwise a CR LF joins the two
    // parts.
    if ((settings.Param & ParamUseProxy) != 0) {
        const CString proxy = WebProxy::ProxyRequestHeaders(settings, server, port);
        all = headers.IsEmpty() ? proxy : proxy + "\r\n" + headers;
    }
    // With neither headers nor body, the request is sent without arguments.
    if (all.IsEmpty() && data == nullptr)
        return m_request->SendRequest();
    // The body goes as the request's optional data, with its length.
    return m_request->SendRequest(all, static_cast<DWORD>(all.GetLength()),
                                  data == nullptr ? nullptr : const_cast<char*>(data->GetString()),
                                  data == nullptr ? 0 : static_cast<DWORD>(data->GetLength()));
}

void WebExchange::Close()
{
    if (m_request != nullptr)
        m_request->Close();
    // Deleting a null pointer does nothing, so each step also suits a partly opened exchange.
    delete m_request;
    m_request = nullptr;
    if (m_connection != nullptr)
        m_connection->Close();
    delete m_connection;
    m_connection = nullptr;
    if (m_session != nullptr)
        m_session->Close();
    delete m_session;
    m_session = nullptr;
}

void WebExchange::Abandon()
{
    // Nothing is closed or deleted here, so the objects stay allocated.
    m_request = nullptr;
    m_connection = nullptr;
    m_session = nullptr;
}
