/*
 * Carries device traffic over TCP or UDP sockets: a client connection (Connect), a listening
 * socket whose incoming calls another CLan takes over (DoListening, then Connect(listener)), or a
 * datagram socket for broadcasts and automatic replies (StartDatagram). Each mode stores its
 * socket in m_socket and starts one watch thread, which sends the connect notification, waits on
 * select and hands every received chunk to DataDone, the receive path of CDevice. Disconnect
 * closes the socket first, so the watch loop finds it gone and ends, then stops the workers and
 * waits for the watch thread. Connection settings are kept in atomics; the host and reply texts
 * are guarded by m_hostLock.
 */
#include "devices/CLan.h"

#include "devices/DeviceCore.h"
#include "devices/StringTable.h"
#include "platform/Handle.h"
#include "platform/ThreadCancelled.h"
#include "platform/Threads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// How long ReleaseWatchThread lets the watch thread end before StopThread gives up on it.
constexpr DWORD kWatchStopMs = 10000;
// Largest number of bytes read at once, so it is the largest chunk that DataDone ever receives.
constexpr DWORD kChunk = 1024;
constexpr DWORD kAcceptRetryMs = 10;
// After offering a waiting connection that nobody took, the next offer waits this long, so an
// unanswered call does not spin the watch thread.
constexpr DWORD kCallRepeatMs = 10;
// Pause after a failed select, so that a broken socket does not spin the watch thread.
constexpr DWORD kErrorRetryMs = 10;
// Telnet command bytes: interpret-as-command, DO and WONT.
constexpr BYTE IAC = 255, DO = 253, WONT = 252;

// Handed to WatchMain through CreateThread; WatchMain takes ownership and deletes it.
struct WatchStart {
    CLan* lan;
    // Keeps the device's shared state alive while the thread runs or unwinds.
    std::shared_ptr<portwell::DeviceCore> core;
};

// The buffer starts empty, so the result is an empty string when inet_ntop writes nothing.
CString Dotted(const sockaddr& address)
{
    sockaddr_in in;
    std::memcpy(&in, &address, sizeof in);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return CString(text);
}

void SetNonBlocking(SOCKET s)
{
    u_long on = 1;
    winsock::ioctlsocket(s, FIONBIO, &on);
}
// A script writes a line as several small pieces (text, then CR, then LF); waiting to gather
// them behind an unacknowledged one costs a delayed acknowledgement (tens of milliseconds) for
// every prompt of a dialogue.
void SendAtOnce(SOCKET s)
{
    const BOOL on = TRUE;
    winsock::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

} // namespace

CLan::CLan() = default;

// Copies the host, port and mode switches but not the socket, the peer or the auto-reply text.
CLan::CLan(CLan& other) : CDevice(other)
{
    {
        std::lock_guard<std::mutex> lock(other.m_hostLock);
        m_host = other.m_host;
    }
    m_port.store(other.m_port.load());
    m_datagram.store(other.m_datagram.load());
    m_autoReply.store(other.m_autoReply.load());
    m_telnetFilter.store(other.m_telnetFilter.load());
}

CLan::~CLan()
{
    // Clearing the socket first makes the watch loop return; the qualified call keeps Disconnect
    // from dispatching virtually inside a destructor.
    CloseSocket();
    CLan::Disconnect();
}

void CLan::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        // The port is stored as a WORD, so only its low 16 bits survive a round trip; the base
        // fields follow.
        archive << GetHost() << static_cast<WORD>(m_port.load());
    } else {
        CString host;
        WORD port;
        archive >> host >> port;
        {
            std::lock_guard<std::mutex> lock(m_hostLock);
            m_host = host;
        }
        m_port.store(port);
    }
    CDevice::Serialize(archive);
}

BOOL CLan::Connect(CString host, UINT port)
{
    {
        std::lock_guard<std::mutex> lock(m_hostLock);
        m_host = host;
    }
    m_port.store(port);
    return Connect();
}

