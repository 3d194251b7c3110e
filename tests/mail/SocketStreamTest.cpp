// The socket stream under the mail clients, against the scripted loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "platform/Winsock.h"
#include "plugin/mail/CTcpClient.h"
#include "tests/mail/ScriptedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reads one line into a 1024-byte buffer, so callers keep length below that (the tests use 255); a
// result of zero or below comes back as "<n>", so an end or an error code shows plainly when a
// comparison fails.
std::string Line(CTcpClient& client, int length)
{
    char buffer[1024];
    const int got = client.ReadLine(buffer, length);
    return got > 0 ? std::string(buffer, size_t(got)) : "<" + std::to_string(got) + ">";
}

// The server is declared before the client, so it is built first and destroyed last, and the
// client never outlives its peer.
struct Connected {
    ScriptedServer server;
    CTcpClient client{0, '\n'};

    // The script is queued before connecting, so it is in place when the client arrives; a failed
    // connect is only recorded, so the reads that follow fail visibly rather than the test
    // stopping here.
    explicit Connected(std::vector<ScriptedServer::Step> steps, ScriptedServer::End end = ScriptedServer::End::Close)
    {
        server.Queue(std::move(steps), end);
        const int result = client.Connect("127.0.0.1", server.PortText().c_str());
        EXPECT_GT(result, 0);
    }
};

} // namespace

TEST(SocketStream, ReadLineReturnsPiecesOfAtMostTheLengthAndZeroWhenThePeerClosesMidLine)
{
    // 299 bytes then a newline: with a length of 255 the first read returns 255 bytes, and the
    // second returns the remaining 299 - 255 = 44 plus the newline.
    const std::string longLine = std::string(299, 'x') + "\n";
    Connected link({longLine + "abc"});
    EXPECT_EQ(Line(link.client, 255), std::string(255, 'x'));
    EXPECT_EQ(Line(link.client, 255), std::string(44, 'x') + "\n");
    // Three bytes without their terminator, then the peer closes: nothing is returned.
    EXPECT_EQ(Line(link.client, 255), "<0>");
    // A zero length returns 0 without reading.
    char byte;
    EXPECT_EQ(link.client.ReadLine(&byte, 0), 0);
}

