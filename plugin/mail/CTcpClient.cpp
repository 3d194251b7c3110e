/*
 * Adds connecting to the socket stream. Connect closes any previous socket, records the peer text,
 * sets up an IPv4 socket with linger, keep-alive, no-delay and the idle time-out, resolves port
 * and host with the static resolvers, and connects. The other members turn results into the causes
 * that subclasses append after "what failed: " in LastError. ConnectCause relies on m_hostUnknown,
 * set by Connect, to tell a failed lookup from a failed connection.
 */
#include "plugin/mail/CTcpClient.h"

#include <climits>
#include <cstring>
#include <netinet/tcp.h>

namespace {

bool StartsWithDigit(const char* text)
{
    return *text >= '0' && *text <= '9';
}

// atoi without its undefined result for a number out of range.
long LeadingNumber(const char* text)
{
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (*text - '0');
    return value;
}

} // namespace

CTcpClient::CTcpClient(DWORD flags, char terminator) : CSocketStream(flags, terminator) {}

int CTcpClient::ResolvePort(const char* port)
{
    if (port == nullptr || *port == '\0')
        return -1;
    // Leading digits form the port and anything after them is ignored, so "25x" gives 25. The
    // value is cut to 16 bits and put into network order.
    if (StartsWithDigit(port))
        return htons(static_cast<u_short>(LeadingNumber(port)));
    const servent* entry = winsock::getservbyname(port, "tcp");
    return entry != nullptr ? entry->s_port : -1;
}

ULONG CTcpClient::ResolveHost(const char* host)
{
    if (host == nullptr || *host == '\0')
        return INADDR_NONE;
    if (StartsWithDigit(host)) {
        const ULONG address = inet_addr(host);
        // Not a dotted address: there is nothing to ask the resolver about.
        if (address == INADDR_NONE)
            return INADDR_NONE;
        // A dotted address passes only if a reverse lookup finds an entry for it; otherwise it
        // counts as unknown, like a name that does not resolve.
        return winsock::gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET) != nullptr ? address
                                                                                                     : INADDR_NONE;
    }
    const hostent* entry = winsock::gethostbyname(host);
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr)
        return INADDR_NONE;
    ULONG address = 0;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}

int CTcpClient::Connect(const char* host, const char* port)
{
    CloseSocket();
    // The peer text is set before anything can fail, so every failure message from this attempt
    // names it.
    m_peer = CString(host != nullptr ? host : "") + ":" + CString(port != nullptr ? port : "");
    m_hostUnknown = false;
    m_socket = winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket == INVALID_SOCKET) {
        m_broken = true;
        return -1;
    }

    // With linger on for 5 seconds, closesocket waits up to that long for unsent data.
    const linger lingering{1, 5};
    winsock::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lingering), sizeof lingering);
    const int on = 1;
    winsock::setsockopt(m_socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    winsock::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ApplyIdleTimeout();

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = static_cast<u_short>(ResolvePort(port));
    address.sin_addr.s_addr = ResolveHost(host);
    // connect is still attempted with the all-ones address, and ConnectCause then reports an
    // unknown host whatever error connect gave.
    m_hostUnknown = address.sin_addr.s_addr == INADDR_NONE;
    if (winsock::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        m_broken = true;
        return -winsock::WSAGetLastError();
    }

    // Non-blocking mode, taken from bit 0 of the flags, is switched on only after connect, so
    // connecting itself always blocks.
    u_long nonBlocking = m_flags & 1u;
    winsock::ioctlsocket(m_socket, FIONBIO, &nonBlocking);
    m_connected = 1;
    return m_socket <= SOCKET(INT_MAX) ? int(m_socket) : INT_MAX;
}

CString CTcpClient::LocalAddressLiteral() const
{
    if (m_socket == INVALID_SOCKET)
        return CString();
    sockaddr_in local{};
    int length = sizeof local;
    if (winsock::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return CString();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
    CString text;
    text.Format("[%u.%u.%u.%u]", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

CString CTcpClient::SocketErrorText(int code)
{
    switch (code) {
    case WSAECONNREFUSED: return "connection refused";
    case WSAETIMEDOUT: return "timed out";
    case WSAECONNRESET: return "connection reset by the server";
    case WSAECONNABORTED: return "connection aborted";
    case WSAENETUNREACH: return "network unreachable";
    case WSAEHOSTUNREACH: return "host unreachable";
    case WSAEHOSTDOWN: return "host is down";
    case WSAENETDOWN: return "network is down";
    case WSAEADDRNOTAVAIL: return "address not available";
    case WSAEACCES: return "permission denied";
    case WSAENOTCONN: return "not connected";
    case WSAESHUTDOWN: return "connection shut down";
    case WSAENOBUFS: return "no buffer space";
    case WSAEMFILE: return "too many open sockets";
    case WSAEINTR: return "interrupted";
    default: break;
    }
    // Any code not listed above, 10022 for example, gives "socket error 10022".
    CString text;
    text.Format("socket error %d", code);
    return text;
}

void CTcpClient::SetFailure(const CString& what, const CString& cause)
{
    m_lastError = what + ": " + cause;
}

CString CTcpClient::ConnectCause(int result) const
{
    if (m_hostUnknown)
        return "unknown host.";
    // -1 is Connect's result when no socket could be made; any other result is a negated code.
    if (result == -1)
        return "no socket could be made.";
    return SocketErrorText(-result) + ".";
}

CString CTcpClient::StreamCause(int result) const
{
    if (result == 0)
        return "the server closed the connection.";
    if (result == -WSAETIMEDOUT && IdleTimeout() != 0) {
        CString text;
        const DWORD ms = IdleTimeout();
        // Whole seconds print as seconds and other values as milliseconds: 60000 gives "no answer
        // within 60 s." and 1500 gives "no answer within 1500 ms.".
        if (ms % 1000 == 0)
            text.Format("no answer within %lu s.", static_cast<unsigned long>(ms / 1000));
        else
            text.Format("no answer within %lu ms.", static_cast<unsigned long>(ms));
        return text;
    }
    return SocketErrorText(-result) + ".";
}

CString CTcpClient::ReplyCause(const CString& reply)
{
    CString text = reply;
    // Every trailing CR and LF is removed, so "550 no\r\n" becomes "550 no". Bytes from 0x80 up
    // stay, because the unsigned cast keeps them above 0x20.
    while (!text.IsEmpty() && (text[text.GetLength() - 1] == '\n' || text[text.GetLength() - 1] == '\r'))
        text = text.Left(text.GetLength() - 1);
    for (int i = 0; i < text.GetLength(); ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F)
            text.SetAt(i, '?');
    return text.IsEmpty() ? CString("an empty reply.") : text;
}
