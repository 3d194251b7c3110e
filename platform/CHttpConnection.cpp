/*
 * Keeps a copy of the session's settings with the server and port, and turns each OpenRequest into
 * a CHttpFile that owns an HttpTransfer built from those settings and a filled Target. Close only
 * sets a flag that OpenRequest checks.
 */
#include "platform/CHttpConnection.h"

#include "platform/CHttpFile.h"
#include "platform/CInternetException.h"
#include "platform/detail/HttpTransfer.h"
#include "platform/detail/InternetSettings.h"

using platform::detail::HttpTransfer;
using platform::detail::InternetSettings;

// The settings are copied, so later changes to the session's settings do not reach this
// connection.
CHttpConnection::CHttpConnection(const InternetSettings& settings, const std::string& server, INTERNET_PORT port)
    : m_settings(std::make_unique<InternetSettings>(settings)), m_server(server), m_port(port)
{
}

CHttpConnection::~CHttpConnection() { Close(); }

CHttpFile* CHttpConnection::OpenRequest(LPCSTR verb, LPCSTR object, LPCSTR referer, DWORD context, LPCSTR*,
                                        LPCSTR version, DWORD flags)
{
    if (m_closed)
        throw CInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, context);
    if (verb == nullptr || *verb == '\0')
        throw CInternetException(ERROR_INTERNET_INVALID_OPERATION, context, "The request has no verb.");
    HttpTransfer::Target target;
    target.server = m_server;
    // INTERNET_INVALID_PORT_NUMBER means no port was given, so the scheme's default is used: 443
    // with INTERNET_FLAG_SECURE, 80 otherwise.
    target.port = m_port != INTERNET_INVALID_PORT_NUMBER ? m_port
                  : (flags & INTERNET_FLAG_SECURE) != 0 ? INTERNET_PORT(INTERNET_DEFAULT_HTTPS_PORT)
                                                        : INTERNET_PORT(INTERNET_DEFAULT_HTTP_PORT);
    target.verb = verb;
    target.object = object != nullptr && *object != '\0' ? object : "/";
    // A null referer or version becomes an empty string.
    target.referer = referer != nullptr ? referer : "";
    target.version = version != nullptr ? version : "";
    target.flags = flags;
    target.context = context;
    // The caller owns the returned CHttpFile and must delete it.
    return new CHttpFile(std::make_unique<HttpTransfer>(*m_settings, std::move(target)));
}

CString CHttpConnection::GetServerName() const { return CString(m_server); }

void CHttpConnection::Close() { m_closed = true; }
