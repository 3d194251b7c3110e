/*
 * A Winsock-style socket API over non-blocking BSD sockets. Each SOCKET is an id in a global table
 * of shared Socket records; every call looks one up through find and holds its reference until it
 * returns. closesocket removes the id, sets `closed` and signals the eventfd, and the descriptors
 * close when the last reference drops. Blocking is emulated by retrying the non-blocking system
 * call and waiting in waitFor, which polls the socket together with its eventfd, so a close, a
 * deadline or a thread cancellation ends the wait. Errors reach callers through SetLastError as
 * WSA codes, and socket() needs a non-zero WSAStartup use count.
 */
#include "platform/Winsock.h"

#include "platform/Deadline.h"
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace winsock {

namespace {

// One open socket. The system descriptor is always non-blocking: blocking is done here, in slices,
// so that a closed socket or a cancelled thread ends the wait. Calls hold a reference, so the
// descriptor is closed only after the last call using it has returned, never under its feet.
struct Socket {
    // The record takes ownership of both descriptors.
    Socket(int descriptor, int wake, int socketType) : fd(descriptor), wakeFd(wake), type(socketType) {}
    // Runs when the last shared_ptr goes, whether that is the table's or a call's still in
    // progress.
    ~Socket()
    {
        ::close(fd);
        ::close(wakeFd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Non-blocking in every case: both socket() and accept4 pass SOCK_NONBLOCK.
    const int fd;
    const int wakeFd;                        // eventfd, readable once the socket is closed
    // The type as the caller gave it, without the flags added here; sendAll and doRecv compare it
    // with SOCK_STREAM.
    const int type;
    // Set once by closesocket and never cleared; every wait loop checks it.
    std::atomic<bool> closed{false};
    // The FIONBIO mode, kept only here: it decides whether an EAGAIN returns WSAEWOULDBLOCK or
    // leads to a wait.
    std::atomic<bool> nonBlocking{false};
    std::atomic<bool> sendShut{false};       // shutdown(SD_SEND) done: EPIPE means our own shutdown
    // Read when each wait starts, so a new value applies from the next wait on.
    std::atomic<DWORD> recvTimeoutMs{0};     // 0 = none
    std::atomic<DWORD> sendTimeoutMs{0};
    // Keeps concurrent blocking sends whole: one sender at a time. (A flag under a mutex rather
    // than a timed mutex, whose timed wait the thread sanitizer cannot follow.)
    std::mutex sendGateLock;
    std::condition_variable sendGateFree;
    // Guarded by sendGateLock.
    bool sending = false;
};

// Guards g_table, g_nextSocket and g_useCount.
std::mutex g_tableLock;
std::unordered_map<SOCKET, std::shared_ptr<Socket>> g_table;
// Ids start at 0x100 and only grow under g_tableLock, so a closed id never names a later socket.
SOCKET g_nextSocket = 0x100;                 // never 0, never reused
int g_useCount = 0;

// Once set by WSASetBroadcastAddress, the environment no longer overrides the address.
std::atomic<bool> g_broadcastSet{false};
// Kept as an s_addr value; the all-ones default reads the same in either byte order.
std::atomic<ULONG> g_broadcast{INADDR_BROADCAST};
std::once_flag g_broadcastEnv;

// WSA codes share the layer's per-thread last-error slot with the Windows error codes.
void fail(int error) { SetLastError(static_cast<DWORD>(error)); }

// Returns SOCKET_ERROR so that callers can fail in one statement.
int failErrno(int err)
{
    fail(WSAErrorFromErrno(err));
    return SOCKET_ERROR;
}

// Returns a shared reference, so the record outlives a concurrent closesocket. Unknown and closed
// ids both give WSAENOTSOCK.
std::shared_ptr<Socket> find(SOCKET s)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    auto it = g_table.find(s);
    if (it == g_table.end()) {
        fail(WSAENOTSOCK);
        return nullptr;
    }
    return it->second;
}

// The outcome of waiting for a descriptor.
enum class Ready { Yes, Closed, TimedOut, Failed };

// Waits until `events` are reported on the socket, its closing, the deadline, or the thread's
// cancellation (which throws ThreadCancelled through the layer's Sleep).
Ready waitFor(Socket& sock, short events, DWORD timeoutMs)
{
    // A socket time-out of 0 means none, as SO_RCVTIMEO has it.
    const Deadline deadline = Deadline::after(timeoutMs == 0 ? INFINITE : timeoutMs);
    // `closed` is tested first on every pass, so a socket closed during the wait reports Closed
    // even when the deadline has passed too.
    for (;;) {
        if (sock.closed.load())
            return Ready::Closed;
        // A timeoutMs of INFINITE, or of 0 (mapped to INFINITE above), never ends here.
        if (deadline.passed())
            return Ready::TimedOut;
        // The eventfd is never read, so after closesocket it stays readable and every later poll
        // returns at once until `closed` is seen.
        pollfd fds[2] = {{sock.fd, events, 0}, {sock.wakeFd, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(deadline.remainingMs(SOCKET_CANCEL_POLL_MS)));
        // EINTR just starts another pass. Other poll errors leave errno for failWait to translate.
        if (n < 0 && errno != EINTR)
            return Ready::Failed;
        // Any revents counts, POLLERR and POLLHUP included, so the caller's retried system call
        // reports the real error.
        if (n > 0 && fds[0].revents != 0)
            return Ready::Yes;
        // Cancellation is tested after every pass in which the socket was not ready, so a
        // cancelled thread leaves within one poll slice.
        if (IsThreadCancelRequested()) {
            Sleep(0); // throws ThreadCancelled, unless the thread is already unwinding
            // Reached only when Sleep(0) did not throw; Closed then turns into WSAEINTR for the
            // caller.
            return Ready::Closed;
        }
    }
}

// A select time-out in milliseconds; a negative one polls, and one beyond INFINITE - 1 (49 days)
// is held there rather than turned into "no time-out".
DWORD SelectTimeoutMs(const timeval& timeout)
{
    // Example: tv_sec 2 and tv_usec 500000 give 2500 ms. tv_sec -1 gives -1000, clamped to 0,
    // which polls. A huge value stops at 0xFFFFFFFE, so it never becomes INFINITE.
    const long long ms = static_cast<long long>(timeout.tv_sec) * 1000 + timeout.tv_usec / 1000;
    return static_cast<DWORD>(std::clamp<long long>(ms, 0, INFINITE - 1));
}

// Fails the call for a wait that did not end with the socket ready.
int failWait(Ready ready)
{
    // Closed covers both a closed socket and a cancelled thread that was already unwinding.
    switch (ready) {
    case Ready::Closed: fail(WSAEINTR); break;
    case Ready::TimedOut: fail(WSAETIMEDOUT); break;
    // Relies on errno still holding the value from the failed poll.
    case Ready::Failed: fail(WSAErrorFromErrno(errno)); break;
    case Ready::Yes: break;
    }
    return SOCKET_ERROR;
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

int sendError(Socket& sock, int err)
{
    // EPIPE after our own shutdown is Windows' WSAESHUTDOWN; otherwise the peer has gone.
    if (err == EPIPE)
        fail(sock.sendShut.load() ? WSAESHUTDOWN : WSAECONNRESET);
    else
        fail(WSAErrorFromErrno(err));
    return SOCKET_ERROR;
}

// A null length pointer passes; a length below `needed` sets WSAEFAULT.
bool checkLength(const int* length, int needed)
{
    if (length != nullptr && *length < needed) {
        fail(WSAEFAULT);
        return false;
    }
    return true;
}

// Takes ownership of fd and closes it itself when the eventfd cannot be made, so callers never
// close it on failure.
SOCKET addSocket(int fd, int type)
{
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        int err = errno;
        ::close(fd);
        failErrno(err);
        return INVALID_SOCKET;
    }
    auto sock = std::make_shared<Socket>(fd, wake, type);
    std::lock_guard<std::mutex> lock(g_tableLock);
    // The id is allocated under the lock, which keeps every id unique.
    SOCKET id = g_nextSocket++;
    g_table.emplace(id, std::move(sock));
    return id;
}

// MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE. A blocking stream
// loops until every byte is out; non-blocking sockets and datagrams return after the first
// accepted call. Example: 10000 bytes of which the kernel takes 6000 before EAGAIN. A blocking
// stream waits for POLLOUT, sends the other 4000 and returns 10000, while a non-blocking one
// returns 6000.
int sendAll(Socket& sock, const char* buffer, int length, int flags, const sockaddr* to, socklen_t toLength)
{
    int sysFlags = flags | MSG_NOSIGNAL | MSG_DONTWAIT;
    int sent = 0;
    // The do-while issues one call even for length 0. A zero-length datagram goes out, and a
    // stream returns 0.
    do {
        ssize_t n = to ? ::sendto(sock.fd, buffer + sent, static_cast<size_t>(length - sent), sysFlags, to, toLength)
                       : ::send(sock.fd, buffer + sent, static_cast<size_t>(length - sent), sysFlags);
        if (n >= 0) {
            sent += static_cast<int>(n);
            if (sock.nonBlocking.load() || sock.type != SOCK_STREAM)
                return sent;
            // continue in a do-while jumps to the `sent < length` test.
            continue;
        }
        int err = errno;
        if (err == EINTR)
            continue;
        if (!wouldBlock(err))
            return sendError(sock, err);
        // Partial progress wins over WSAEWOULDBLOCK: bytes already accepted are reported as the
        // result.
        if (sock.nonBlocking.load()) {
            if (sent > 0)
                return sent;
            fail(WSAEWOULDBLOCK);
            return SOCKET_ERROR;
        }
        // Each wait gets a fresh deadline, so the send time-out limits each stall, not the whole
        // send.
        Ready ready = waitFor(sock, POLLOUT, sock.sendTimeoutMs.load());
        // A failed wait returns SOCKET_ERROR even when part of the buffer has already gone out.
        if (ready != Ready::Yes)
            return failWait(ready);
    } while (sent < length);
    return sent;
}

int doSend(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, socklen_t toLength)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    // A null buffer is accepted only with length 0.
    if (length < 0 || (buffer == nullptr && length > 0)) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // Non-blocking sends skip the gate, because they never wait.
    if (sock->nonBlocking.load())
        return sendAll(*sock, buffer, length, flags, to, toLength);
    // Waiting for the gate in slices keeps a cancelled or closed sender from hanging behind another.
    for (;;) {
        {
            // A free gate is taken without waiting. Otherwise the wait lasts at most
            // SOCKET_CANCEL_POLL_MS ms, and the predicate decides whether the gate was freed
            // meanwhile.
            std::unique_lock<std::mutex> gate(sock->sendGateLock);
            if (!sock->sending || sock->sendGateFree.wait_for(gate, std::chrono::milliseconds(SOCKET_CANCEL_POLL_MS),
                                                              [&] { return !sock->sending; })) {
                sock->sending = true;
                break;
            }
        }
        // After a slice without the gate, a closed socket or a cancelled thread ends the call
        // instead of queueing on behind another sender.
        if (sock->closed.load()) {
            fail(WSAEINTR);
            return SOCKET_ERROR;
        }
        if (IsThreadCancelRequested()) {
            Sleep(0);
            fail(WSAEINTR);
            return SOCKET_ERROR;
        }
    }
    // Frees the gate on every way out of sendAll, including ThreadCancelled thrown from its waits;
    // notify_one wakes one waiting sender.
    struct GateRelease {
        Socket& sock;
        ~GateRelease()
        {
            std::lock_guard<std::mutex> gate(sock.sendGateLock);
            sock.sending = false;
            sock.sendGateFree.notify_one();
        }
    } release{*sock};
    return sendAll(*sock, buffer, length, flags, to, toLength);
}

int doRecv(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    // A `from` without a length pointer is refused before anything is read.
    if (length < 0 || (buffer == nullptr && length > 0) || (from != nullptr && fromLength == nullptr)) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    const bool datagram = sock->type != SOCK_STREAM;
    // For datagrams, MSG_TRUNC makes recvfrom return the datagram's full length, so truncation can
    // be detected. Example: a 1500-byte datagram read into 512 bytes returns n = 1500. The buffer
    // holds the first 512 bytes, the rest is discarded and the call fails with WSAEMSGSIZE.
    int sysFlags = flags | MSG_DONTWAIT | (datagram ? MSG_TRUNC : 0);
    for (;;) {
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        ssize_t n = ::recvfrom(sock->fd, buffer, static_cast<size_t>(length), sysFlags,
                               from ? reinterpret_cast<sockaddr*>(&address) : nullptr, from ? &addressLength : nullptr);
        if (n >= 0) {
            if (from != nullptr) {
                // Copies only as much as the caller has room for, but stores the full length.
                // Example: *fromLength 8 against a 16-byte sockaddr_in copies 8 bytes and sets 16.
                int copy = std::min<int>(*fromLength, static_cast<int>(addressLength));
                std::memcpy(from, &address, static_cast<size_t>(copy));
                *fromLength = static_cast<int>(addressLength);
            }
            // The sender's address is stored before the size error is raised.
            if (datagram && n > length) {
                fail(WSAEMSGSIZE);
                return SOCKET_ERROR;
            }
            // For a stream, 0 means the peer shut down its side.
            return static_cast<int>(n);
        }
        int err = errno;
        if (err == EINTR)
            continue;
        if (!wouldBlock(err))
            return failErrno(err);
        if (sock->nonBlocking.load()) {
            fail(WSAEWOULDBLOCK);
            return SOCKET_ERROR;
        }
        // Each wait gets a fresh deadline from the receive time-out, as in sendAll.
        Ready ready = waitFor(*sock, POLLIN, sock->recvTimeoutMs.load());
        if (ready != Ready::Yes)
            return failWait(ready);
    }
}

// Thread-local storage for the look-ups, grown until the system's re-entrant call fits.
template <class Entry> struct LookupStore {
    // The system fills entry with pointers into buffer, so the result is valid only until this
    // thread's next call of the same function.
    Entry entry{};
    // Starts at 1024 bytes and doubles on ERANGE: 1024, 2048, up to 1048576. An ERANGE at 1 MiB
    // fails the look-up.
    std::vector<char> buffer = std::vector<char>(1024);
};

// Maps the look-up's h_errno to a WSA code; anything unlisted becomes WSANO_RECOVERY.
int hostError(int herr)
{
    switch (herr) {
    case HOST_NOT_FOUND: return WSAHOST_NOT_FOUND;
    case TRY_AGAIN: return WSATRY_AGAIN;
    case NO_RECOVERY: return WSANO_RECOVERY;
    case NO_DATA: return WSANO_DATA;
    default: return WSANO_RECOVERY;
    }
}

void loadBroadcastFromEnvironment()
{
    // Runs once per process and is skipped when an address was set explicitly first. An unset or
    // unparsable variable leaves the default.
    std::call_once(g_broadcastEnv, [] {
        const char* text = std::getenv("POSTRIDER_BROADCAST_ADDRESS");
        in_addr address{};
        if (text != nullptr && !g_broadcastSet.load() && ::inet_aton(text, &address) != 0)
            g_broadcast.store(address.s_addr);
    });
}

} // namespace

// Null sets are ignored here and in the other fd_set helpers.
void FdZero(fd_set* set)
{
    if (set != nullptr)
        set->fd_count = 0;
}

// Adds each socket once; a full set (WSA_FD_SETSIZE) drops the new one without an error.
void FdSet(SOCKET s, fd_set* set)
{
    if (set == nullptr || FdIsSet(s, set) || set->fd_count >= WSA_FD_SETSIZE)
        return;
    set->fd_array[set->fd_count++] = s;
}

void FdClr(SOCKET s, fd_set* set)
{
    if (set == nullptr)
        return;
    for (u_int i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == s) {
            // Shifts the rest down, keeping the order; FdSet never stores duplicates, so one
            // removal suffices.
            std::memmove(&set->fd_array[i], &set->fd_array[i + 1], (set->fd_count - i - 1) * sizeof(SOCKET));
            --set->fd_count;
            return;
        }
    }
}

int FdIsSet(SOCKET s, const fd_set* set)
{
    if (set == nullptr)
        return 0;
    // The bound on i also stops a corrupt fd_count from reading past the array.
    for (u_int i = 0; i < set->fd_count && i < WSA_FD_SETSIZE; ++i)
        if (set->fd_array[i] == s)
            return 1;
    return 0;
}

// The low byte is the major version and the high byte the minor. Example: MAKEWORD(2,2) = 0x0202
// is accepted, while 0x0001 (1.0) returns WSAVERNOTSUPPORTED without setting the last error. Every
// success reports 1.1 and raises the use count by one.
int WSAStartup(WORD versionRequested, WSADATA* data)
{
    BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
    BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (data != nullptr) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = MAKEWORD(1, 1);
        data->wHighVersion = MAKEWORD(1, 1);
        std::strcpy(data->szDescription, "Windows Sockets over BSD sockets");
        std::strcpy(data->szSystemStatus, "Running");
        data->iMaxSockets = 0xFFFF;
        data->iMaxUdpDg = 65467;
    }
    std::lock_guard<std::mutex> lock(g_tableLock);
    ++g_useCount;
    return 0;
}

