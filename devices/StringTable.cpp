#include "devices/StringTable.h"

#include "platform/Winsock.h"

namespace portwell {

namespace {
struct Entry {
    UINT id;
    int code; // the socket error it names, 0 for other strings
    const char* text;
};

constexpr Entry kStrings[] = {
    {kStringSocketsInitFailed, 0, "Windows sockets initialization failed."},
    {51487, WSANOTINITIALISED, "A successful AfxSocketInit must occur before using this API"},
    {51488, WSAENETDOWN, "The Windows Sockets implementation detected that the network subsystem failed"},
    {51489, WSAEAFNOSUPPORT, "The specified address family is not supported"},
    {51490, WSAEINPROGRESS, "A blocking Windows Sockets operation is in progress"},
    {51491, WSAEMFILE, "No more file descriptors are available"},
    {51492, WSAENOBUFS, "No buffer space is available. The socket cannot be created"},
    {51493, WSAEPROTONOSUPPORT, "The specified port is not supported"},
    {51494, WSAEPROTOTYPE, "The specified port is the wrong type for this socket"},
    {51495, WSAESOCKTNOSUPPORT, "The specified socket type is not supported in this address family"},
    {51496, WSAENOTCONN, "The socket is not connected"},
    {51497, WSAENOTSOCK, "The descriptor is not a socket"},
    {51498, WSAEOPNOTSUPP, "MSG_OOB was specified, but the socket is not of type SOCK_STREAM"},
    {51499, WSAEWOULDBLOCK, "The socket is marked as nonblocking and the Receive operation would block"},
    {51500, WSAEMSGSIZE, "The datagram was too large to fit into the specified buffer and was truncated"},
    {51501, WSAEINVAL, "The socket has not been bound with Bind"},
    {51502, WSAECONNABORTED, "The virtual circuit was aborted due to timeout or other failure"},
    {51503, WSAECONNRESET, "The virtual circuit was reset by the remote side"},
    {51504, WSAEADDRINUSE, "An attempt has been made to listen on an address in use"},
    {51505, WSAEISCONN, "The socket is already connected"},
    {kStringAccessGranted, 0, "Connection from %s. (Accepted)"},
    {kStringAccessForbidden, 0, "Connection from %s. (Forbidden)"},
};
} // namespace

CString LoadLibraryString(UINT id)
{
    for (const Entry& entry : kStrings)
        if (entry.id == id)
            return CString(entry.text);
    return CString();
}

UINT SocketErrorStringId(int code)
{
    if (code == 0)
        return 0;
    for (const Entry& entry : kStrings)
        if (entry.code == code)
            return entry.id;
    return 0;
}

} // namespace portwell
