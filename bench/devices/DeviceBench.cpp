// Received-bytes throughput of a socket device whose window consumes notification 2, in three
// columns of one run, the columns taking turns in every round:
//   - plain: one thread reading the loopback connection in 1024-byte recv calls, reading every byte;
//   - reference: the device's contract built with plain C++ primitives: a reader thread reads
//     1024-byte chunks and hands each synchronously to a data thread, which hands it synchronously
//     to the window's thread, which reads every byte (two synchronous hand-offs per chunk);
//   - device: CLan, its window's thread reading every byte of notification 2.
// Run twice: threads on any CPU, and the whole process pinned to one CPU. Then the latency of
// one WriteEx line to the peer. Loopback only.
//
// Usage: devices_bench [megabytes per round=32] [rounds=9] [latency rounds=200] [only=COLUMN]
//        (only=device, say, runs that column alone, pinned: for profiling)
#include "bench/common/BenchRounds.h"
#include "devices/CLan.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
// The device is told to post this message for notification 2; the window procedure reads wParam
// bytes starting at the address in lParam.
constexpr UINT kDataMessage = WM_USER + 2;
// Posted by ~ConsumerWindow; the procedure answers it with PostQuitMessage, which ends the
// thread's GetMessageA loop.
constexpr UINT kQuitMessage = WM_USER + 99;

// Wall seconds since `since`; each column divides its bytes by this and by 1e6 to get MB/s.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A loopback listener; Accept returns the connected descriptor.
struct Listener {
    // The address keeps port 0, so bind takes a free loopback port, and getsockname reads back
    // which one. The backlog of 1 is enough because each run makes a single connection.
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listener");
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    // Blocks until the column's own connection arrives, so every caller connects first and accepts
    // after.
    int Accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    int fd;
    UINT port;
};

int ConnectLoopback(UINT port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect");
    return s;
}

// Sends `total` bytes of 'x' in blocks of up to 64 KiB. It stops quietly on an error or a closed
// peer; MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Because it stops
// early, the receiving loops must also stop when recv returns 0.
void SendAll(int fd, size_t total)
{
    std::vector<char> block(64 * 1024, 'x');
    size_t sent = 0;
    while (sent < total) {
        ssize_t n = ::send(fd, block.data(), std::min(block.size(), total - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// A window thread whose procedure counts the received bytes (it reads every one, as a consumer would).
struct ConsumerWindow {
    // Starts the window thread and waits until its window exists, so `hwnd` is set before the
    // caller hands it to the device. The thread touches the local lock, condition and flag only
    // inside its braced block, and that block ends before this wait can return.
    ConsumerWindow()
    {
        std::mutex lock;
        std::condition_variable ready;
        bool done = false;
        thread = std::thread([&] {
            HWND h = CreateMessageWindow(&Proc, this);
            {
                std::lock_guard<std::mutex> guard(lock);
                hwnd = h;
                done = true;
                ready.notify_all();
            }
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
        });
        std::unique_lock<std::mutex> guard(lock);
        ready.wait(guard, [&] { return done; });
    }
    // Ends the message loop and joins, so no window message is handled after the object is gone.
    ~ConsumerWindow()
    {
        PostMessageA(hwnd, kQuitMessage, 0, 0);
        thread.join();
    }
    // Sums every delivered byte so each one is really read. fetch_add returns the count before
    // this chunk, so adding wParam gives the new total. Once that total reaches `target`, the
    // bench thread is woken; later messages only set `done` again.
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<ConsumerWindow*>(GetWindowUserData(hwnd));
        if (message == kQuitMessage)
            PostQuitMessage(0);
        if (message == kDataMessage && self != nullptr) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(lParam);
            unsigned long sum = 0;
            for (WPARAM i = 0; i < wParam; ++i)
                sum += bytes[i];
            self->checksum += sum;
            if (self->received.fetch_add(wParam) + wParam >= self->target) {
                std::lock_guard<std::mutex> guard(self->doneLock);
                self->done = true;
                self->doneChanged.notify_all();
            }
        }
        return 0;
    }
    std::thread thread;
    HWND hwnd = nullptr;
    std::atomic<size_t> received{0};
    // The bench's thread sleeps until the last byte is read, so it takes no CPU from the device.
    size_t target = SIZE_MAX;
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    // Written only on the window thread.
    unsigned long checksum = 0;
};

// The window is declared before the device, so it is destroyed after it and stays alive while the
// device can still post to it. SetMessage and EnableNotify run before Connect, and timing starts
// only once the peer is accepted. The result uses MB of 1e6 bytes: 32 MiB (33,554,432 bytes) in
// 0.1 s gives 335.5 MB/s.
double DeviceThroughput(size_t total)
{
    Listener listener;
    ConsumerWindow window;
    window.target = total;
    CLan lan;
    lan.SetMessage(2, kDataMessage);
    lan.EnableNotify(window.hwnd);
    if (!lan.Connect("127.0.0.1", listener.port))
        throw std::runtime_error("device connect");
    int peer = listener.Accept();
    auto start = Clock::now();
    std::thread sender(SendAll, peer, total);
    {
        std::unique_lock<std::mutex> guard(window.doneLock);
        // Sleeps on the condition instead of polling, so this thread takes no CPU while the device
        // works.
        window.doneChanged.wait(guard, [&] { return window.done; });
    }
    double seconds = Seconds(start);
    sender.join();
    lan.Disconnect();
    ::close(peer);
    return total / seconds / 1e6;
}

// A single thread receives and sums in 1024-byte calls. If the peer stops early, the rate uses the
// bytes actually received, not `total`.
double PlainThroughput(size_t total)
{
    Listener listener;
    int reader = ConnectLoopback(listener.port);
    int peer = listener.Accept();
    auto start = Clock::now();
    std::thread sender(SendAll, peer, total);
    size_t got = 0;
    unsigned long checksum = 0;
    unsigned char buffer[1024];
    while (got < total) {
        ssize_t n = ::recv(reader, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            checksum += buffer[i];
        got += static_cast<size_t>(n);
    }
    double seconds = Seconds(start);
    sender.join();
    ::close(reader);
    ::close(peer);
    if (checksum == 1)
        std::puts("");
    return got / seconds / 1e6;
}

// One synchronous hand-off: the giver waits until the taker is done with the chunk.
struct HandOff {
    std::mutex lock;
    std::condition_variable changed;
    const unsigned char* data = nullptr;
    size_t length = 0;
    bool full = false;
    bool closed = false;

    void Give(const unsigned char* bytes, size_t n)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            data = bytes;
            length = n;
            full = true;
        }
        changed.notify_all();
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return !full; });
    }
    void Close()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = true;
        }
        changed.notify_all();
    }
    // Waits for a chunk; false once closed.
    bool Take(const unsigned char*& bytes, size_t& n)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return full || closed; });
        bytes = data;
        n = length;
        // A chunk that is still pending is handed out even after Close; false comes only when
        // nothing is pending.
        return full;
    }
    void Done()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            full = false;
        }
        changed.notify_all();
    }
};