// Only lowers the count; open sockets stay open and usable.
int WSACleanup()
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (g_useCount == 0) {
        fail(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    --g_useCount;
    return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

// EPIPE maps to WSAECONNRESET here; sendError separates out the case of our own shutdown. Anything
// unlisted becomes WSAEINVAL.
int WSAErrorFromErrno(int err)
{
    switch (err) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK; // a non-blocking connect under way, as Windows reports it
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

// Marking the address as set first keeps a later first read from replacing it with the
// environment's value.
void WSASetBroadcastAddress(ULONG address)
{
    g_broadcastSet.store(true);
    g_broadcast.store(address);
}

ULONG WSAGetBroadcastAddress()
{
    // The first read pulls in the environment value, unless an address was set explicitly before.
    loadBroadcastFromEnvironment();
    return g_broadcast.load();
}

SOCKET socket(int af, int type, int protocol)
{
    {
        // The use count is checked under the lock, which is released before the system call.
        std::lock_guard<std::mutex> lock(g_tableLock);
        if (g_useCount == 0) {
            fail(WSANOTINITIALISED);
            return INVALID_SOCKET;
        }
    }
    int fd = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        failErrno(errno);
        return INVALID_SOCKET;
    }
    // The caller's plain type is stored, not the one with SOCK_NONBLOCK and SOCK_CLOEXEC added.
    return addSocket(fd, type);
}

// Other threads inside calls on this socket keep their references. The flag and the eventfd end
// their waits, and the descriptors close when the last of them returns.
int closesocket(SOCKET s)
{
    std::shared_ptr<Socket> sock;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        auto it = g_table.find(s);
        if (it == g_table.end()) {
            fail(WSAENOTSOCK);
            return SOCKET_ERROR;
        }
        sock = std::move(it->second);
        g_table.erase(it);
    }
    sock->closed.store(true);
    uint64_t one = 1;
    // The result of the write is ignored and the call returns 0 either way.
    if (::write(sock->wakeFd, &one, sizeof one) < 0) {
        // The counter cannot overflow from one write; the closed flag is seen within a poll slice anyway.
    }
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int nameLength)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    // The name must be at least sizeof(sockaddr), 16 bytes.
    if (name == nullptr || nameLength < static_cast<int>(sizeof(sockaddr))) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (::bind(sock->fd, name, static_cast<socklen_t>(nameLength)) != 0)
        return failErrno(errno);
    return 0;
}

