// A CSocketStream that makes its own connection: resolves a host and a port given as texts and
// connects to them over IPv4.
//
// Connect results: the socket handle (a positive value) when connected, -1 when no socket could
// be made, the negated Windows Sockets error code when the connection failed (an unknown host or
// service fails this way too: it gives the address 255.255.255.255 or the port 65535). A later
// Connect on the same object first closes the socket it holds, so one object serves many
// sessions one after another.
//
// Thread safety: as CSocketStream; the static resolvers may be called from any thread.
#pragma once

#include "plugin/mail/CSocketStream.h"

class CTcpClient : public CSocketStream {
public:
    CTcpClient(DWORD flags, char terminator);

    int Connect(const char* host, const char* port);

    // An IPv4 address in network byte order; all ones when `host` is null, empty or unknown. A
    // dotted address counts only when the resolver knows a name for it.
    static ULONG ResolveHost(const char* host);
    // A port in network byte order from a decimal number or a service name; -1 when `port` is
    // null, empty or an unknown service.
    static int ResolvePort(const char* port);
};
