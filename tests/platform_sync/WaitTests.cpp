// Events and the wait functions: consumption rules, lowest index, wait-all, time-outs, bad input.
#include "TestSupport.h"

#include "platform/Deadline.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace synctest;

namespace {

Handle autoEvent(bool signalled = false) { return Handle(CreateEventA(nullptr, FALSE, signalled, nullptr)); }
Handle manualEvent(bool signalled = false) { return Handle(CreateEventA(nullptr, TRUE, signalled, nullptr)); }

TEST(Events, AutoResetIsConsumedByOneWaitManualResetStaysUntilReset)
{
    Handle autoE = autoEvent(true);
    EXPECT_EQ(WaitForSingleObject(autoE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoE, 0), WAIT_TIMEOUT);

    Handle manualE = manualEvent();
    ASSERT_TRUE(SetEvent(manualE));
    EXPECT_EQ(WaitForSingleObject(manualE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualE, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manualE));
    EXPECT_EQ(WaitForSingleObject(manualE, 0), WAIT_TIMEOUT);
}

// One SetEvent of an auto-reset event lets exactly one of several blocked waiters through; a
// manual-reset event lets all of them through.
TEST(Events, SetReleasesOneBlockedWaiterOrAllOfThem)
{
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual-reset" : "auto-reset");
        Handle event = manual ? manualEvent() : autoEvent();
        std::atomic<int> waiting{0}, passed{0};
        std::vector<Handle> threads;
        for (int i = 0; i < 3; ++i) {
            threads.push_back(startThread([&] {
                ++waiting;
                DWORD r = WaitForSingleObject(event, kGenerousMs);
                if (r == WAIT_OBJECT_0)
                    ++passed;
                return r;
            }));
        }
        ASSERT_TRUE(eventually([&] { return waiting == 3; }));
        ASSERT_TRUE(SetEvent(event));
        ASSERT_TRUE(eventually([&] { return passed >= 1; }));
        if (manual) {
            ASSERT_TRUE(eventually([&] { return passed == 3; }));
        } else {
            // Give a wrong implementation time to let a second waiter pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(passed, 1);
            // One at a time: a second SetEvent before the first was consumed would be lost.
            SetEvent(event);
            ASSERT_TRUE(eventually([&] { return passed == 2; }));
            SetEvent(event);
        }
        for (auto& t : threads)
            ASSERT_EQ(WaitForSingleObject(t, kGenerousMs), WAIT_OBJECT_0);
        EXPECT_EQ(passed, 3);
    }
}

TEST(Waits, WaitAnyReturnsLowestSignalledIndexAndConsumesOnlyIt)
{
    Handle e0 = autoEvent(), e1 = autoEvent(true), e2 = autoEvent(), e3 = autoEvent(true);
    HANDLE list[] = {e0, e1, e2, e3};
    EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 3);
    EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_TIMEOUT);

    // A signalled manual-reset event at a low index wins every time and is never consumed; the
    // signalled auto-reset event behind it stays signalled.
    Handle m0 = manualEvent(true), a1 = autoEvent(true);
    HANDLE mixed[] = {m0, a1};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a1, 0), WAIT_OBJECT_0);
}

TEST(Waits, WaitAnyWakesWhenALaterListedObjectIsSet)
{
    Handle e0 = autoEvent(), e1 = autoEvent();
    HANDLE list[] = {e0, e1};
    Handle setter = startThread([&] {
        Sleep(20);
        return SetEvent(e1) ? 0u : 1u;
    });
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, kGenerousMs), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(setter, kGenerousMs), WAIT_OBJECT_0);
}