int listen(SOCKET s, int backlog)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    if (::listen(sock->fd, backlog) != 0)
        return failErrno(errno);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrLength)
{
    auto sock = find(s);
    if (!sock)
        return INVALID_SOCKET;
    // Needs a length of at least sizeof(sockaddr_in), 16 bytes, whenever an address is asked for.
    if ((addr != nullptr && addrLength == nullptr) || !checkLength(addr ? addrLength : nullptr, sizeof(sockaddr_in)))
        return fail(WSAEFAULT), INVALID_SOCKET;
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = ::accept4(sock->fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (addr != nullptr) {
                std::memcpy(addr, &address, static_cast<size_t>(std::min<int>(*addrLength, static_cast<int>(length))));
                *addrLength = static_cast<int>(length);
            }
            // The new socket keeps the listening socket's type. Its FIONBIO mode and time-outs
            // start from the defaults.
            return addSocket(fd, sock->type);
        }
        int err = errno;
        // ECONNABORTED, a connection gone before it was taken, is skipped and the wait goes on.
        if (err == EINTR || err == ECONNABORTED)
            continue;
        if (!wouldBlock(err))
            return failErrno(err), INVALID_SOCKET;
        if (sock->nonBlocking.load())
            return fail(WSAEWOULDBLOCK), INVALID_SOCKET;
        // A time-out of 0 means no limit: accept waits without end until a connection, a close or
        // a cancellation.
        Ready ready = waitFor(*sock, POLLIN, 0);
        if (ready != Ready::Yes)
            return failWait(ready), INVALID_SOCKET;
    }
}

