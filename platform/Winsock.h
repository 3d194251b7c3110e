// Windows Sockets 1.1 over BSD sockets.
//
// The calls keep their Windows names and signatures but live in namespace `winsock`, because
// most of them (socket, select, recv, gethostbyname, ...) are also the names of the system's own
// calls, which every C++ translation unit sees: write winsock::socket(...), winsock::recv(...).
// Address structures (sockaddr, sockaddr_in, in_addr, hostent, servent, timeval), the constants
// AF_*, SOCK_*, SOL_SOCKET, SO_*, IPPROTO_*, TCP_NODELAY, INADDR_*, MSG_PEEK/MSG_OOB, FIONBIO/FIONREAD and
// the pure helpers htons/ntohs/htonl/ntohl/inet_addr/inet_ntoa are the system's, whose layout
// and behaviour are those of Windows Sockets.
//
// Sockets. A SOCKET is a handle of this layer, not a file descriptor: it is never 0 and never
// reused, so a socket closed by one thread while another still uses its value fails cleanly with
// WSAENOTSOCK instead of reaching a newer socket. closesocket wakes every call blocked on the
// socket, which then fails with WSAEINTR.
//
// Errors. A failing call returns SOCKET_ERROR (INVALID_SOCKET, or NULL for the look-ups) and sets
// the calling thread's last error (WSAGetLastError, the same value as GetLastError) to a WSAE*
// code mapped from errno. Sending never raises SIGPIPE.
//
// Blocking. Sockets block by default; ioctlsocket FIONBIO makes one non-blocking (WSAEWOULDBLOCK).
// A blocking call ends early when its socket is closed (WSAEINTR), when the SO_RCVTIMEO or
// SO_SNDTIMEO time (DWORD milliseconds, as on Windows) runs out (WSAETIMEDOUT), or when the
// calling thread is cancelled with TerminateThread (Threads.h): it then throws ThreadCancelled
// within about SOCKET_CANCEL_POLL_MS, like the layer's waits. A blocking send returns only when
// every byte has been handed to the system (or fails).
//
// Start-up. WSAStartup/WSACleanup keep a process-wide use count; creating a socket while the count
// is 0 fails with WSANOTINITIALISED. Calls on existing sockets work regardless.
//
// Broadcasts. A datagram sent to the limited broadcast address 255.255.255.255 goes to the
// configured broadcast address instead (WSASetBroadcastAddress, or the environment variable
// POSTRIDER_BROADCAST_ADDRESS read on first use; default 255.255.255.255). Tests point it at a
// loopback address so that nothing leaves the machine.
//
// Every call may be made from any thread; several threads may use one socket at once (concurrent
// blocking sends on one socket do not interleave their bytes).
#pragma once

#include "platform/WinTypes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

typedef uintptr_t SOCKET;
typedef unsigned long u_long;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned char u_char;

#define INVALID_SOCKET (~SOCKET(0))
#define SOCKET_ERROR (-1)

// How often a blocked call looks whether its thread was cancelled.
#define SOCKET_CANCEL_POLL_MS 50u

// shutdown
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

// Windows Sockets error codes.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// The set of select(): a count and the sockets, as in Windows Sockets. The system's FD_SET,
// FD_ZERO, FD_ISSET and FD_CLR macros work on the system's own fd_set, so the helpers below take
// their place for this one.
#define WSA_FD_SETSIZE 64

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

#ifndef MAKEWORD
#define MAKEWORD(low, high) (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif

namespace winsock {

struct fd_set {
    u_int fd_count;
    SOCKET fd_array[WSA_FD_SETSIZE];
};

// The FD_ZERO, FD_SET, FD_CLR and FD_ISSET of Windows Sockets. FdSet ignores a socket already in
// the set and one that does not fit.
PLATFORM_API void FdZero(fd_set* set);
PLATFORM_API void FdSet(SOCKET s, fd_set* set);
PLATFORM_API void FdClr(SOCKET s, fd_set* set);
PLATFORM_API int FdIsSet(SOCKET s, const fd_set* set);

// Version 1.1 or higher is accepted and reported as 1.1; below that WSAVERNOTSUPPORTED. Returns 0
// on success (the use count goes up), an error code otherwise. `data` may be null.
PLATFORM_API int WSAStartup(WORD versionRequested, WSADATA* data);
// Lowers the use count; SOCKET_ERROR with WSANOTINITIALISED when it is already 0.
PLATFORM_API int WSACleanup();
PLATFORM_API int WSAGetLastError();
PLATFORM_API void WSASetLastError(int error);
// The WSAE* code for an errno value (WSAEINVAL for one without a counterpart).
PLATFORM_API int WSAErrorFromErrno(int err);

// Where datagrams to 255.255.255.255 go (network byte order); see above.
PLATFORM_API void WSASetBroadcastAddress(ULONG address);
PLATFORM_API ULONG WSAGetBroadcastAddress();

PLATFORM_API SOCKET socket(int af, int type, int protocol);
PLATFORM_API int closesocket(SOCKET s);
PLATFORM_API int bind(SOCKET s, const sockaddr* name, int nameLength);
PLATFORM_API int listen(SOCKET s, int backlog);
// addr/addrLength may be null; *addrLength must be at least sizeof(sockaddr_in) when given.
PLATFORM_API SOCKET accept(SOCKET s, sockaddr* addr, int* addrLength);
PLATFORM_API int connect(SOCKET s, const sockaddr* name, int nameLength);
// Flags: MSG_OOB, MSG_PEEK (recv), MSG_DONTROUTE (send). Return the byte count.
PLATFORM_API int send(SOCKET s, const char* buffer, int length, int flags);
PLATFORM_API int recv(SOCKET s, char* buffer, int length, int flags);
PLATFORM_API int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength);
// A datagram larger than `length` fills the buffer and fails with WSAEMSGSIZE; the rest is lost.
PLATFORM_API int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
PLATFORM_API int shutdown(SOCKET s, int how);
// nfds is ignored. Returns the number of sockets ready (the sets keep only those), 0 on time-out,
// SOCKET_ERROR with WSAEINVAL when all sets are empty, WSAENOTSOCK for a socket that is not open
// (also when it is closed during the wait). A null timeout waits without limit.
PLATFORM_API int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);
// FIONBIO (*arg non-zero: non-blocking) and FIONREAD (*arg: bytes that a recv would return now;
// for a datagram socket the size of the next datagram).
PLATFORM_API int ioctlsocket(SOCKET s, long command, u_long* arg);
// SO_RCVTIMEO/SO_SNDTIMEO take a DWORD in milliseconds; SO_ERROR gives a WSAE* code; everything
// else goes to the system as it is.
PLATFORM_API int setsockopt(SOCKET s, int level, int name, const char* value, int length);
PLATFORM_API int getsockopt(SOCKET s, int level, int name, char* value, int* length);
PLATFORM_API int getsockname(SOCKET s, sockaddr* name, int* nameLength);
PLATFORM_API int getpeername(SOCKET s, sockaddr* name, int* nameLength);

// Look-ups. The result lives in storage of the calling thread, valid until its next look-up of
// the same kind. Failures set WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA.
PLATFORM_API hostent* gethostbyname(const char* name);
PLATFORM_API hostent* gethostbyaddr(const char* addr, int length, int type);
PLATFORM_API servent* getservbyname(const char* name, const char* proto);
PLATFORM_API int gethostname(char* name, int length);

} // namespace winsock
