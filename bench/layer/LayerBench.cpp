// The cost of one hand-off between two threads through the layer, against the same hand-off
// through std::mutex and std::condition_variable:
//   - an event round trip: A signals B's auto-reset event and waits for its own, B does the reverse;
//   - a cross-thread SendMessageA: A sends to a window of B, whose pump handles it and completes it;
//   - the reference: the same round trip with a flag, a mutex and a condition variable per side.
// Each round times `trips` round trips; the sides alternate; min and median of the per-trip time.
// Run twice: both threads free to use either CPU, and both pinned to one CPU.
//
// Usage: layer_bench [rounds=9] [trips=20000]
#include "bench/common/BenchRounds.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Wait.h"
#include "platform/WindowMessages.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kQuit = WM_USER + 2;

void PinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void Unpin()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < CPU_SETSIZE; ++i)
        CPU_SET(i, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Applies the same placement to the measuring thread and its partner.
struct Placement {
    bool pinned;
    void Apply() const { pinned ? PinTo(0) : Unpin(); }
};

double EventTrips(int trips, Placement placement)
{
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread partner([&] {
        placement.Apply();
        for (int i = 0; i < trips; ++i) {
            WaitForSingleObject(ping, INFINITE);
            SetEvent(pong);
        }
    });
    auto start = bench::Clock::now();
    for (int i = 0; i < trips; ++i) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    double ms = bench::MsSince(start);
    partner.join();
    CloseHandle(ping);
    CloseHandle(pong);
    return ms * 1000.0 / trips;
}

LRESULT PingProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == kQuit)
        PostQuitMessage(0);
    return static_cast<LRESULT>(wParam + 1);
}

double SendTrips(int trips, Placement placement)
{
    std::mutex lock;
    std::condition_variable ready;
    HWND window = nullptr;
    std::thread owner([&] {
        placement.Apply();
        HWND h = CreateMessageWindow(&PingProc, nullptr);
        {
            std::lock_guard<std::mutex> guard(lock);
            window = h;
        }
        ready.notify_one();
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        DestroyWindow(h);
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        ready.wait(guard, [&] { return window != nullptr; });
    }
    auto start = bench::Clock::now();
    WPARAM sum = 0;
    for (int i = 0; i < trips; ++i)
        sum += static_cast<WPARAM>(SendMessageA(window, kPing, static_cast<WPARAM>(i), 0));
    double ms = bench::MsSince(start);
    PostMessageA(window, kQuit, 0, 0);
    owner.join();
    if (sum == 1)
        std::puts("");
    return ms * 1000.0 / trips;
}

// The plain design: a flag under a mutex and one condition variable per direction.
double ConditionTrips(int trips, Placement placement)
{
    std::mutex lock;
    std::condition_variable toPartner, toMain;
    bool ping = false, pong = false;
    std::thread partner([&] {
        placement.Apply();
        for (int i = 0; i < trips; ++i) {
            {
                std::unique_lock<std::mutex> guard(lock);
                toPartner.wait(guard, [&] { return ping; });
                ping = false;
                pong = true;
            }
            toMain.notify_one();
        }
    });
    auto start = bench::Clock::now();
    for (int i = 0; i < trips; ++i) {
        {
            std::lock_guard<std::mutex> guard(lock);
            ping = true;
        }
        toPartner.notify_one();
        std::unique_lock<std::mutex> guard(lock);
        toMain.wait(guard, [&] { return pong; });
        pong = false;
    }
    double ms = bench::MsSince(start);
    partner.join();
    return ms * 1000.0 / trips;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int trips = argc > 2 ? std::max(100, std::atoi(argv[2])) : 20000;
    for (bool pinned : {false, true}) {
        Placement placement{pinned};
        placement.Apply();
        std::printf("hand-off round trip, %s, %d trips per round, %s\n",
                    pinned ? "both threads on one CPU" : "threads on any CPU", trips, bench::Load().c_str());
        std::vector<bench::Side> sides{
            {"std::condition_variable", [&] { return ConditionTrips(trips, placement); }, {}},
            {"layer event (SetEvent/WaitForSingleObject)", [&] { return EventTrips(trips, placement); }, {}},
            {"layer SendMessageA across threads", [&] { return SendTrips(trips, placement); }, {}},
        };
        bench::Alternate(sides, rounds);
        bench::Print(sides, "us/trip");
        bench::PrintTimeRatio(sides[1], sides[0]);
        bench::PrintTimeRatio(sides[2], sides[0]);
        std::printf("  (goal: both within 1.10; %s)\n\n", bench::Load().c_str());
    }
    return 0;
}