int connect(SOCKET s, const sockaddr* name, int nameLength)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    if (name == nullptr || nameLength < static_cast<int>(sizeof(sockaddr))) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (::connect(sock->fd, name, static_cast<socklen_t>(nameLength)) == 0)
        return 0;
    int err = errno;
    // EINPROGRESS is the usual answer on the non-blocking descriptor. EINTR is treated the same,
    // and the outcome is read later from SO_ERROR.
    if (err != EINPROGRESS && err != EINTR)
        return failErrno(err);
    if (sock->nonBlocking.load()) {
        fail(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    // Writability marks the end of the attempt, successful or not; SO_ERROR then tells which.
    Ready ready = waitFor(*sock, POLLOUT, 0);
    if (ready != Ready::Yes)
        return failWait(ready);
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        return failErrno(errno);
    if (soError != 0)
        return failErrno(soError);
    return 0;
}

int send(SOCKET s, const char* buffer, int length, int flags)
{
    return doSend(s, buffer, length, flags, nullptr, 0);
}

int recv(SOCKET s, char* buffer, int length, int flags) { return doRecv(s, buffer, length, flags, nullptr, nullptr); }

// A null target sends as send() does. Otherwise the first sizeof(sockaddr_in) bytes are copied and
// passed on with that length.
int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength)
{
    if (to == nullptr)
        return doSend(s, buffer, length, flags, nullptr, 0);
    if (toLength < static_cast<int>(sizeof(sockaddr_in))) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    sockaddr_in target;
    std::memcpy(&target, to, sizeof target);
    if (target.sin_family == AF_INET && target.sin_addr.s_addr == htonl(INADDR_BROADCAST))
        target.sin_addr.s_addr = WSAGetBroadcastAddress();
    return doSend(s, buffer, length, flags, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength)
{
    return doRecv(s, buffer, length, flags, from, fromLength);
}

int shutdown(SOCKET s, int how)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) {
        fail(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // The flag is set before the system call, so it stays set even when shutdown fails.
    if (how != SD_RECEIVE)
        sock->sendShut.store(true);
    if (::shutdown(sock->fd, how) != 0)
        return failErrno(errno);
    return 0;
}

// The first argument is ignored; sockets come only from the three sets. An unknown id fails the
// whole call with WSAENOTSOCK, and empty or null sets give WSAEINVAL.
int select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout)
{
    struct Watched {
        std::shared_ptr<Socket> sock;
        SOCKET id;
        int set; // 0 read, 1 write, 2 except
    };
    std::vector<Watched> watched;
    fd_set* sets[3] = {readfds, writefds, exceptfds};
    for (int k = 0; k < 3; ++k) {
        if (sets[k] == nullptr)
            continue;
        for (u_int i = 0; i < sets[k]->fd_count && i < WSA_FD_SETSIZE; ++i) {
            auto sock = find(sets[k]->fd_array[i]);
            if (!sock)
                return SOCKET_ERROR;
            watched.push_back({std::move(sock), sets[k]->fd_array[i], k});
        }
    }
    if (watched.empty()) {
        fail(WSAEINVAL);
        return SOCKET_ERROR;
    }
    const Deadline deadline = Deadline::after(timeout == nullptr ? INFINITE : SelectTimeoutMs(*timeout));
    // Two entries per watched socket: its descriptor at 2*i and its eventfd at 2*i+1. A socket
    // listed in two sets is watched twice.
    std::vector<pollfd> fds(watched.size() * 2);
    for (;;) {
        for (size_t i = 0; i < watched.size(); ++i) {
            // The except set waits for POLLPRI, which is out-of-band data.
            short events = watched[i].set == 0 ? POLLIN : watched[i].set == 1 ? POLLOUT : POLLPRI;
            fds[2 * i] = {watched[i].sock->fd, events, 0};
            fds[2 * i + 1] = {watched[i].sock->wakeFd, POLLIN, 0};
        }
        int n = ::poll(fds.data(), fds.size(), static_cast<int>(deadline.remainingMs(SOCKET_CANCEL_POLL_MS)));
        if (n < 0 && errno != EINTR)
            return failErrno(errno);
        // Closing any watched socket during the wait fails the whole call; its eventfd is what
        // wakes the poll.
        for (const auto& w : watched) {
            if (w.sock->closed.load()) {
                fail(WSAENOTSOCK);
                return SOCKET_ERROR;
            }
        }
        if (n > 0) {
            std::vector<bool> hits(watched.size());
            int ready = 0;
            for (size_t i = 0; i < watched.size(); ++i) {
                short got = fds[2 * i].revents;
                // POLLHUP and POLLERR count as readable and writable, because the next recv or
                // send on that socket returns at once.
                hits[i] = watched[i].set == 0   ? (got & (POLLIN | POLLHUP | POLLERR)) != 0
                          : watched[i].set == 1 ? (got & (POLLOUT | POLLHUP | POLLERR)) != 0
                                                : (got & POLLPRI) != 0;
                // Counts entries, so a socket ready in both the read and the write set adds 2.
                ready += hits[i] ? 1 : 0;
            }
            if (ready > 0) {
                // The sets are rewritten only when something is ready; each then holds just its
                // ready sockets.
                for (int k = 0; k < 3; ++k)
                    FdZero(sets[k]);
                for (size_t i = 0; i < watched.size(); ++i)
                    if (hits[i])
                        FdSet(watched[i].id, sets[watched[i].set]);
                return ready;
            }
        }
        if (IsThreadCancelRequested()) {
            Sleep(0);
            fail(WSAEINTR);
            return SOCKET_ERROR;
        }
        // A zero timeval gives a deadline that has already passed, so the sockets are polled once
        // and all sets are cleared before 0 is returned.
        if (deadline.passed()) {
            for (int k = 0; k < 3; ++k)
                if (sets[k] != nullptr)
                    FdZero(sets[k]);
            return 0;
        }
    }
}