// Every chunk points into the reader's single buffer. The next recv may overwrite it only because
// Give returns after the window thread's Done, which unblocks the data thread, which then calls
// Done on toData. That is two round trips per chunk.
double ReferenceThroughput(size_t total)
{
    Listener listener;
    int reader = ConnectLoopback(listener.port);
    int peer = listener.Accept();
    HandOff toData, toWindow;
    unsigned long checksum = 0;
    size_t consumed = 0;
    std::thread windowThread([&] {
        const unsigned char* bytes;
        size_t n;
        while (toWindow.Take(bytes, n)) {
            unsigned long sum = 0;
            for (size_t i = 0; i < n; ++i)
                sum += bytes[i];
            checksum += sum;
            consumed += n;
            toWindow.Done();
        }
    });
    std::thread dataThread([&] {
        const unsigned char* bytes;
        size_t n;
        while (toData.Take(bytes, n)) {
            toWindow.Give(bytes, n);
            toData.Done();
        }
        toWindow.Close();
    });
    auto start = Clock::now();
    std::thread sender(SendAll, peer, total);
    size_t got = 0;
    unsigned char buffer[1024];
    while (got < total) {
        ssize_t n = ::recv(reader, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        toData.Give(buffer, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    double seconds = Seconds(start);
    // The shutdown order matters: closing toData ends the data thread's loop, which then closes
    // toWindow so the window thread's loop ends too. Only after that can the joins return.
    toData.Close();
    dataThread.join();
    windowThread.join();
    sender.join();
    ::close(reader);
    ::close(peer);
    if (checksum == 1 || consumed != got)
        std::puts("");
    return got / seconds / 1e6;
}

// Times each line from just before WriteEx until the peer has received at least 5 bytes. If
// WriteEx returns false, it is retried every 50 µs. If nothing arrives within 5 s, or the peer
// closes, the run throws.
void Latency(int rounds)
{
    Listener listener;
    CLan lan;
    if (!lan.Connect("127.0.0.1", listener.port))
        throw std::runtime_error("device connect");
    int peer = listener.Accept();
    std::vector<double> micros;
    char buffer[64];
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        while (!lan.WriteEx("PING\\M"))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        size_t got = 0;
        while (got < 5) {
            pollfd fd{peer, POLLIN, 0};
            if (::poll(&fd, 1, 5000) != 1)
                throw std::runtime_error("no line");
            ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                throw std::runtime_error("peer recv");
            got += static_cast<size_t>(n);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    lan.Disconnect();
    ::close(peer);
    // Percentiles are taken by index into the sorted times: with 200 rounds, the median is element
    // 100 and p90 is element 180. This needs `rounds` > 0, which main checks.
    std::sort(micros.begin(), micros.end());
    std::printf("WriteEx line latency over %d rounds: median %.0f us, p90 %.0f us, max %.0f us\n", rounds,
                micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back());
}

// Voluntary plus involuntary switches of the whole process, all threads included.
long ContextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Wraps a column's round so that it also counts the process's context switches per 1024-byte chunk.
std::function<double()> Counted(std::function<double()> round, size_t total, std::vector<double>& perChunk)
{
    // Divides the round's switches by its number of 1024-byte chunks. For example, 32 MiB is 32768
    // chunks, so 65536 switches gives 2.0. `perChunk` is held by reference, so it must outlive the
    // returned function.
    return [round = std::move(round), total, &perChunk] {
        const long before = ContextSwitches();
        const double rate = round();
        perChunk.push_back(double(ContextSwitches() - before) / (double(total) / 1024));
        return rate;
    };
}

// pid 0 applies the mask to the calling thread. The mask with every bit set clears any earlier
// pinning. The result of sched_setaffinity is not checked.
void Place(bool oneCpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (oneCpu) {
        CPU_SET(0, &set);
    } else {
        for (int i = 0; i < CPU_SETSIZE; ++i)
            CPU_SET(i, &set);
    }
    // Threads started later inherit the placement of the thread that starts them.
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace

int main(int argc, char** argv)
{
    // Megabytes and rounds are at least 1. A latency count of 0 or less skips the latency test.
    size_t megabytes = argc > 1 ? std::max(1ul, std::strtoul(argv[1], nullptr, 10)) : 32;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    int latencyRounds = argc > 3 ? std::atoi(argv[3]) : 200;
    size_t total = megabytes * 1024 * 1024;
    // Runs one pinned round without a warm-up. Any column name other than "plain" or "reference"
    // runs the device.
    if (argc > 4 && std::strncmp(argv[4], "only=", 5) == 0) {
        const std::string column = argv[4] + 5;
        Place(true);
        const long before = ContextSwitches();
        double rate = column == "plain"       ? PlainThroughput(total)
                      : column == "reference" ? ReferenceThroughput(total)
                                              : DeviceThroughput(total);
        std::printf("%s, pinned: %.1f MB/s, %.2f context switches per chunk\n", column.c_str(), rate,
                    double(ContextSwitches() - before) / (double(total) / 1024));
        return 0;
    }
    for (bool oneCpu : {false, true}) {
        Place(oneCpu);
        std::printf("received throughput, %zu MB per round, %s, %s\n", megabytes,
                    oneCpu ? "process pinned to one CPU" : "threads on any CPU", bench::Load().c_str());
        // The indexes match the order of `sides`. Both vectors are rebuilt in each pass, so the
        // two placements do not mix samples.
        std::vector<double> switches[3];
        std::vector<bench::Side> sides{
            {"plain 1024-byte recv loop", Counted([&] { return PlainThroughput(total); }, total, switches[0]), {}},
            {"reference design (plain C++)", Counted([&] { return ReferenceThroughput(total); }, total, switches[1]), {}},
            {"device (CLan, notification 2)", Counted([&] { return DeviceThroughput(total); }, total, switches[2]), {}},
        };
        bench::Alternate(sides, rounds);
        bench::Print(sides, "MB/s");
        std::printf("  context switches per 1024-byte chunk, median: plain %.2f, reference %.2f, device %.2f\n",
                    bench::Median(switches[0]), bench::Median(switches[1]), bench::Median(switches[2]));
        // These are rates, so each ratio compares best (max) with best: reference over plain,
        // device over plain, then device over reference.
        bench::PrintRateRatio(sides[1], sides[0]);
        bench::PrintRateRatio(sides[2], sides[0]);
        bench::PrintRateRatio(sides[2], sides[1]);
        std::printf("  (goal: device at or above the reference design; %s)\n\n", bench::Load().c_str());
    }
    // Undoes the one-CPU pinning of the second pass before the latency test.
    Place(false);
    if (latencyRounds > 0)
        Latency(latencyRounds);
    return 0;
}
