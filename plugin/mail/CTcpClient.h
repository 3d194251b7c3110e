// A CSocketStream that makes its own connection: resolves a host and a port given as texts and
// connects to them over IPv4.
//
// Connect results: the socket handle (a positive value) when connected, -1 when no socket could
// be made, the negated Windows Sockets error code when the connection failed (an unknown host or
// service fails this way too: it gives the address 255.255.255.255 or the port 65535). A later
// Connect on the same object first closes the socket it holds, so one object serves many
// sessions one after another.
//
// Failures that say why: the mail clients built on this record why their last operation failed
// as one sentence for the user, "<what failed>: <cause>" (LastError). The cause is the server's
// reply line as it came (control bytes shown as "?"), or the system's reason followed by a full
// stop: "Cannot connect to 127.0.0.1:2525: connection refused.", "Cannot log in to
// 127.0.0.1:110: no answer within 60 s.".
//
// Thread safety: as CSocketStream; the static resolvers may be called from any thread.
#pragma once

#include "plugin/mail/CSocketStream.h"

class CTcpClient : public CSocketStream {
public:
    CTcpClient(DWORD flags, char terminator);

    int Connect(const char* host, const char* port);

    // Why the client's last operation failed; empty when it succeeded. Each operation of a client
    // that records failures empties it when it starts.
    const CString& LastError() const { return m_lastError; }
    // The local end of the connection as an address literal, "[127.0.0.1]"; empty when not
    // connected.
    CString LocalAddressLiteral() const;

    // An IPv4 address in network byte order; all ones when `host` is null, empty or unknown. A
    // dotted address counts only when the resolver knows a name for it.
    static ULONG ResolveHost(const char* host);
    // A port in network byte order from a decimal number or a service name; -1 when `port` is
    // null, empty or an unknown service.
    static int ResolvePort(const char* port);
    // The system's reason for a Windows Sockets error code, in lower case without a full stop:
    // "connection refused".
    static CString SocketErrorText(int code);

protected:
    // "HOST:PORT" as given to the last Connect.
    const CString& Peer() const { return m_peer; }
    void ClearFailure() { m_lastError.Empty(); }
    // LastError becomes "`what`: `cause`".
    void SetFailure(const CString& what, const CString& cause);
    // The cause of a failed Connect with result `result`.
    CString ConnectCause(int result) const;
    // The cause of a failed read or send: 0 (the server closed the connection) or a negated code.
    CString StreamCause(int result) const;
    // A server's reply line as a cause: without its line end, control bytes as "?".
    static CString ReplyCause(const CString& reply);

private:
    CString m_peer;
    CString m_lastError;
    bool m_hostUnknown = false;
};
