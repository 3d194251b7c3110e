// Windows Sockets over BSD sockets: start-up count, error codes, blocking calls that end on close,
// time-out and cancellation, non-blocking mode, select, look-ups and the broadcast redirection.
// Loopback only.
#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "platform/Winsock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>


namespace {

// Whole milliseconds since `since`, measured on the steady clock so wall-clock changes do not skew
// the time checks; duration_cast truncates, so 199.9 ms reads as 199.
long long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Takes the port in host order and converts both the port and the address to network order; port 0
// lets bind choose any free port.
sockaddr_in Loopback(u_short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port a socket was bound to, mainly after binding to port 0. It uses EXPECT rather
// than ASSERT because ASSERT cannot return a value, so a failed getsockname yields port 0 and the
// test goes on.
u_short PortOf(SOCKET s)
{
    sockaddr_in address{};
    int length = sizeof address;
    EXPECT_EQ(winsock::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin_port);
}

// Start-up is counted: each successful WSAStartup needs its own WSACleanup, and sockets can only
// be made while the count is above zero.
TEST(WinsockStartup, UseCountGuardsSocketCreation)
{
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(winsock::WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(winsock::WSAStartup(MAKEWORD(1, 0), nullptr), WSAVERNOTSUPPORTED);
    WSADATA data;
    // Version 2.2 is accepted, but the layer reports 1.1 in wVersion, while version 1.0 is refused
    // outright.
    ASSERT_EQ(winsock::WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    ASSERT_EQ(winsock::WSAStartup(MAKEWORD(1, 1), nullptr), 0);
    // The count was 2, so this cleanup leaves it at 1 and the socket below can still be created;
    // the third cleanup has nothing to undo and fails.
    EXPECT_EQ(winsock::WSACleanup(), 0);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(winsock::closesocket(s), 0);
    EXPECT_EQ(winsock::WSACleanup(), 0);
    EXPECT_EQ(winsock::WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockErrors, ErrnoValuesMapToTheirWindowsCodes)
{
    // EWOULDBLOCK and EINPROGRESS both map to the same code; an errno missing from the mapping,
    // such as 12345, falls back to WSAEINVAL.
    const std::pair<int, int> cases[] = {
        {EINTR, 10004},        {EWOULDBLOCK, 10035},  {EINPROGRESS, 10035}, {ENOTSOCK, 10038},
        {EMSGSIZE, 10040},     {EADDRINUSE, 10048},   {ECONNABORTED, 10053}, {ECONNRESET, 10054},
        {ENOTCONN, 10057},     {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},
        {EAFNOSUPPORT, 10047}, {ENOBUFS, 10055},      {EISCONN, 10056},      {12345, WSAEINVAL},
    };
    for (auto [err, code] : cases)
        EXPECT_EQ(winsock::WSAErrorFromErrno(err), code) << "errno " << err;
}

class Winsock : public ::testing::Test {
protected:
    // Every fixture test runs with the start-up count at 1; TearDown ignores the result of the
    // cleanup.
    void SetUp() override { ASSERT_EQ(winsock::WSAStartup(MAKEWORD(1, 1), nullptr), 0); }
    void TearDown() override { winsock::WSACleanup(); }

    // A connected pair over loopback: client and the accepted server side.
    void Pair(SOCKET& client, SOCKET& server)
    {
        // The listener binds to port 0 with a backlog of 1. The blocking connect can finish before
        // accept is called because the pending connection is queued. Closing the listener
        // afterwards leaves the accepted pair open.
        SOCKET listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        ASSERT_EQ(winsock::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(winsock::listen(listener, 1), 0);
        address = Loopback(PortOf(listener));
        client = winsock::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(winsock::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server = winsock::accept(listener, nullptr, nullptr);
        ASSERT_NE(server, INVALID_SOCKET);
        winsock::closesocket(listener);
    }
};

TEST_F(Winsock, RefusedConnectionAndClosedHandlesReportTheirCodes)
{
    // Binds a probe to learn a free port, then closes it so that nothing listens there and the
    // connect is refused.
    SOCKET probe = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in free = Loopback(0);
    ASSERT_EQ(winsock::bind(probe, reinterpret_cast<sockaddr*>(&free), sizeof free), 0);
    sockaddr_in target = Loopback(PortOf(probe));
    winsock::closesocket(probe);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(winsock::connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAECONNREFUSED);
    EXPECT_EQ(winsock::closesocket(s), 0);
    char byte;
    // Once closed, the handle is no longer a socket: recv reports WSAENOTSOCK, and a second close
    // fails as well.
    EXPECT_EQ(winsock::recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(winsock::closesocket(s), SOCKET_ERROR);
    SOCKET next = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(next, s); // handles are never reused
    winsock::closesocket(next);
}

TEST_F(Winsock, BlockedReceiveEndsWhenAnotherThreadClosesTheSocket)
{
    SOCKET client, server;
    Pair(client, server);
    std::atomic<int> result{0}, error{0};
    // The reader blocks in recv because the client never sends.
    std::thread reader([&] {
        char buffer[16];
        result = winsock::recv(server, buffer, sizeof buffer, 0);
        error = winsock::WSAGetLastError();
    });
    // The sleep gives the reader time to block before the close, so the close has to wake a recv
    // that is already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    winsock::closesocket(server);
    reader.join();
    // The reader must end within 2 s, with recv failing as WSAEINTR rather than hanging or
    // returning 0.
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_EQ(result.load(), SOCKET_ERROR);
    EXPECT_EQ(error.load(), WSAEINTR);
    winsock::closesocket(client);
}

TEST_F(Winsock, BlockedReceiveEndsWhenItsThreadIsCancelled)
{
    SOCKET client, server;
    Pair(client, server);
    struct Arg {
        SOCKET s;
    } arg{server};
    // The thread comes from the layer's CreateThread so that StopThread can cancel it. `arg` stays
    // valid because the test waits for the thread to end before leaving.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            char buffer[16];
            winsock::recv(static_cast<Arg*>(p)->s, buffer, sizeof buffer, 0);
            return 0;
        },
        &arg, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    // With a bound of 0 the thread cannot end in time, so StopThread returns WAIT_TIMEOUT and
    // cancels it. The recv never returns normally, and the exit code becomes 7 instead of the
    // lambda's 0.
    EXPECT_EQ(StopThread(thread, 0, 7), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 2000), WAIT_OBJECT_0);
    EXPECT_LT(ElapsedMs(start), 2000);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
    winsock::closesocket(server);
    winsock::closesocket(client);
}

TEST_F(Winsock, NonBlockingModeTimeoutsAndPendingCount)
{
    SOCKET client, server;
    Pair(client, server);
    char buffer[16];
    u_long on = 1;
    // A nonzero FIONBIO value turns on non-blocking mode; with nothing sent yet, recv fails at
    // once with WSAEWOULDBLOCK.
    ASSERT_EQ(winsock::ioctlsocket(server, FIONBIO, &on), 0);
    EXPECT_EQ(winsock::recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAEWOULDBLOCK);
    u_long off = 0;
    ASSERT_EQ(winsock::ioctlsocket(server, FIONBIO, &off), 0);
    DWORD timeout = 200;
    // The receive time-out is a DWORD in milliseconds. The elapsed check allows 150 ms rather than
    // 200 to leave room for timer slack.
    ASSERT_EQ(winsock::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(winsock::recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_GE(ElapsedMs(start), 150);
    ASSERT_EQ(winsock::send(client, "abcde", 5, 0), 5);
    u_long pending = 0;
    // Polls FIONREAD up to 200 times, 5 ms apart (about 1 s), until all 5 bytes have arrived, so
    // the single recv below gets every byte.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 200 && pending < 5; ++i) {
            winsock::ioctlsocket(server, FIONREAD, &pending);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pending == 5;
    }());
    EXPECT_EQ(winsock::recv(server, buffer, sizeof buffer, 0), 5);
    winsock::closesocket(server);
    winsock::closesocket(client);
}

TEST_F(Winsock, SelectReportsReadySocketsAndTimesOut)
{
    SOCKET client, server;
    Pair(client, server);
    // This fd_set keeps a count of members rather than a bitmask, and select's first argument is
    // passed as 0. select rewrites the set in place to hold only the ready sockets.
    winsock::fd_set set;
    winsock::FdZero(&set);
    winsock::FdSet(server, &set);
    timeval zero{0, 0};
    // Nothing is ready and the time-out is zero, so select leaves the set empty, which is why both
    // sockets are added again after the send.
    EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &zero), 0);
    EXPECT_EQ(set.fd_count, 0u);
    ASSERT_EQ(winsock::send(client, "x", 1, 0), 1);
    winsock::FdSet(server, &set);
    winsock::FdSet(client, &set);
    timeval second{1, 0};
    // Only the server has data pending, so select counts 1 and keeps just the server in the set.
    EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &second), 1);
    EXPECT_TRUE(winsock::FdIsSet(server, &set));
    EXPECT_FALSE(winsock::FdIsSet(client, &set));
    winsock::fd_set empty;
    winsock::FdZero(&empty);
    // A select given no sockets at all is an error here, not a plain wait.
    EXPECT_EQ(winsock::select(0, &empty, nullptr, nullptr, &zero), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAEINVAL);
    winsock::closesocket(server);
    winsock::closesocket(client);
}

TEST_F(Winsock, SendingToAResetPeerOrAfterOwnShutdownFailsWithoutSignal)
{
    SOCKET client, server;
    Pair(client, server);
    // After its own SD_SEND shutdown, the client's send fails with WSAESHUTDOWN; the process
    // survives every failed send in this test.
    ASSERT_EQ(winsock::shutdown(client, SD_SEND), 0);
    EXPECT_EQ(winsock::send(client, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAESHUTDOWN);
    // Linger switched on with a zero time-out makes closesocket reset the connection instead of
    // closing it gracefully.
    linger hard{1, 0};
    ASSERT_EQ(winsock::setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard), 0);
    winsock::closesocket(server);
    SOCKET other, otherServer;
    Pair(other, otherServer);
    ASSERT_EQ(winsock::setsockopt(otherServer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard), 0);
    winsock::closesocket(otherServer);
    int result = 0;
    // The reset reaches the peer asynchronously, so early sends may still succeed; the loop tries
    // up to 10 times, 10 ms apart, until one fails.
    for (int i = 0; i < 10 && result != SOCKET_ERROR; ++i) {
        result = winsock::send(other, "y", 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAECONNRESET);
    winsock::closesocket(other);
    winsock::closesocket(client);
}

TEST_F(Winsock, DatagramsTooLargeAndTheBroadcastRedirection)
{
    SOCKET receiver = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback(0);
    ASSERT_EQ(winsock::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    u_short port = PortOf(receiver);
    SOCKET sender = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    BOOL on = TRUE;
    // SO_BROADCAST must be on for a send to the broadcast address to be accepted.
    ASSERT_EQ(winsock::setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on), 0);
    // Redirected to loopback: this datagram never reaches a network.
    winsock::WSASetBroadcastAddress(htonl(INADDR_LOOPBACK));
    sockaddr_in broadcast{};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(port);
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // The destination is the broadcast address, which the layer sends to the address set just
    // above, so the datagram lands on the loopback receiver.
    ASSERT_EQ(winsock::sendto(sender, "0123456789", 10, 0, reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast), 10);
    char small[4];
    sockaddr_in from{};
    int fromLength = sizeof from;
    // The 4-byte buffer cannot hold the 10-byte datagram, so recvfrom fails with WSAEMSGSIZE but
    // still fills the buffer with the first bytes and reports the sender.
    EXPECT_EQ(winsock::recvfrom(receiver, small, sizeof small, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::memcmp(small, "0123", 4), 0);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    winsock::closesocket(sender);
    winsock::closesocket(receiver);
}

TEST_F(Winsock, LookupsResolveNumbersAndReportUnknownNames)
{
    // A dotted number is resolved directly; h_addr_list[0] holds the address in network order.
    hostent* entry = winsock::gethostbyname("127.0.0.1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->h_addrtype, AF_INET);
    in_addr first;
    std::memcpy(&first, entry->h_addr_list[0], sizeof first);
    EXPECT_EQ(first.s_addr, htonl(INADDR_LOOPBACK));
    // A label longer than 63 characters is refused locally: no query leaves the machine.
    std::string bad(64, 'a');
    bad += " bad.invalid";
    EXPECT_EQ(winsock::gethostbyname(bad.c_str()), nullptr);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAHOST_NOT_FOUND);
    // A null name fails with WSAEFAULT rather than WSAHOST_NOT_FOUND.
    EXPECT_EQ(winsock::gethostbyname(nullptr), nullptr);
    EXPECT_EQ(winsock::WSAGetLastError(), WSAEFAULT);
}

} // namespace
