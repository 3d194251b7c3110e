// Received-bytes throughput of a socket device whose window consumes notification 2, against a
// plain loop reading the same kind of loopback connection in 1024-byte receive calls; and the
// latency of one WriteEx line to the peer. Loopback only.
//
// Usage: devices_bench [megabytes=64] [latency rounds=200]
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
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT kDataMessage = WM_USER + 2;
constexpr UINT kQuitMessage = WM_USER + 99;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A loopback listener; Accept returns the connected descriptor.
struct Listener {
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
    ~ConsumerWindow()
    {
        PostMessageA(hwnd, kQuitMessage, 0, 0);
        thread.join();
    }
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
            self->received.fetch_add(wParam);
        }
        return 0;
    }
    std::thread thread;
    HWND hwnd = nullptr;
    std::atomic<size_t> received{0};
    unsigned long checksum = 0;
};

double DeviceThroughput(size_t total)
{
    Listener listener;
    ConsumerWindow window;
    CLan lan;
    lan.SetMessage(2, kDataMessage);
    lan.EnableNotify(window.hwnd);
    if (!lan.Connect("127.0.0.1", listener.port))
        throw std::runtime_error("device connect");
    int peer = listener.Accept();
    auto start = Clock::now();
    std::thread sender(SendAll, peer, total);
    while (window.received.load() < total)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    double seconds = Seconds(start);
    sender.join();
    lan.Disconnect();
    ::close(peer);
    return total / seconds / 1e6;
}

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
    std::sort(micros.begin(), micros.end());
    std::printf("WriteEx line latency over %d rounds: median %.0f us, p90 %.0f us, max %.0f us\n", rounds,
                micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back());
}

} // namespace

int main(int argc, char** argv)
{
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    size_t total = megabytes * 1024 * 1024;
    double plain = PlainThroughput(total);
    double device = DeviceThroughput(total);
    std::printf("plain 1024-byte recv loop: %.1f MB/s\n", plain);
    std::printf("device with notification 2 consumer: %.1f MB/s\n", device);
    std::printf("device / plain: %.2f (target at least 0.50)\n", device / plain);
    Latency(rounds);
    return 0;
}