int ioctlsocket(SOCKET s, long command, u_long* arg)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    if (arg == nullptr) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // FIONBIO changes only the emulated mode; the descriptor itself is non-blocking all along.
    if (command == FIONBIO) {
        sock->nonBlocking.store(*arg != 0);
        return 0;
    }
    if (command == FIONREAD) {
        int count = 0;
        if (::ioctl(sock->fd, FIONREAD, &count) != 0)
            return failErrno(errno);
        *arg = static_cast<u_long>(count);
        return 0;
    }
    // Commands other than FIONBIO and FIONREAD fail with WSAEINVAL.
    fail(WSAEINVAL);
    return SOCKET_ERROR;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    if (value == nullptr || length < 0) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // Send and receive time-outs are stored as DWORD milliseconds, because waitFor applies them;
    // they are not passed to the non-blocking descriptor. Other options go to the system
    // unchanged.
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (length < static_cast<int>(sizeof(DWORD))) {
            fail(WSAEFAULT);
            return SOCKET_ERROR;
        }
        DWORD ms;
        std::memcpy(&ms, value, sizeof ms);
        (name == SO_RCVTIMEO ? sock->recvTimeoutMs : sock->sendTimeoutMs).store(ms);
        return 0;
    }
    if (::setsockopt(sock->fd, level, name, value, static_cast<socklen_t>(length)) != 0)
        return failErrno(errno);
    return 0;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    if (value == nullptr || length == nullptr || *length < 0) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // These three options are answered as a 4-byte DWORD; SO_ERROR is translated to a WSA code,
    // with 0 for no error.
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO || name == SO_ERROR)) {
        if (*length < static_cast<int>(sizeof(DWORD))) {
            fail(WSAEFAULT);
            return SOCKET_ERROR;
        }
        DWORD result;
        if (name == SO_ERROR) {
            int err = 0;
            socklen_t size = sizeof err;
            if (::getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0)
                return failErrno(errno);
            result = err == 0 ? 0 : static_cast<DWORD>(WSAErrorFromErrno(err));
        } else {
            result = (name == SO_RCVTIMEO ? sock->recvTimeoutMs : sock->sendTimeoutMs).load();
        }
        std::memcpy(value, &result, sizeof result);
        *length = sizeof result;
        return 0;
    }
    // Other options pass through, and the system's returned length replaces *length.
    socklen_t size = static_cast<socklen_t>(*length);
    if (::getsockopt(sock->fd, level, name, value, &size) != 0)
        return failErrno(errno);
    *length = static_cast<int>(size);
    return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    // Needs a buffer of at least sizeof(sockaddr_in) bytes; the system stores the actual length
    // back.
    if (name == nullptr || nameLength == nullptr || !checkLength(nameLength, sizeof(sockaddr_in)))
        return fail(WSAEFAULT), SOCKET_ERROR;
    socklen_t size = static_cast<socklen_t>(*nameLength);
    if (::getsockname(sock->fd, name, &size) != 0)
        return failErrno(errno);
    *nameLength = static_cast<int>(size);
    return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* nameLength)
{
    auto sock = find(s);
    if (!sock)
        return SOCKET_ERROR;
    if (name == nullptr || nameLength == nullptr || !checkLength(nameLength, sizeof(sockaddr_in)))
        return fail(WSAEFAULT), SOCKET_ERROR;
    socklen_t size = static_cast<socklen_t>(*nameLength);
    if (::getpeername(sock->fd, name, &size) != 0)
        return failErrno(errno);
    *nameLength = static_cast<int>(size);
    return 0;
}

