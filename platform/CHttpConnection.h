// CHttpConnection: one HTTP server (name and port) reached with the settings of the session that
// made it (CInternetSession::GetHttpConnection); it opens the requests to that server.
//
// No network traffic happens here: every request makes its own connection when it is sent.
//
// Thread safety: used by one thread at a time, like its session.
#pragma once

#include <memory>
#include <string>

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"

class CHttpFile;
namespace platform::detail {
struct InternetSettings;
}

class PLATFORM_API CHttpConnection {
public:
    CHttpConnection(const platform::detail::InternetSettings& settings, const std::string& server, INTERNET_PORT port);
    virtual ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // A new request object, owned by the caller: `verb` ("GET", "POST", ...) on `object` (path
    // and query; "/" when null or empty). `version` "HTTP/1.0" asks for HTTP/1.0, anything else
    // for HTTP/1.1. Flags: INTERNET_FLAG_SECURE makes it an HTTPS request (port 443 unless the
    // connection names one), INTERNET_FLAG_NO_AUTO_REDIRECT keeps redirections from being
    // followed (otherwise up to 10, HTTP and HTTPS only); other flags are accepted. Accept types
    // are not sent. Throws CInternetException ERROR_INTERNET_INCORRECT_HANDLE_STATE after Close
    // and ERROR_INTERNET_INVALID_OPERATION for an empty verb.
    CHttpFile* OpenRequest(LPCSTR verb, LPCSTR object, LPCSTR referer = nullptr, DWORD context = 1,
                           LPCSTR* acceptTypes = nullptr, LPCSTR version = nullptr,
                           DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);

    CString GetServerName() const;
    INTERNET_PORT GetPort() const { return m_port; }

    // Opens no more requests; open ones go on. Idempotent.
    virtual void Close();

private:
    std::unique_ptr<platform::detail::InternetSettings> m_settings;
    std::string m_server;
    INTERNET_PORT m_port;
    bool m_closed = false;
};