BOOL CLan::Connect()
{
    // The workers start before the socket exists; the Attempt guard below stops them again on
    // every failed return.
    if (!CDevice::Connect())
        return FALSE;
    // Releases what a failed (or cancelled) connection attempt made.
    struct Attempt {
        CLan& lan;
        SOCKET socket = INVALID_SOCKET;
        bool done = false;
        ~Attempt()
        {
            if (done)
                return;
            if (socket != INVALID_SOCKET)
                winsock::closesocket(socket);
            // This stops only the workers; no DisconnectDone is sent for an attempt that never
            // connected.
            lan.CDevice::Disconnect();
        }
    } attempt{*this};

    attempt.socket = winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (attempt.socket == INVALID_SOCKET)
        return FALSE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(m_port.load()));
    CString host = GetHost();
    in_addr_t numeric = inet_addr(host.GetString());
    if (numeric == 0 || numeric == INADDR_NONE) {
        hostent* entry = winsock::gethostbyname(host.GetString());
        if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr)
            return FALSE;
        std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
    } else {
        address.sin_addr.s_addr = numeric;
    }
    if (winsock::connect(attempt.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        return FALSE;
    SendAtOnce(attempt.socket);
    // From here on m_socket owns the socket; if CreateWatchThread fails, it closes the socket
    // itself and the guard then stops only the workers.
    m_socket.store(attempt.socket);
    attempt.socket = INVALID_SOCKET;
    if (!CreateWatchThread())
        return FALSE;
    attempt.done = true;
    return TRUE;
}

BOOL CLan::Connect(CDevice& listener)
{
    auto* lan = dynamic_cast<CLan*>(&listener);
    if (lan == nullptr || !IsOK())
        return FALSE;
    SOCKET listening = lan->m_socket.load();
    // A zero in m_socket means no socket, so a listener that never listened, or has been closed,
    // is refused.
    if (listening == 0)
        return FALSE;
    if (!CDevice::Connect())
        return FALSE;
    sockaddr_in peer{};
    int length = sizeof peer;
    // The listener's socket is non-blocking: with no connection waiting this fails instead of
    // blocking the caller.
    SOCKET s = winsock::accept(listening, reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) {
        CDevice::Disconnect();
        return FALSE;
    }
    // The peer address is kept for IsAccessGranted and becomes this device's host as dotted text;
    // the port is copied from the listener.
    std::memcpy(&m_peer, &peer, sizeof m_peer);
    SendAtOnce(s);
    m_socket.store(s);
    if (!CreateWatchThread()) {
        CDevice::Disconnect();
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(m_hostLock);
        m_host = Dotted(m_peer);
    }
    m_port.store(lan->m_port.load());
    return TRUE;
}

BOOL CLan::DoListening(UINT port)
{
    // A listener needs an unused device: any open socket makes this fail.
    if (!IsOK() || m_socket.load() != 0)
        return FALSE;
    m_port.store(port);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return FALSE;
    // Lets a listener come back on its port while connections of the last one linger in TIME_WAIT,
    // as a Windows listener can; a second listener on the port is still refused.
    BOOL reuse = TRUE;
    winsock::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (winsock::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        winsock::listen(s, 5) == SOCKET_ERROR) {
        winsock::closesocket(s);
        return FALSE;
    }
    // Without this, a call taken by another thread before accept runs would leave accept blocking;
    // Connect(listener) relies on it failing instead.
    SetNonBlocking(s);
    m_socket.store(s);
    // The workers are not started here, so a listening device stays unconnected and only watches
    // for calls.
    return CreateWatchThread();
}

BOOL CLan::StartDatagram(UINT port, bool bindPort)
{
    // Any earlier connection is closed so the datagram socket replaces it.
    if (IsConnected())
        Disconnect();
    if (!CDevice::Connect())
        return FALSE;
    SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        CDevice::Disconnect();
        return FALSE;
    }
    if (bindPort) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (winsock::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
            winsock::closesocket(s);
            CDevice::Disconnect();
            return FALSE;
        }
    } else {
        BOOL on = TRUE;
        // Broadcast permission is needed only on the unbound, sending socket used by
        // SendBroadcast.
        winsock::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    }
    // The watch thread reads one datagram per readiness; a non-blocking socket guarantees that a
    // datagram gone meanwhile never blocks it.
    SetNonBlocking(s);
    // The mode flag is set before the socket is published, so the watch thread never reads this
    // socket as a stream.
    m_datagram.store(TRUE);
    m_socket.store(s);
    if (!CreateWatchThread()) {
        CDevice::Disconnect();
        return FALSE;
    }
    return TRUE;
}

