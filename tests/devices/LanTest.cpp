// The socket device over real loopback sockets: connecting, the watch thread's chunks, peer close
// and reset, the telnet filter, listening and accepting, UDP broadcast and responder, scripts
// through the socket, and the bounded stop. Nothing is sent anywhere but 127.0.0.1.
#include "DeviceTestSupport.h"

#include "devices/CLan.h"
#include "platform/CFile.h"
#include "platform/Threads.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace devtest;

namespace {

// Every connection in this file targets this address, so no test reaches another host.
const char* kLoopback = "127.0.0.1";

// Records what the watch thread hands over, instead of running the base's receive cycle.
class RecordingLan : public CLan {
public:
    // Disconnects while the object is still a RecordingLan, so callbacks that arrive during the
    // stop still reach the overrides below and m_lock.
    ~RecordingLan() override { Disconnect(); }

    // Accessors return copies under m_lock, because the watch thread appends to these members
    // while the test reads them.
    std::vector<DWORD> Sizes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sizes;
    }
    Bytes Received()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_bytes;
    }
    std::vector<DWORD> DisconnectThreads()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_disconnectThreads;
    }
    std::vector<std::pair<Bytes, sockaddr_in>> Datagrams()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_datagrams;
    }

protected:
    // Called with each received chunk. One m_sizes entry per call lets a test see how the data was
    // split.
    void DataDone(BYTE* data, DWORD length) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sizes.push_back(length);
        m_bytes.append(reinterpret_cast<const char*>(data), length);
    }
    // Records the calling thread's id, which tells a call from the watch thread apart from the
    // owner's Disconnect, then keeps the base behaviour.
    void DisconnectDone() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_disconnectThreads.push_back(GetCurrentThreadId());
        }
        CLan::DisconnectDone();
    }
    // Copies the sender's address as IPv4, as every socket in these tests is.
    void DatagramProcessing(BYTE* data, DWORD length, sockaddr& from) override
    {
        sockaddr_in sender;
        std::memcpy(&sender, &from, sizeof sender);
        std::lock_guard<std::mutex> lock(m_lock);
        m_datagrams.emplace_back(Bytes(reinterpret_cast<const char*>(data), length), sender);
    }

private:
    std::mutex m_lock;
    std::vector<DWORD> m_sizes;
    Bytes m_bytes;
    std::vector<DWORD> m_disconnectThreads;
    std::vector<std::pair<Bytes, sockaddr_in>> m_datagrams;
};