hostent* gethostbyname(const char* name)
{
    // Each look-up function has its own thread-local store, so results of different functions and
    // threads do not overwrite each other.
    thread_local LookupStore<hostent> store;
    if (name == nullptr) {
        fail(WSAEFAULT);
        return nullptr;
    }
    for (;;) {
        hostent* result = nullptr;
        int herr = 0;
        int rc = ::gethostbyname_r(name, &store.entry, store.buffer.data(), store.buffer.size(), &result, &herr);
        // Only ERANGE with room left to grow retries. Any other failure, or a missing result, maps
        // h_errno to a WSA code.
        if (rc == ERANGE && store.buffer.size() < (1u << 20)) {
            store.buffer.resize(store.buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr) {
            fail(hostError(herr));
            return nullptr;
        }
        return result;
    }
}

hostent* gethostbyaddr(const char* addr, int length, int type)
{
    thread_local LookupStore<hostent> store;
    if (addr == nullptr || length <= 0) {
        fail(WSAEFAULT);
        return nullptr;
    }
    for (;;) {
        hostent* result = nullptr;
        int herr = 0;
        int rc = ::gethostbyaddr_r(addr, static_cast<socklen_t>(length), type, &store.entry, store.buffer.data(),
                                   store.buffer.size(), &result, &herr);
        if (rc == ERANGE && store.buffer.size() < (1u << 20)) {
            store.buffer.resize(store.buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr) {
            fail(hostError(herr));
            return nullptr;
        }
        return result;
    }
}

servent* getservbyname(const char* name, const char* proto)
{
    thread_local LookupStore<servent> store;
    if (name == nullptr) {
        fail(WSAEFAULT);
        return nullptr;
    }
    for (;;) {
        servent* result = nullptr;
        // `proto` goes to the system unchanged, so null matches any protocol.
        int rc = ::getservbyname_r(name, proto, &store.entry, store.buffer.data(), store.buffer.size(), &result);
        if (rc == ERANGE && store.buffer.size() < (1u << 20)) {
            store.buffer.resize(store.buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr) {
            // Every failure is reported as WSANO_DATA, with no detail.
            fail(WSANO_DATA);
            return nullptr;
        }
        return result;
    }
}

int gethostname(char* name, int length)
{
    if (name == nullptr || length <= 0) {
        fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (::gethostname(name, static_cast<size_t>(length)) != 0)
        return failErrno(errno);
    // Forces a terminator: a name that fills the buffer ends at length - 1; with length 8, bytes 0
    // to 6 remain.
    name[length - 1] = '\0';
    return 0;
}

} // namespace winsock