void CLan::SendBroadcast(CString text, UINT port)
{
    // Each broadcast rebuilds the datagram socket through StartDatagram, closing whatever
    // connection was open.
    if (!StartDatagram(port, false))
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST); // the layer sends it to its configured broadcast address
    if (winsock::sendto(m_socket.load(), text.GetString(), text.GetLength(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == SOCKET_ERROR)
        ProcessError(0);
}

// The reply text is stored before the socket opens, so the first received datagram already gets
// the answer.
BOOL CLan::AutoReply(UINT port, CString reply)
{
    {
        std::lock_guard<std::mutex> lock(m_hostLock);
        m_reply = reply;
    }
    m_autoReply.store(TRUE);
    m_port.store(port);
    return StartDatagram(port, true);
}

void CLan::CloseSocket()
{
    // The exchange lets exactly one caller close a given socket even when several threads race
    // here, and zero marks the device as having none.
    SOCKET s = m_socket.exchange(0);
    if (s == 0)
        return;
    winsock::shutdown(s, SD_BOTH);
    winsock::closesocket(s);
}

void CLan::Disconnect()
{
    // The socket is cleared before the workers are signalled, so a watch loop blocked in select
    // ends within its one-second wait.
    if (!IsOK())
        return;
    CloseSocket();
    SignalWorkersToStop();
    ReleaseWatchThread();
    CDevice::Disconnect();
    DisconnectDone();
}

void CLan::ReleaseWatchThread()
{
    // Called on the watch thread itself (from DataDone) there is nothing to wait for: it ends when
    // it returns to its loop and finds the socket gone. Its handle is kept, so that the next
    // Disconnect, connection or the destructor waits for that end before the object changes.
    if (m_watchThreadId.load() == GetCurrentThreadId())
        return;
    HANDLE watch = m_watchThread.exchange(nullptr);
    if (watch == nullptr)
        return;
    // Waits up to kWatchStopMs; StopThread then cancels the thread, which is why WatchMain passes
    // ThreadCancelled on.
    StopThread(watch, kWatchStopMs, 1);
    CloseHandle(watch);
}

BOOL CLan::CreateWatchThread()
{
    if (m_watchThreadId.load() == GetCurrentThreadId()) {
        // A new connection made from the old watch thread: that thread ends after its DataDone.
        if (HANDLE old = m_watchThread.exchange(nullptr))
            CloseHandle(old);
    } else {
        ReleaseWatchThread();
    }
    auto* start = new WatchStart{this, CoreRef()};
    DWORD id = 0;
    // Starts suspended so the thread id and handle are stored before it runs; otherwise a
    // Disconnect made from its first DataDone might not recognise its own thread and would wait on
    // itself.
    HANDLE thread = CreateThread(nullptr, 0, WatchMain, start, CREATE_SUSPENDED, &id);
    if (thread == nullptr) {
        delete start;
        CloseSocket();
        return FALSE;
    }
    // Above normal priority lets the watch thread drain the socket ahead of the application
    // threads.
    SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
    m_watchThreadId.store(id);
    m_watchThread.store(thread);
    ResumeThread(thread);
    return TRUE;
}

DWORD CLan::WatchMain(LPVOID arg)
{
    std::unique_ptr<WatchStart> start(static_cast<WatchStart*>(arg));
    // This reference keeps the shared device state alive even if the device goes away while the
    // thread unwinds.
    std::shared_ptr<portwell::DeviceCore> core = start->core;
    core->MarkReaderThread();
    try {
        start->lan->Watch();
    } catch (const ThreadCancelled&) {
        // A cancellation must keep unwinding the thread, so it is not treated as an error.
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "portwell: a socket watch thread ended on an error: %s\n", error.what());
        return 1;
    }
    return 0;
}