TEST(Lan, UnresolvableHostFailsCleanlyAndALaterConnectSucceeds)
{
    TcpPeer peer;
    RecordingLan lan;
    // A label longer than 63 characters is refused by the resolver itself: no query leaves the machine.
    std::string bad(64, 'a');
    bad += " bad.invalid";
    // The name is 64 + 12 = 76 characters. This failed Connect must leave the same object able to
    // connect below.
    EXPECT_FALSE(lan.Connect(CString(bad.c_str()), peer.Port()));
    EXPECT_FALSE(lan.IsConnected());
    ASSERT_TRUE(lan.Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(lan.IsConnected());
}

TEST(Lan, ConnectionRefusedReleasesEverything)
{
    RecordingLan lan;
    // FreePort gives a port with nothing listening, so the connect is refused, and IsConnected
    // stays FALSE afterwards.
    EXPECT_FALSE(lan.Connect(kLoopback, FreePort(SOCK_STREAM)));
    EXPECT_FALSE(lan.IsConnected());
}

TEST(Lan, ThreeThousandBytesArriveInChunksOfAtMost1024)
{
    TcpPeer peer;
    RecordingLan lan;
    ASSERT_TRUE(lan.Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    Bytes payload;
    // A repeating alphabet makes any reordering visible. The expected sizes add up to 1024 + 1024
    // + 952 = 3000.
    for (int i = 0; i < 3000; ++i)
        payload += static_cast<char>('a' + i % 26);
    peer.Send(payload);
    ASSERT_TRUE(WaitUntil([&] { return lan.Received().size() >= payload.size(); }));
    EXPECT_EQ(lan.Received(), payload);
    EXPECT_EQ(lan.Sizes(), (std::vector<DWORD>{1024, 1024, 952}));
}

TEST(Lan, PeerCloseDeliversDisconnectDoneOnceAndDisconnectASecondTime)
{
    TcpPeer peer;
    RecordingLan lan;
    ASSERT_TRUE(lan.Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    // Closing the accepted side makes the device's watch thread see the end of the stream.
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return lan.DisconnectThreads().size() == 1; }));
    // The pause gives any second DisconnectDone time to appear, so the count proves it fired only
    // once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(lan.DisconnectThreads().size(), 1u);
    // A thread id other than the test's shows that the first DisconnectDone came from the watch
    // thread.
    EXPECT_NE(lan.DisconnectThreads()[0], GetCurrentThreadId());
    // Still connected in the device's sense until the owner disconnects.
    EXPECT_TRUE(lan.IsConnected());
    // Connect is refused while the device still counts as connected.
    EXPECT_FALSE(lan.Connect(kLoopback, peer.Port()));
    lan.Disconnect();
    // The owner's Disconnect brings a second DisconnectDone, this time on the test thread.
    // Afterwards the device can connect again.
    ASSERT_EQ(lan.DisconnectThreads().size(), 2u);
    EXPECT_EQ(lan.DisconnectThreads()[1], GetCurrentThreadId());
    EXPECT_FALSE(lan.IsConnected());
    EXPECT_TRUE(lan.Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
}

TEST(Lan, DisconnectFromTheWatchThreadItselfThenDestroy)
{
    // Calls Disconnect from inside DataDone, on the watch thread itself.
    struct SelfClosing : RecordingLan {
        void DataDone(BYTE* data, DWORD length) override
        {
            RecordingLan::DataDone(data, length);
            Disconnect();
        }
    };
    TcpPeer peer;
    auto lan = std::make_unique<SelfClosing>();
    ASSERT_TRUE(lan->Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    peer.Send("bye");
    ASSERT_TRUE(WaitUntil([&] { return lan->DisconnectThreads().size() == 1; }));
    EXPECT_EQ(lan->Received(), "bye");
    EXPECT_FALSE(lan->IsConnected());
    // The destructor waits for the watch thread that disconnected itself.
    lan.reset();
}

TEST(Lan, TelnetFilterRefusesDoAndRemovesOptionCommands)
{
    TcpPeer peer;
    RecordingLan lan;
    // Set before connecting, so the filter applies from the first chunk.
    lan.m_telnetFilter = TRUE;
    ASSERT_TRUE(lan.Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    // 12 bytes: a 3-byte command, "hello", another 3-byte command, then "x". Both commands are
    // removed, leaving 6 data bytes.
    peer.Send(Bytes("\xFF\xFD\x01" "hello" "\xFF\xFB\x03" "x", 12));
    ASSERT_TRUE(WaitUntil([&] { return lan.Received().size() >= 6; }));
    EXPECT_EQ(lan.Received(), "hellox");
    // Only the first command draws a 3-byte answer. ReceiveFor then shows nothing else arrives
    // within 200 ms.
    EXPECT_EQ(peer.Receive(3), Bytes("\xFF\xFC\x01", 3));
    EXPECT_EQ(peer.ReceiveFor(200), "");
    // An IAC among the last two bytes of a chunk stays in the data.
    peer.Send(Bytes("y\xFF", 2));
    ASSERT_TRUE(WaitUntil([&] { return lan.Received().size() >= 8; }));
    EXPECT_EQ(lan.Received(), Bytes("hellox" "y\xFF", 8));
}

TEST(Lan, WriteAfterThePeerResetReportsTheResetText)
{
    NotifyWindow window;
    TcpPeer peer;
    RecordingLan lan;
    window.Attach(lan);
    ASSERT_TRUE(lan.Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    // A reset rather than an orderly close, so later writes fail with the reset's error text.
    peer.Reset();
    ASSERT_TRUE(WaitUntil([&] { return lan.DisconnectThreads().size() == 1; }));
    BYTE byte = 'x';
    BOOL result = TRUE;
    // Tries up to five writes and stops at the first FALSE; only one write has to fail.
    for (int i = 0; i < 5 && result; ++i)
        result = lan.Write(&byte, 1);
    EXPECT_FALSE(result);
    // The peer-closed DisconnectDone cleared the window; enable it again to hear the error.
    window.Attach(lan);
    EXPECT_FALSE(lan.Write(&byte, 1));
    auto errors = window.Of(NotifyError);
    ASSERT_FALSE(errors.empty());
    // The last error notification carries the text, with wParam 0.
    EXPECT_EQ(errors.back().bytes, "The virtual circuit was reset by the remote side");
    EXPECT_EQ(errors.back().wParam, 0u);
}

TEST(Lan, NamesPortAndPersistence)
{
    CLan fresh;
    CString name;
    fresh.GetName(name);
    // With no host set, the name shows only the port, 23.
    EXPECT_EQ(name, "TCP/IP :23");

    TempDir dir;
    std::string path = dir / "lan.bin";
    CLan lan;
    TcpPeer peer;
    ASSERT_TRUE(lan.Connect("127.0.0.1", peer.Port()));
    lan.GetName(name);
    EXPECT_EQ(name, CString(("TCP/IP 127.0.0.1:" + std::to_string(peer.Port())).c_str()));
    lan.SetConnectScript("go");
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive archive(&file, CArchive::store);
        lan.Serialize(archive);
    }
    // The expected archive is length byte 9 and the 9-character host, then the port as two bytes
    // low first, then length byte 2 and "go", then four zero bytes. For example, port 0x9C41 is
    // stored as 0x41 then 0x9C.
    Bytes expected = Bytes("\x09" "127.0.0.1", 10);
    expected += static_cast<char>(peer.Port() & 0xFF);
    expected += static_cast<char>(peer.Port() >> 8);
    expected += Bytes("\x02go\x00\x00\x00\x00", 7);
    EXPECT_EQ(dir.Read("lan.bin"), expected);
    CLan loaded;
    // Loads the file into a fresh device to check that host, port and script come back.
    CFile file(path.c_str(), CFile::modeRead);
    CArchive archive(&file, CArchive::load);
    loaded.Serialize(archive);
    EXPECT_EQ(loaded.GetHost(), "127.0.0.1");
    EXPECT_EQ(loaded.GetPort(), peer.Port());
    EXPECT_EQ(loaded.GetConnectScript(), "go");
    lan.Disconnect();
}

int ConnectTo(UINT port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

TEST(Lan, ListenerHandsTheCallToTheWindowWhichAcceptsIntoANewDevice)
{
    NotifyWindow window;
    CLan listener;
    std::unique_ptr<RecordingLan> accepted;
    std::atomic<BOOL> acceptResult{FALSE};
    // Runs on the window thread. On the first call notification it builds a device and accepts the
    // waiting connection by reading lParam as the listening CDevice. The !accepted check keeps a
    // second call from replacing that device.
    window.hook = [&](const Notification& n) -> LRESULT {
        if (n.index == NotifyCall && !accepted) {
            accepted = std::make_unique<RecordingLan>();
            acceptResult = accepted->Connect(*reinterpret_cast<CDevice*>(n.lParam));
        }
        return 0;
    };
    window.Attach(listener);
    UINT port = FreePort(SOCK_STREAM);
    ASSERT_TRUE(listener.DoListening(port));
    EXPECT_FALSE(listener.IsConnected());
    int client = ConnectTo(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(window.WaitCount(NotifyCall, 1));
    // acceptResult is atomic because the window thread writes it while this thread reads it.
    ASSERT_TRUE(WaitUntil([&] { return acceptResult.load() == TRUE; }));
    EXPECT_EQ(accepted->GetHost(), "127.0.0.1");
    EXPECT_EQ(accepted->GetPort(), port);
    CString message;
    EXPECT_TRUE(accepted->IsAccessGranted(inet_addr("127.0.0.0"), inet_addr("255.0.0.0"), message));
    EXPECT_EQ(message, "Connection from 127.0.0.1. (Accepted)");
    EXPECT_FALSE(accepted->IsAccessGranted(inet_addr("192.168.1.0"), inet_addr("255.255.255.0"), message));
    EXPECT_EQ(message, "Connection from 127.0.0.1. (Forbidden)");
    // Two bytes from the client must reach the accepted device's DataDone.
    ASSERT_EQ(::send(client, "hi", 2, MSG_NOSIGNAL), 2);
    ASSERT_TRUE(WaitUntil([&] { return accepted->Received() == "hi"; }));
    ::close(client);
    accepted->Disconnect();
    listener.Disconnect();
}

TEST(Lan, ListenerWithoutWindowClosesWaitingConnections)
{
    CLan listener;
    UINT port = FreePort(SOCK_STREAM);
    ASSERT_TRUE(listener.DoListening(port));
    int client = ConnectTo(port);
    ASSERT_GE(client, 0);
    pollfd fd{client, POLLIN, 0};
    // With no window to take the call, the listener closes the connection. poll reports it
    // readable and recv returns 0 or an error.
    ASSERT_EQ(::poll(&fd, 1, kGenerousMs), 1);
    char byte;
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    ::close(client);
    // Accepting from a listener with nothing waiting fails at once instead of blocking.
    CLan other;
    EXPECT_FALSE(other.Connect(listener));
    EXPECT_FALSE(other.IsConnected());
    listener.Disconnect();
}

int UdpSocket(UINT port)
{
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

Bytes ReceiveDatagram(int s, sockaddr_in* from)
{
    pollfd fd{s, POLLIN, 0};
    if (::poll(&fd, 1, kGenerousMs) != 1)
        return "<none>";
    char buffer[2048];
    socklen_t length = sizeof *from;
    ssize_t n = ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(from), &length);
    return n < 0 ? "<error>" : Bytes(buffer, static_cast<size_t>(n));
}

TEST(Lan, AutoReplyAnswersEachDatagramToItsSender)
{
    RecordingLan responder;
    UINT port = FreePort(SOCK_DGRAM);
    ASSERT_TRUE(responder.AutoReply(port, "PONG"));
    EXPECT_TRUE(responder.IsConnected());
    int client = UdpSocket(0);
    ASSERT_GE(client, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Two rounds show that each datagram is answered, not only the first.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(::sendto(client, "PING", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
        sockaddr_in from{};
        EXPECT_EQ(ReceiveDatagram(client, &from), "PONG");
        // The reply comes from the responder's own port.
        EXPECT_EQ(ntohs(from.sin_port), port);
    }
    // The answer goes out before the datagram is handed on.
    EXPECT_TRUE(WaitUntil([&] { return responder.Received() == "PINGPING"; }));
    ::close(client);
    responder.Disconnect();
}

TEST(Lan, BroadcastGoesToTheConfiguredAddressAndAnswersReachDatagramProcessing)
{
    // Set again inside the test, so the broadcast reaches the server socket bound on 127.0.0.1.
    winsock::WSASetBroadcastAddress(htonl(INADDR_LOOPBACK));
    UINT port = FreePort(SOCK_DGRAM);
    int server = UdpSocket(port);
    ASSERT_GE(server, 0);
    RecordingLan searcher;
    searcher.SendBroadcast("Query to new game...", port);
    EXPECT_TRUE(searcher.IsConnected());
    sockaddr_in from{};
    ASSERT_EQ(ReceiveDatagram(server, &from), "Query to new game...");
    const char answer[] = "Personal kelmar server";
    // Answers to the address the query came from, the searcher's socket. sizeof answer - 1 drops
    // the terminating zero.
    ASSERT_GT(::sendto(server, answer, sizeof answer - 1, 0, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    ASSERT_TRUE(WaitUntil([&] { return !searcher.Datagrams().empty(); }));
    auto got = searcher.Datagrams();
    EXPECT_EQ(got[0].first, answer);
    // The answer's sender, as DatagramProcessing saw it, is the server at loopback:port.
    EXPECT_EQ(got[0].second.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(got[0].second.sin_port), port);
    // A second broadcast restarts the device.
    searcher.SendBroadcast("again", port);
    EXPECT_EQ(ReceiveDatagram(server, &from), "again");
    ::close(server);
    searcher.Disconnect();
}

TEST(Lan, ScriptDialogueThroughTheSocket)
{
    NotifyWindow window;
    TcpPeer peer;
    CLan lan;
    window.Attach(lan);
    ASSERT_TRUE(lan.Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(window.WaitCount(NotifyConnected, 1));
    // The peer first sees "LOGIN\r". Only after a reply containing "OK" arrives does "NEXT\r\n"
    // follow.
    ASSERT_TRUE(lan.WriteEx("LOGIN\\M@5#OK#\r\nNEXT\\m\\j"));
    EXPECT_EQ(peer.Receive(6), "LOGIN\r");
    // "OK" is split across two sends, so the script's wait must match across chunks. Only the "yy"
    // after it reaches the window as data.
    peer.Send("xxO");
    peer.Send("Kyy");
    EXPECT_EQ(peer.Receive(6), "NEXT\r\n");
    ASSERT_TRUE(window.WaitCount(NotifyData, 1));
    EXPECT_EQ(window.Data(), "yy");
    lan.Disconnect();
    // Exactly one disconnected notification results from the owner's Disconnect.
    EXPECT_EQ(window.Of(NotifyDisconnected).size(), 1u);
}

TEST(Lan, DisconnectIsBoundedWhenANotificationHandlerBlocks)
{
    BlockedWindow blocked;
    TcpPeer peer;
    // Allocated on the heap, so the device can be destroyed while the window thread is still held.
    auto* lan = new CLan;
    blocked.Window().Attach(*lan);
    ASSERT_TRUE(lan->Connect(kLoopback, peer.Port()));
    ASSERT_TRUE(peer.Accept());
    peer.Send("block");
    // A worker is now stuck inside the blocked data handler.
    ASSERT_TRUE(blocked.WaitEntered());
    auto start = std::chrono::steady_clock::now();
    lan->Disconnect();
    // Disconnect must return in under 8000 ms even though the handler has not returned.
    EXPECT_LT(ElapsedMs(start), 8000);
    delete lan;
    blocked.Release();
    // The pause gives the released window thread time to leave the hook before the test's objects
    // go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace
