/*
 * Holds the library's strings in one fixed table and answers lookups by linear scan. Each entry
 * pairs a string id with the socket error it describes, or with 0. LoadLibraryString searches by
 * id and SocketErrorStringId by error code. LineErrorStringId maps a line error value to an id
 * through its own table, whose ids point back into the main one. Each lookup takes the first match
 * and reports a miss as an empty string or id 0.
 */
#include "devices/StringTable.h"

#include "platform/Winsock.h"

namespace portwell {

namespace {
struct Entry {
    UINT id;
    int code; // the socket error it names, 0 for other strings
    const char* text;
};

// Ids must stay unique for LoadLibraryString, and socket codes unique among the nonzero entries,
// because only the first match is returned.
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
    {kStringComPortName, 0, "\\\\.\\COM%d"},
    {kStringRing, 0, "Ring"},
    {kStringCts, 0, "CTS"},
    {kStringDsr, 0, "DSR"},
    {kStringRlsd, 0, "RLSD"},
    {kStringChangeStatus, 0, "ChangeStatus"},
    {51476, 0, "The hardware detected a break condition"},
    {51477, 0, "The hardware detected a framing error"},
    {51478, 0, "An I/O error occurred during communications with the device"},
    {51479, 0, "The requested mode is not supported. If this value is specified, it is the only valid error"},
    {51480, 0, "A character-buffer overrun has occurred. The next character is lost"},
    {51481, 0, "An input buffer overflow has occurred"},
    {51482, 0, "The hardware detected a parity error"},
    {51483, 0, "The application tried to transmit a character, but the output buffer was full"},
    {51484, 0, "The parallel device is not selected"},
    {51485, 0, "A time-out occurred on a parallel device"},
    {51486, 0, "The parallel device signaled that it is out of paper"},
    {kStringAccessForbidden, 0, "Connection from %s. (Forbidden)"},
};
} // namespace

CString LoadLibraryString(UINT id)
{
    for (const Entry& entry : kStrings)
        if (entry.id == id)
            return CString(entry.text);
    // An unknown id yields an empty CString, not an error.
    return CString();
}

UINT SocketErrorStringId(int code)
{
    // Without this test, code 0 would match the first entry whose code is 0 and return
    // kStringSocketsInitFailed.
    if (code == 0)
        return 0;
    for (const Entry& entry : kStrings)
        if (entry.code == code)
            return entry.id;
    return 0;
}

UINT LineErrorStringId(DWORD error)
{
    // Line error value (CE_* of the communications interface) and its text.
    static constexpr struct {
        DWORD error;
        UINT id;
    } kLineErrors[] = {
        {0x10, 51476}, {0x08, 51477}, {0x400, 51478}, {0x8000, 51479}, {0x02, 51480}, {0x01, 51481},
        {0x04, 51482}, {0x100, 51483}, {0x800, 51484}, {0x200, 51485}, {0x1000, 51486},
    };
    // Values are compared whole, so a combination of listed values finds no entry: 0x10 | 0x08 =
    // 0x18 returns 0.
    for (const auto& entry : kLineErrors)
        if (entry.error == error)
            return entry.id;
    return 0;
}

} // namespace portwell
