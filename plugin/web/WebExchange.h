// One HTTP exchange of a web transfer: the internet session (through the user's proxy when the
// connection settings say so), the connection to one server and one request on it. The game
// profile (its check) and the send job (its post) each own one.
//
// Open closes what is left of an earlier exchange first; Close closes and frees the request, then
// the connection, then the session. ClosedAtExit closes the exchange on every path out of a scope,
// also when the thread is cancelled inside it.
//
// Threads: used by one transfer thread at a time; its owner closes it only once that thread can
// no longer use it, and abandons it (leaves it allocated) when the thread never ended.
#pragma once

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"
#include "plugin/ConnectionSettings.h"

class CHttpConnection;
class CHttpFile;
class CInternetSession;

class WebExchange {
public:
    WebExchange() = default;
    WebExchange(const WebExchange&) = delete;
    WebExchange& operator=(const WebExchange&) = delete;
    ~WebExchange();

    // How far Open got.
    enum class Opened { Request, NoSession, NoConnection, NoRequest };
    // Makes the session, the connection to `server`:`port` and the request `verb` `object` with
    // `flags`; nothing is sent yet. Throws CInternetException.
    Opened Open(const ConnectionSettings& settings, const CString& server, INTERNET_PORT port, const char* verb,
                const CString& object, DWORD flags);
    // Sends the request with `headers` (none when empty) and `data` (none when null); through the
    // proxy, the proxy's header lines go first. The request's own result. Throws CInternetException.
    BOOL Send(const ConnectionSettings& settings, const CString& server, INTERNET_PORT port, const CString& headers,
              const CString* data = nullptr);

    CHttpFile* Request() const { return m_request; }
    void Close();
    // Forgets the objects without closing or freeing them: a thread that never ended may still
    // be inside one.
    void Abandon();

    class ClosedAtExit {
    public:
        explicit ClosedAtExit(WebExchange& exchange) : m_exchange(exchange) {}
        ~ClosedAtExit() { m_exchange.Close(); }
        ClosedAtExit(const ClosedAtExit&) = delete;
        ClosedAtExit& operator=(const ClosedAtExit&) = delete;

    private:
        WebExchange& m_exchange;
    };

private:
    CInternetSession* m_session = nullptr;
    CHttpConnection* m_connection = nullptr;
    CHttpFile* m_request = nullptr;
};