TEST(SocketStream, PeekReceiveAndReadLineSeeOneByteStream)
{
    // The checks below show that Peek does not consume: the two peeked bytes "de" are read again
    // by Receive, and ReadLine continues right after "def".
    Connected link({"abc\ndefgh\n"});
    EXPECT_EQ(Line(link.client, 255), "abc\n");
    char buffer[8] = {};
    ASSERT_EQ(link.client.Peek(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "de");
    ASSERT_EQ(link.client.Receive(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "def");
    EXPECT_EQ(Line(link.client, 255), "gh\n");
    // Once the peer has closed, Receive returns 0 and the stream marks itself broken.
    EXPECT_EQ(link.client.Receive(buffer, 8), 0);   // closed by the peer
    EXPECT_TRUE(link.client.IsBroken());
}

TEST(SocketStream, SendAllDeliversEverything)
{
    ScriptedServer server;
    // The server sends "hello\n", then records what the client sends up to "END\n" as one command
    // before answering "bye\n", as the final comparison of the whole buffer shows.
    server.Queue({ScriptedServer::Step("hello\n", "END\n"), "bye\n"});
    CTcpClient client(0, '\n');
    ASSERT_GT(client.Connect("127.0.0.1", server.PortText().c_str()), 0);
    EXPECT_EQ(Line(client, 255), "hello\n");
    const std::string big = std::string(300000, 'y') + "END\n";
    EXPECT_EQ(client.SendAll(big.data(), int(big.size())), int(big.size()));
    EXPECT_EQ(Line(client, 255), "bye\n");
    // The test waits until the server has recorded the command before reading Commands.
    ASSERT_TRUE(server.WaitForCommands(1));
    EXPECT_EQ(server.Commands()[0], big);
}

TEST(SocketStream, ClosedAndUnconnectedStreamsAnswerPlainly)
{
    CTcpClient client(0, '\n');
    // Closing a stream that never connected still returns 1.
    EXPECT_EQ(client.CloseSocket(), 1);
    EXPECT_EQ(client.Wait(-1, 0, 1), 0);   // not connected: as if timed out, at once
    EXPECT_FALSE(client.IsConnected());

    ScriptedServer server;
    // Hold keeps the connection open after the script, so the short wait below times out with 0
    // instead of seeing a close.
    server.Queue({"late\n"}, ScriptedServer::End::Hold);
    ASSERT_GT(client.Connect("127.0.0.1", server.PortText().c_str()), 0);
    EXPECT_EQ(client.WaitReadable(-1, 0), 1);   // no time limit: returns once data is there
    EXPECT_EQ(Line(client, 255), "late\n");
    EXPECT_EQ(client.WaitReadable(0, 100000), 0);
    // With a zero limit the idle socket still reports writable.
    EXPECT_EQ(client.WaitWritable(0, 0), 1);
    EXPECT_EQ(client.CloseSocket(), 1);
    EXPECT_FALSE(client.IsConnected());
}

TEST(TcpClient, ResolvesPortsAndHostsWithoutAskingAnyOtherMachine)
{
    // Results are in network byte order, hence htons; leading digits are taken ("25abc" gives 25),
    // names go through the services file, and any failure gives -1.
    EXPECT_EQ(CTcpClient::ResolvePort("110"), htons(110));
    EXPECT_EQ(CTcpClient::ResolvePort("25abc"), htons(25));
    EXPECT_EQ(CTcpClient::ResolvePort("pop3"), htons(110));   // the services file
    EXPECT_EQ(CTcpClient::ResolvePort("no-such-service-here"), -1);
    EXPECT_EQ(CTcpClient::ResolvePort(""), -1);
    EXPECT_EQ(CTcpClient::ResolvePort(nullptr), -1);

    EXPECT_EQ(CTcpClient::ResolveHost("127.0.0.1"), inet_addr("127.0.0.1"));
    EXPECT_EQ(CTcpClient::ResolveHost("localhost"), inet_addr("127.0.0.1"));   // the hosts file
    // An out-of-range octet, an empty text and null all give 0xFFFFFFFF, the failure value of
    // inet_addr.
    EXPECT_EQ(CTcpClient::ResolveHost("999.1.1.1"), 0xFFFFFFFFu);
    EXPECT_EQ(CTcpClient::ResolveHost(""), 0xFFFFFFFFu);
    EXPECT_EQ(CTcpClient::ResolveHost(nullptr), 0xFFFFFFFFu);
}

TEST(TcpClient, FailedConnectionsGiveNegatedErrorCodes)
{
    int closedPort = 0;
    {
        // The server is destroyed at the end of this block, so its port no longer has a listener.
        ScriptedServer gone;   // a port that surely has no listener once this is destroyed
        closedPort = gone.Port();
    }
    CTcpClient client(0, '\n');
    // A refused connect returns the negated Windows Sockets error code.
    EXPECT_EQ(client.Connect("127.0.0.1", std::to_string(closedPort).c_str()), -WSAECONNREFUSED);
    EXPECT_FALSE(client.IsConnected());
    // An empty port text gives port 65535, where nothing listens here.
    EXPECT_LT(client.Connect("127.0.0.1", ""), 0);
    // The object is reusable after failures.
    ScriptedServer server;
    server.Queue({"ok\n"});
    EXPECT_GT(client.Connect("127.0.0.1", server.PortText().c_str()), 0);
    EXPECT_EQ(Line(client, 255), "ok\n");
}

TEST(SocketStream, StartsWindowsSocketsWithTheFirstStreamAndCleansUpWithTheLast)
{
    // The device library keeps its own start-up, so the layer's count is not ours to see; the
    // streams' count says when they start and clean up.
    ASSERT_EQ(CSocketStream::UseCount(), 0) << "another stream is still alive";
    {
        CTcpClient first(0, '\n');
        EXPECT_EQ(CSocketStream::UseCount(), 1);
        // A raw socket opens while only this stream lives, showing that the first stream started
        // the layer.
        const SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        winsock::closesocket(s);
        {
            CTcpClient second(0, '\n');
            EXPECT_EQ(CSocketStream::UseCount(), 2);
        }
        EXPECT_EQ(CSocketStream::UseCount(), 1);
    }
    EXPECT_EQ(CSocketStream::UseCount(), 0);
}

TEST(SocketStream, AServerThatStopsAnsweringEndsTheReadAfterTheIdleTimeout)
{
    // Hold leaves the connection silent after "+OK", so the next read can end only through the
    // idle timeout.
    Connected link({"+OK\n"}, ScriptedServer::End::Hold);
    EXPECT_EQ(Line(link.client, 255), "+OK\n");
    link.client.SetIdleTimeout(300);
    const auto start = Clock::now();
    EXPECT_EQ(Line(link.client, 255), "<" + std::to_string(-WSAETIMEDOUT) + ">");
    // 250 to 5000 ms around the 300 ms timeout leaves room for timer granularity and a slow
    // machine.
    EXPECT_GE(ElapsedMs(start), 250);
    EXPECT_LT(ElapsedMs(start), 5000);
}

namespace {
DWORD ReadForever(LPVOID param)
{
    char buffer[256];
    static_cast<CTcpClient*>(param)->ReadLine(buffer, 255);
    // The test expects the exit code passed to StopThread, not 7.
    return 7;   // reached only if the read returned instead of ending the thread
}
} // namespace

TEST(SocketStream, ACancelledThreadLeavesABlockedReadPromptly)
{
    // An empty step and Hold mean nothing arrives; with SetIdleTimeout(0) the read stays blocked,
    // which the 200 ms wait below confirms.
    Connected link({""}, ScriptedServer::End::Hold);
    link.client.SetIdleTimeout(0);
    HANDLE thread = CreateThread(nullptr, 0, &ReadForever, &link.client, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 200), WAIT_TIMEOUT);
    const auto start = Clock::now();
    // StopThread returns WAIT_TIMEOUT, and the thread must still end within 2 s with the exit code
    // passed as its third argument.
    EXPECT_EQ(StopThread(thread, 0, 0xFFFFFFFFu), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 2000), WAIT_OBJECT_0);
    EXPECT_LT(ElapsedMs(start), 2000);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
    CloseHandle(thread);
}