void CLan::Watch()
{
    ConnectDone();
    BYTE buffer[kChunk];
    for (;;) {
        SOCKET s = m_socket.load();
        if (s == 0)
            return;
        winsock::fd_set readable;
        winsock::FdZero(&readable);
        winsock::FdSet(s, &readable);
        timeval second{1, 0};
        // The one-second timeout bounds how long the loop takes to see that the socket was closed.
        int ready = winsock::select(0, &readable, nullptr, nullptr, &second);
        if (ready == 0) {
            Sleep(0);
            continue;
        }
        if (ready == SOCKET_ERROR) {
            Sleep(kErrorRetryMs);
            continue;
        }
        u_long pending = 0;
        bool counted = winsock::ioctlsocket(s, FIONREAD, &pending) == 0;
        if (counted && m_datagram.load()) {
            // One datagram per pass: the count is the size of the next one only.
            DWORD length = static_cast<DWORD>(std::min<u_long>(std::max<u_long>(pending, 1), kChunk));
            Read(buffer, length);
            if (length != 0)
                DataDone(buffer, length);
            continue;
        }
        if (counted && pending > 0) {
            // A stream backlog is read in kChunk pieces: 2500 pending bytes go out as 1024, 1024
            // and 452.
            while (pending > 0) {
                DWORD length = static_cast<DWORD>(std::min<u_long>(pending, kChunk));
                pending -= length;
                Read(buffer, length);
                if (length != 0)
                    DataDone(buffer, length);
            }
            continue;
        }
        // Readable with nothing to read means either an incoming call on a listener or a stream
        // that the peer closed; a datagram socket just goes on watching.
        if (!AcceptCheck()) {
            if (!m_datagram.load()) {
                DisconnectDone();
                return;
            }
        } else {
            // The call stays pending until someone takes it, so the next offer is delayed by
            // kCallRepeatMs.
            Sleep(kCallRepeatMs);
        }
    }
}

BOOL CLan::AcceptCheck()
{
    for (;;) {
        SOCKET s = m_socket.load();
        if (s == 0)
            return FALSE;
        int listening = 0;
        int length = sizeof listening;
        if (winsock::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &length) ==
            SOCKET_ERROR) {
            // A blocking call still in progress is waited out with kAcceptRetryMs pauses; any
            // other error counts as not listening.
            if (winsock::WSAGetLastError() == WSAEINPROGRESS) {
                Sleep(kAcceptRetryMs);
                continue;
            }
            return FALSE;
        }
        if (!listening)
            return FALSE;
        CallDone();
        return TRUE;
    }
}

void CLan::CallDone()
{
    if (IsEnableNotify()) {
        CDevice::CallDone();
        return;
    }
    // With no window to offer the call to, it is accepted and closed at once, so the listener does
    // not stay readable forever.
    SOCKET s = winsock::accept(m_socket.load(), nullptr, nullptr);
    if (s != INVALID_SOCKET)
        winsock::closesocket(s);
}

void CLan::DatagramProcessing(BYTE*, DWORD, sockaddr&) {}

BOOL CLan::Read(BYTE* buffer, DWORD& length)
{
    if (!IsConnected()) {
        length = 0;
        return FALSE;
    }
    // Reads never exceed kChunk, whatever length the caller asks for.
    length = std::min(length, kChunk);
    length = m_datagram.load() ? ReadDatagram(buffer, length) : ReadStream(buffer, length);
    return TRUE;
}

DWORD CLan::ReadStream(BYTE* buffer, DWORD length)
{
    SOCKET s = m_socket.load();
    DWORD got = 0;
    while (got < length) {
        int n = winsock::recv(s, reinterpret_cast<char*>(buffer + got), static_cast<int>(length - got), 0);
        if (n == SOCKET_ERROR) {
            // Only an aborted connection closes the socket here; other errors just return 0, and
            // the watch loop tries again.
            if (winsock::WSAGetLastError() == WSAECONNABORTED)
                CloseSocket();
            return 0;
        }
        if (n == 0)
            break; // the peer closed: keep what arrived; the watch thread notices the end next
        got += static_cast<DWORD>(n);
    }
    // The Telnet filter is skipped for linked devices, so negotiation bytes pass to the partner
    // untouched.
    if (!m_telnetFilter.load() || IsLinkedDevice())
        return got;
    DWORD out = 0;
    for (DWORD i = 0; i < got;) {
        // Every complete IAC triple is dropped and each DO is refused with WONT for the same
        // option: FF FD 01 'a' sends FF FC 01 and yields just 'a'. An IAC among the last two bytes
        // is kept as data.
        if (buffer[i] == IAC && i + 2 < got) {
            if (buffer[i + 1] == DO) {
                BYTE refusal[3] = {IAC, WONT, buffer[i + 2]};
                Write(refusal, 3);
            }
            i += 3;
            continue;
        }
        buffer[out++] = buffer[i++];
    }
    return out;
}

