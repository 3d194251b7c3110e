/*
 * Keeps the settings shared by its connections in one heap InternetSettings object, filled by the
 * constructor and SetOption. GetHttpConnection checks a server name and passes those settings to
 * each new CHttpConnection. Close only stops further connections.
 */
#include "platform/CInternetSession.h"

#include <cerrno>

#include "platform/CHttpConnection.h"
#include "platform/CInternetException.h"
#include "platform/detail/InternetSettings.h"

using platform::detail::InternetSettings;

CInternetSession::CInternetSession(LPCSTR agent, DWORD context, DWORD accessType, LPCSTR proxyName, LPCSTR,
                                   DWORD)
    : m_settings(std::make_unique<InternetSettings>())
{
    // program_invocation_short_name is the glibc variable that holds the program's base name.
    m_settings->agent = agent != nullptr && *agent != '\0' ? agent : program_invocation_short_name;
    m_settings->context = context;
    m_settings->accessType = accessType;
    // The proxy name is taken only for INTERNET_OPEN_TYPE_PROXY; the unnamed bypass-list and flags
    // parameters are ignored.
    if (accessType == INTERNET_OPEN_TYPE_PROXY && proxyName != nullptr)
        m_settings->proxyName = proxyName;
}

CInternetSession::~CInternetSession() { Close(); }

CHttpConnection* CInternetSession::GetHttpConnection(LPCSTR server, INTERNET_PORT port)
{
    if (m_closed)
        throw CInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, m_settings->context);
    const std::string name = server != nullptr ? server : "";
    bool valid = !name.empty();
    for (unsigned char c : name)
        valid = valid && c > 0x20 && c != 0x7F && c != '/' && c != '?' && c != '#' && c != '@';
    if (!valid)
        throw CInternetException(ERROR_INTERNET_INVALID_URL, m_settings->context, "The server name is not valid.");
    return new CHttpConnection(*m_settings, name, port);
}

BOOL CInternetSession::SetOption(DWORD option, DWORD value)
{
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: m_settings->connectTimeoutMs = value; return TRUE;
    // The send and receive time-outs share receiveTimeoutMs, so setting one changes what the other
    // reports; values are stored without any range check.
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT: m_settings->receiveTimeoutMs = value; return TRUE;
    default: SetLastError(ERROR_INTERNET_INVALID_OPERATION); return FALSE;
    }
}

BOOL CInternetSession::QueryOption(DWORD option, DWORD& value) const
{
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: value = m_settings->connectTimeoutMs; return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT: value = m_settings->receiveTimeoutMs; return TRUE;
    default: SetLastError(ERROR_INTERNET_INVALID_OPERATION); return FALSE;
    }
}

DWORD CInternetSession::GetContext() const { return m_settings->context; }
DWORD CInternetSession::GetAccessType() const { return m_settings->accessType; }
CString CInternetSession::GetProxyName() const { return CString(m_settings->proxyName); }

void CInternetSession::Close() { m_closed = true; }