TEST(Waits, WaitAllConsumesNothingUntilAllAreSignalled)
{
    Handle e0 = autoEvent(true), e1 = autoEvent();
    Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    HANDLE list[] = {e0, mutex, e1};
    EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 30), WAIT_TIMEOUT);

    // Neither the event's signal nor the mutex was taken by the failed waits.
    Handle other = startThread([&] {
        if (WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0)
            return 1u;
        return ReleaseMutex(mutex) ? 0u : 2u;
    });
    ASSERT_EQ(WaitForSingleObject(other, kGenerousMs), WAIT_OBJECT_0);
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeThread(other, &code));
    EXPECT_EQ(code, 0u);

    // The last object arrives while the wait blocks; then all are consumed together.
    Handle setter = startThread([&] {
        Sleep(20);
        return SetEvent(e1) ? 0u : 1u;
    });
    EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e0, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e1, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(setter, kGenerousMs), WAIT_OBJECT_0);
}

TEST(Waits, TimeOutsPollAndWaitAboutTheirTime)
{
    Handle event = autoEvent();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_LT(elapsedMs(start), 1000);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
    long long waited = elapsedMs(start);
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 5000);

    HANDLE list[] = {event, event};
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 100), WAIT_TIMEOUT);
    EXPECT_GE(elapsedMs(start), 100);
}

// Sliced waits take each slice from the deadline: the last slice must end at the deadline, and a
// slice must never be 0 before it has passed (that would spin) nor reach past it.
TEST(Waits, DeadlineSlicesEndAtTheDeadline)
{
    const Deadline never = Deadline::after(INFINITE);
    EXPECT_FALSE(never.passed());
    EXPECT_EQ(never.remainingMs(50), 50u);

    const Deadline now = Deadline::after(0);
    EXPECT_TRUE(now.passed());
    EXPECT_EQ(now.remainingMs(50), 0u);

    const Deadline later = Deadline::after(kGenerousMs);
    EXPECT_FALSE(later.passed());
    EXPECT_EQ(later.remainingMs(50), 50u);
    EXPECT_LE(later.remainingMs(INFINITE), kGenerousMs);
    EXPECT_GT(later.remainingMs(INFINITE), kGenerousMs / 2);

    const Deadline soon = Deadline::after(30);
    int slices = 0;
    while (!soon.passed() && slices < 1000) {
        const DWORD slice = soon.remainingMs(10);
        EXPECT_LE(slice, 10u);
        if (!soon.passed())
            EXPECT_GT(slice, 0u) << "a zero slice before the deadline spins";
        Sleep(slice);
        ++slices;
    }
    EXPECT_TRUE(soon.passed());
    EXPECT_LT(slices, 1000);
}

TEST(Waits, BadArgumentsFailWithTheirErrorCode)
{
    Handle event = autoEvent(true);
    HANDLE closedValue = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closedValue));
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.get());
    HANDLE withNull[] = {event, nullptr};
    HANDLE twice[] = {event, event};
    HANDLE withClosed[] = {event, closedValue};

    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"count 0", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"count above the limit", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"null handle", 2, withNull, FALSE, ERROR_INVALID_PARAMETER},
        {"same object twice in wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {"closed handle", 2, withClosed, FALSE, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The failed waits consumed nothing.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // The same object twice is fine for wait-any.
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Handles, ClosedOrWrongTypeHandlesAreRefusedNotDereferenced)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));

    Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    Handle manual = manualEvent();
    EXPECT_FALSE(ReleaseMutex(manual));

    SetLastError(0);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Global\\shared"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    Handle unnamed(CreateEventA(nullptr, FALSE, FALSE, ""));
    EXPECT_NE(unnamed.get(), nullptr);
}

// Closing a handle while another thread waits on it must not free the object under that wait.
// The close runs in a window procedure that the waiter calls from inside its own wait, so the
// wait has surely started.
TEST(Handles, CloseDuringAWaitLeavesTheWaitIntact)
{
    static HANDLE s_event;
    s_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<HWND> window{nullptr};
    Handle waiter = startThread([&] {
        window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return CloseHandle(s_event); },
                                     nullptr);
        return WaitForSingleObject(s_event, 200);
    });
    ASSERT_TRUE(eventually([&] { return window.load() != nullptr; }));
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), TRUE);
    ASSERT_EQ(WaitForSingleObject(waiter, kGenerousMs), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(waiter, &code));
    EXPECT_EQ(code, WAIT_TIMEOUT);
}

} // namespace