DWORD CLan::ReadDatagram(BYTE* buffer, DWORD length)
{
    SOCKET s = m_socket.load();
    sockaddr from{};
    int fromLength = sizeof from;
    DWORD total = 0;
    int n = winsock::recvfrom(s, reinterpret_cast<char*>(buffer), static_cast<int>(length), 0, &from, &fromLength);
    if (n != SOCKET_ERROR) {
        total = static_cast<DWORD>(n);
        // Every answer reaches DatagramProcessing with its sender, whatever the platform reports.
        if (total != 0)
            DatagramProcessing(buffer, total, from);
    } else if (winsock::WSAGetLastError() == WSAECONNRESET) {
        // Drain what is queued after a reset report; each datagram with its own sender.
        bool failed = false;
        u_long next = 0;
        // Queued datagrams are placed one after another in the buffer until it is full; the reply
        // goes to the last sender.
        while (total < length && winsock::ioctlsocket(s, FIONREAD, &next) == 0 && next != 0) {
            sockaddr sender{};
            int senderLength = sizeof sender;
            int got = winsock::recvfrom(s, reinterpret_cast<char*>(buffer + total), static_cast<int>(length - total), 0,
                                        &sender, &senderLength);
            if (got == SOCKET_ERROR) {
                failed = true;
                break;
            }
            DatagramProcessing(buffer + total, static_cast<DWORD>(got), sender);
            total += static_cast<DWORD>(got);
            from = sender;
        }
        // One failed read discards everything drained, so nothing reaches DataDone, though
        // DatagramProcessing has already seen the earlier datagrams.
        if (failed)
            total = 0;
    }
    CString reply;
    {
        std::lock_guard<std::mutex> lock(m_hostLock);
        reply = m_reply;
    }
    // An automatic reply is sent only for a datagram that actually arrived, and only when a reply
    // text is set.
    if (m_autoReply.load() && !reply.IsEmpty() && total != 0)
        winsock::sendto(s, reply.GetString(), reply.GetLength(), 0, &from, sizeof from);
    return total;
}

BOOL CLan::Write(BYTE* data, DWORD length)
{
    if (!IsConnected())
        return FALSE;
    SOCKET s = m_socket.load();
    DWORD sent = 0;
    // send may accept only part of the data, so the loop repeats until every byte is out; the
    // first error reports its socket error text and drops the rest.
    while (sent < length) {
        int n = winsock::send(s, reinterpret_cast<const char*>(data + sent), static_cast<int>(length - sent), 0);
        if (n == SOCKET_ERROR) {
            ProcessError(0);
            return FALSE;
        }
        sent += static_cast<DWORD>(n);
    }
    return TRUE;
}

void CLan::SendBreak()
{
    if (!IsConnected())
        return;
    BYTE zero = 0;
    // A break becomes a single zero byte on the connection.
    Write(&zero, 1);
}

void CLan::GetName(CString& name) { name.Format("TCP/IP %s:%u", GetHost().GetString(), m_port.load()); }

BOOL CLan::IsConnected() { return CDevice::IsConnected(); }

BOOL CLan::IsAccessGranted(ULONG address, ULONG mask, CString& message)
{
    sockaddr_in peer;
    std::memcpy(&peer, &m_peer, sizeof peer);
    BOOL granted = (address & mask) == (mask & peer.sin_addr.s_addr) ? TRUE : FALSE;
    message = portwell::LoadLibraryString(granted ? portwell::kStringAccessGranted : portwell::kStringAccessForbidden);
    // The text from the string table has its %s replaced with the peer's dotted address.
    message.Replace("%s", Dotted(m_peer));
    return granted;
}

UINT CLan::GetPort() const { return m_port.load(); }

CString CLan::GetHost() const
{
    std::lock_guard<std::mutex> lock(m_hostLock);
    return m_host;
}

void CLan::ProcessError(int code)
{
    // Code 0 means the thread's last socket error; the error notification's wParam is always 0,
    // and the code picks only the text.
    if (code == 0)
        code = winsock::WSAGetLastError();
    CString text = portwell::LoadLibraryString(portwell::SocketErrorStringId(code));
    ErrorDone(text, 0);
}
