// Many threads waiting on the same objects listed in opposite orders, as device workers do.
// A lock-per-object design deadlocks here; every wait is bounded so a deadlock fails the test.
#include "TestSupport.h"

#include "platform/CMultiLock.h"
#include "platform/CMutex.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace synctest;

namespace {

constexpr int kThreads = 6;
constexpr int kIterations = 3000;

// Wait-all on three mutexes, listed forwards by some threads and backwards by others, through
// both WaitForMultipleObjects and CMultiLock. The plain counter is only safe if the mutexes
// really exclude each other (the thread sanitizer checks that too).
TEST(Stress, MutexesTakenTogetherInOppositeOrders)
{
    CMutex m0, m1, m2;
    long counter = 0;
    std::atomic<int> inside{0}, overlaps{0}, failures{0};
    std::vector<Handle> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(startThread([&, t] {
            CSyncObject* forward[] = {&m0, &m1, &m2};
            CSyncObject* backward[] = {&m2, &m1, &m0};
            HANDLE handles[] = {m0, m1, m2};
            if (t % 2 == 1)
                std::reverse(std::begin(handles), std::end(handles));
            CMultiLock lock(t % 2 == 0 ? forward : backward, 3);
            for (int i = 0; i < kIterations; ++i) {
                bool viaClass = (i + t) % 3 == 0;
                DWORD r = viaClass ? lock.Lock(kGenerousMs, TRUE) : WaitForMultipleObjects(3, handles, TRUE, kGenerousMs);
                if (r != WAIT_OBJECT_0) {
                    ++failures;
                    return 1u;
                }
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                ++counter;
                inside.fetch_sub(1);
                if (viaClass) {
                    lock.Unlock();
                } else {
                    for (HANDLE h : handles)
                        ReleaseMutex(h);
                }
            }
            return 0u;
        }));
    }
    for (auto& thread : threads)
        ASSERT_EQ(WaitForSingleObject(thread, 120000), WAIT_OBJECT_0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, long{kThreads} * kIterations);
}

// Auto-reset events as tokens: each thread takes one (wait-any, forwards or backwards) or two
// (wait-all) and puts back exactly what it took, so no token is ever lost and every wait must
// succeed. A lost wake-up or a deadlock shows as a timed-out wait.
TEST(Stress, EventsWaitedInOppositeOrdersByManyThreads)
{
    constexpr int kEvents = 3;
    std::vector<Handle> events;
    std::vector<HANDLE> forward;
    for (int i = 0; i < kEvents; ++i) {
        events.emplace_back(CreateEventA(nullptr, FALSE, TRUE, nullptr));
        forward.push_back(events.back());
    }
    std::vector<HANDLE> backward(forward.rbegin(), forward.rend());
    std::atomic<int> failures{0};
    std::atomic<long> taken{0};
    std::vector<Handle> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(startThread([&, t] {
            const std::vector<HANDLE>& order = t % 2 == 0 ? forward : backward;
            for (int i = 0; i < kIterations; ++i) {
                if ((i + t) % 4 == 0) {
                    HANDLE pair[] = {order[0], order[2]};
                    if (WaitForMultipleObjects(2, pair, TRUE, kGenerousMs) != WAIT_OBJECT_0) {
                        ++failures;
                        return 1u;
                    }
                    taken += 2;
                    SetEvent(pair[1]);
                    SetEvent(pair[0]);
                } else {
                    DWORD r = WaitForMultipleObjects(kEvents, order.data(), FALSE, kGenerousMs);
                    if (r >= WAIT_OBJECT_0 + kEvents) {
                        ++failures;
                        return 1u;
                    }
                    ++taken;
                    SetEvent(order[r - WAIT_OBJECT_0]);
                }
            }
            return 0u;
        }));
    }
    for (auto& thread : threads)
        ASSERT_EQ(WaitForSingleObject(thread, 120000), WAIT_OBJECT_0);
    EXPECT_EQ(failures, 0);
    EXPECT_GT(taken, long{kThreads} * kIterations);
    // Every token is back.
    HANDLE all[kEvents] = {forward[0], forward[1], forward[2]};
    EXPECT_EQ(WaitForMultipleObjects(kEvents, all, TRUE, 0), WAIT_OBJECT_0);
}

// The layer wakes a thread only after it released its lock, so a woken thread may already have
// ended, and its record may be gone, by the time the wake-up is delivered. Short-lived threads
// that end right after their wait (or right after their SendMessageA returned) while others keep
// waking them: the sanitizers report any wake-up that touches a freed thread.
TEST(Stress, WakeUpsReachingThreadsThatEndAtOnceTouchNothingFreed)
{
    Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> running{true};
    std::atomic<HWND> window{nullptr};
    std::thread owner([&] {
        window = CreateMessageWindow([](HWND, UINT, WPARAM w, LPARAM) -> LRESULT { return LRESULT(w + 1); }, nullptr);
        while (running)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    });
    std::thread setter([&] {
        while (running)
            SetEvent(event);
    });
    while (window.load() == nullptr)
        std::this_thread::yield();
    int answered = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::thread> shortLived;
        std::atomic<int> answers{0};
        for (int t = 0; t < 4; ++t) {
            shortLived.emplace_back([&, t] {
                if (t % 2 == 0)
                    WaitForSingleObject(event, DWORD(t % 3));
                else if (SendMessageA(window, WM_USER, 41, 0) == 42)
                    ++answers;
            });
        }
        for (auto& thread : shortLived)
            thread.join();
        answered += answers;
    }
    running = false;
    setter.join();
    owner.join();
    EXPECT_EQ(answered, 200 * 2);
}

} // namespace
