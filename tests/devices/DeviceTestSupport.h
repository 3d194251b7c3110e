// Helpers of the device tests: a window thread that records every notification of a device, a
// device that records what its workers write, and a loopback TCP/UDP peer on plain system sockets.
// Every wait is bounded by kGenerousMs, so a hang fails a test instead of blocking the run.
#pragma once

#include "devices/CDevice.h"
#include "platform/WindowMessages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devtest {

constexpr int kGenerousMs = 10000;
constexpr UINT kMessageBase = WM_USER + 100;

using Bytes = std::string;

struct Notification {
    int index;
    WPARAM wParam;
    LPARAM lParam;
    Bytes bytes;   // 2, 4: the bytes; 3, 8: the CString's text (8: as the window got it)
};

// A window on its own thread, pumping messages, that records the notifications of the devices
// that point at it. `hook` (set before use) runs on the window thread and gives the result.
class NotifyWindow {
public:
    NotifyWindow();
    ~NotifyWindow();
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND Hwnd() const { return m_hwnd; }
    // Sets every message id of `device` to kMessageBase + index and enables notifications.
    void Attach(CDevice& device);

    std::function<LRESULT(const Notification&)> hook;

    std::vector<Notification> All();
    std::vector<Notification> Of(int index);
    // Waits until `predicate` holds over the records; false after `timeoutMs`.
    bool WaitFor(const std::function<bool(const std::vector<Notification>&)>& predicate, int timeoutMs = kGenerousMs);
    bool WaitCount(int index, size_t count, int timeoutMs = kGenerousMs);
    // The data bytes of every notification 2 so far, joined.
    Bytes Data();

private:
    static LRESULT CALLBACK_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    std::thread m_thread;
    HWND m_hwnd = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Notification> m_records;
};

// A NotifyWindow whose handler of data notifications does not return until Release: a host that
// hangs inside a notification. The destructor releases it before the window goes, so a test that
// stops half-way never leaves the window thread stuck.
class BlockedWindow {
public:
    BlockedWindow();
    ~BlockedWindow();
    BlockedWindow(const BlockedWindow&) = delete;
    BlockedWindow& operator=(const BlockedWindow&) = delete;

    NotifyWindow& Window() { return m_window; }
    // Waits until a worker is held inside the handler; false after `timeoutMs`.
    bool WaitEntered(int timeoutMs = kGenerousMs);
    void Release();

private:
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_released = false;
    std::atomic<bool> m_entered{false};
    // Last: its thread waits on the gate above until the window goes.
    NotifyWindow m_window;
};

// A device whose Write and SendBreak record a transcript instead of sending (breaks as "<BRK>"),
// and whose received bytes the test feeds in.
class ProbeDevice : public CDevice {
public:
    ~ProbeDevice() override;
    BOOL Write(BYTE* data, DWORD length) override;
    void SendBreak() override;
    BOOL IsConnected() override;

    void Feed(const Bytes& bytes) { DataDone(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size())); }
    Bytes Written();
    void ClearWritten();
    bool WaitWritten(const Bytes& needle, int timeoutMs = kGenerousMs);
    // When set, IsConnected answers FALSE after this many more questions.
    void DisconnectAfter(int questions);

    using CDevice::DataDone;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    Bytes m_written;
    int m_questionsLeft = -1;
};

// A loopback TCP listener on an ephemeral port, and the connection it accepted.
class TcpPeer {
public:
    TcpPeer();
    ~TcpPeer();
    UINT Port() const { return m_port; }
    // Accepts one connection (bounded).
    bool Accept();
    void Send(const Bytes& bytes);
    // Receives until `count` bytes arrived or the time is up.
    Bytes Receive(size_t count, int timeoutMs = kGenerousMs);
    // Receives whatever arrives within `ms`.
    Bytes ReceiveFor(int ms);
    void Close();
    // Closes with a reset instead of an orderly end.
    void Reset();

private:
    int m_listener = -1;
    int m_connection = -1;
    UINT m_port = 0;
};

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kGenerousMs);
long long ElapsedMs(std::chrono::steady_clock::time_point since);

} // namespace devtest
