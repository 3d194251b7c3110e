/*
 * Runs the shared helpers of the device tests. NotifyWindow creates a window on its own thread and
 * pumps its messages there; Handle turns each message in the kMessageBase range into a
 * Notification record, and tests read or wait on those records through a mutex and condition
 * variable. ProbeDevice keeps a transcript of Write and SendBreak under its own lock and can make
 * IsConnected answer FALSE after a set number of questions. TcpPeer is a loopback listener on
 * plain POSIX sockets whose receives are bounded by poll timeouts. BlockedWindow holds the window
 * thread on a gate until Release, and WaitUntil polls a condition every 5 ms.
 */
#include "DeviceTestSupport.h"

#include "platform/Winsock.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace devtest {

namespace {
// Posted by the destructor to end the message loop. Its value is one below kMessageBase, so it can
// never be taken for a device notification id.
constexpr UINT kQuitMessage = WM_USER + 99;
}

// The window is created on the worker thread because its messages are pumped there. The
// constructor blocks until that thread has stored m_hwnd, then throws if creation gave null. The
// lambda captures these locals by reference.
NotifyWindow::NotifyWindow()
{
    std::mutex readyLock;
    std::condition_variable ready;
    bool created = false;
    m_thread = std::thread([&] {
        HWND hwnd = CreateMessageWindow(&NotifyWindow::CALLBACK_Proc, this);
        {
            // Notified under the lock: the constructor's locals go as soon as it sees `created`.
            std::lock_guard<std::mutex> lock(readyLock);
            m_hwnd = hwnd;
            created = true;
            ready.notify_all();
        }
        MSG msg;
        // GetMessageA returns 0 once CALLBACK_Proc has called PostQuitMessage for kQuitMessage,
        // which ends the thread; a negative error result ends it too.
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
    });
    std::unique_lock<std::mutex> lock(readyLock);
    // The predicate covers spurious wakeups and also a notify that happened before this wait
    // began.
    ready.wait(lock, [&] { return created; });
    if (m_hwnd == nullptr)
        throw std::runtime_error("no window");
}

NotifyWindow::~NotifyWindow()
{
    // The quit message is handled on the window thread, which leaves its loop so join can return.
    // If a hook is still running, join waits for it to finish.
    PostMessageA(m_hwnd, kQuitMessage, 0, 0);
    m_thread.join();
}

void NotifyWindow::Attach(CDevice& device)
{
    // Gives notification index i the message id kMessageBase + i, so index 2 becomes WM_USER +
    // 102. Handle recovers the index by subtracting kMessageBase.
    for (int i = 0; i < NotifyCount; ++i)
        device.SetMessage(i, kMessageBase + static_cast<UINT>(i));
    device.EnableNotify(m_hwnd);
}

LRESULT NotifyWindow::CALLBACK_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The user data is the NotifyWindow passed to CreateMessageWindow. When it is null, the
    // message is answered with 0.
    auto* self = static_cast<NotifyWindow*>(GetWindowUserData(hwnd));
    if (message == kQuitMessage) {
        PostQuitMessage(0);
        return 0;
    }
    return self != nullptr ? self->Handle(message, wParam, lParam) : 0;
}

LRESULT NotifyWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Ids outside the attached range are left alone and answered with 0.
    if (message < kMessageBase || message >= kMessageBase + NotifyCount)
        return 0;
    Notification record{static_cast<int>(message - kMessageBase), wParam, lParam, {}};
    // For data and block notifications, lParam points at wParam bytes, which are copied at once so
    // the record keeps no pointer. For error and parameter notifications, lParam is read as a
    // CString*.
    if ((record.index == NotifyData || record.index == NotifyBlockReceived) && lParam != 0)
        record.bytes.assign(reinterpret_cast<const char*>(lParam), wParam);
    if ((record.index == NotifyError || record.index == NotifyParameter) && lParam != 0)
        record.bytes = reinterpret_cast<CString*>(lParam)->Str();
    // The hook runs outside m_lock and before the record is stored. A blocking hook, like
    // BlockedWindow's, therefore never holds up All or WaitFor, but its record only appears after
    // the hook returns.
    LRESULT result = hook ? hook(record) : 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back(record);
    }
    m_changed.notify_all();
    return result;
}

std::vector<Notification> NotifyWindow::All()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so callers can iterate without holding the lock.
    return m_records;
}

std::vector<Notification> NotifyWindow::Of(int index)
{
    std::vector<Notification> found;
    // Filters a snapshot from All, so m_lock is not held while scanning.
    for (const auto& n : All())
        if (n.index == index)
            found.push_back(n);
    return found;
}

bool NotifyWindow::WaitFor(const std::function<bool(const std::vector<Notification>&)>& predicate, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // wait_for with a predicate checks again after each notify from Handle. It returns the
    // predicate's last value, so it is true at once if the condition already held on entry.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(m_records); });
}

bool NotifyWindow::WaitCount(int index, size_t count, int timeoutMs)
{
    return WaitFor(
        [&](const std::vector<Notification>& all) {
            size_t n = 0;
            for (const auto& r : all)
                n += r.index == index ? 1 : 0;
            return n >= count;
        },
        timeoutMs);
}

Bytes NotifyWindow::Data()
{
    Bytes data;
    // Joins the records in arrival order, so data records "xx" and "yy" give "xxyy".
    for (const auto& n : Of(NotifyData))
        data += n.bytes;
    return data;
}

// Runs while the object is still a ProbeDevice, so any virtual call that Disconnect makes still
// reaches these overrides and m_lock.
ProbeDevice::~ProbeDevice() { CDevice::Disconnect(); }

BOOL ProbeDevice::Write(BYTE* data, DWORD length)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Records the bytes exactly as given; the result is always TRUE.
        m_written.append(reinterpret_cast<const char*>(data), length);
    }
    m_changed.notify_all();
    return TRUE;
}

void ProbeDevice::SendBreak()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A marker in the transcript, so tests can see where the break fell among the written
        // bytes.
        m_written += "<BRK>";
    }
    m_changed.notify_all();
}

BOOL ProbeDevice::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The default of -1 means no limit. A positive count is lowered by one on each call, and at 0
    // every later call answers FALSE without asking CDevice. For example, after
    // DisconnectAfter(2), two calls defer to CDevice and the third returns FALSE.
    if (m_questionsLeft == 0)
        return FALSE;
    if (m_questionsLeft > 0)
        --m_questionsLeft;
    return CDevice::IsConnected();
}

Bytes ProbeDevice::Written()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_written;
}

void ProbeDevice::ClearWritten()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_written.clear();
}

bool ProbeDevice::WaitWritten(const Bytes& needle, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Searches the whole transcript on each wake, so a needle split across two Write calls still
    // matches.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_written.find(needle) != Bytes::npos; });
}

void ProbeDevice::DisconnectAfter(int questions)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_questionsLeft = questions;
}

TcpPeer::TcpPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the zero-initialisation, so bind lets the system pick a free port,
    // which getsockname then reports.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 5) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback listener failed");
    m_port = ntohs(address.sin_port);
}

TcpPeer::~TcpPeer()
{
    Close();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool TcpPeer::Accept()
{
    pollfd fd{m_listener, POLLIN, 0};
    // Waits at most kGenerousMs for a pending connection, so a device that never connects fails
    // the test instead of hanging it.
    if (::poll(&fd, 1, kGenerousMs) != 1)
        return false;
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_connection >= 0;
}

void TcpPeer::Send(const Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Partial sends
        // loop until every byte is out.
        ssize_t n = ::send(m_connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("peer send failed");
        sent += static_cast<size_t>(n);
    }
}

Bytes TcpPeer::Receive(size_t count, int timeoutMs)
{
    Bytes got;
    auto start = std::chrono::steady_clock::now();
    while (got.size() < count) {
        // The remaining time shrinks as chunks arrive, so the total wait stays within timeoutMs.
        // For example, 10000 ms with 300 ms already spent leaves 9700 ms for poll.
        int left = timeoutMs - static_cast<int>(ElapsedMs(start));
        pollfd fd{m_connection, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, left) != 1)
            break;
        char buffer[4096];
        // Reads no more than the bytes still wanted, so anything past `count` stays in the socket
        // for a later call. A result of 0 means the peer closed.
        ssize_t n = ::recv(m_connection, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

Bytes TcpPeer::ReceiveFor(int ms)
{
    Bytes got;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int left = ms - static_cast<int>(ElapsedMs(start));
        pollfd fd{m_connection, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, left) != 1)
            break;
        char buffer[4096];
        // Unlike Receive, this takes whatever fits the buffer and keeps reading until `ms` runs
        // out or the peer closes. That makes it useful for checking that nothing more arrives.
        ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void TcpPeer::Close()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

void TcpPeer::Reset()
{
    // Lingering on with a zero timeout makes close drop unsent data and send a reset instead of an
    // orderly end.
    linger hard{1, 0};
    ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

BlockedWindow::BlockedWindow()
{
    // Runs on the window thread inside Handle. Holding it here stops that thread from storing
    // records or handling any other message until Release.
    m_window.hook = [this](const Notification& n) -> LRESULT {
        if (n.index == NotifyData) {
            // Set before the wait, so WaitEntered can see that a thread is at the gate.
            m_entered = true;
            std::unique_lock<std::mutex> lock(m_gateLock);
            m_gate.wait(lock, [this] { return m_released; });
        }
        return 0;
    };
}

// Releasing first lets the member window's destructor post its quit message and join a thread that
// is no longer held.
BlockedWindow::~BlockedWindow() { Release(); }

bool BlockedWindow::WaitEntered(int timeoutMs)
{
    return WaitUntil([this] { return m_entered.load(); }, timeoutMs);
}

void BlockedWindow::Release()
{
    // m_released is written under the gate lock, so a hook between its predicate check and its
    // wait cannot miss the notify.
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_released = true;
    m_gate.notify_all();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto start = std::chrono::steady_clock::now();
    // Polls every 5 ms and returns true as soon as the condition holds. The timeout is checked
    // before each sleep, so a false result can come up to one sleep after timeoutMs.
    while (!condition()) {
        if (ElapsedMs(start) > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

long long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    // The count is truncated to whole milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

} // namespace devtest

namespace {
// Every broadcast of this test program goes to the loopback address, never onto a network.
struct LoopbackBroadcasts {
    LoopbackBroadcasts() { winsock::WSASetBroadcastAddress(htonl(INADDR_LOOPBACK)); }
} g_loopbackBroadcasts;
} // namespace
