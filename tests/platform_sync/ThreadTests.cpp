// Threads: start, suspension, exit codes, and stopping threads stuck in the layer.
#include "TestSupport.h"

#include "platform/CEvent.h"
#include "platform/CMutex.h"
#include "platform/CSingleLock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/ThreadCancelled.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

using namespace synctest;

namespace {

DWORD exitCodeOf(HANDLE thread)
{
    DWORD code = 0xDEADBEEF;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

TEST(Threads, SuspendedThreadStartsOnResumeAndReportsItsExitCode)
{
    std::atomic<bool> ran{false};
    Handle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD idFromCreate = 0;
    std::atomic<DWORD> idInside{0};
    Handle thread = startThread(
        [&] {
            ran = true;
            idInside = GetCurrentThreadId();
            WaitForSingleObject(go, kGenerousMs);
            return 42u;
        },
        CREATE_SUSPENDED, &idFromCreate);
    ASSERT_NE(thread.get(), nullptr);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(ran);
    EXPECT_EQ(exitCodeOf(thread), STILL_ACTIVE);

    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    EXPECT_EQ(exitCodeOf(thread), STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 42u);
    EXPECT_EQ(idInside, idFromCreate);
    EXPECT_NE(idFromCreate, GetCurrentThreadId());
    EXPECT_EQ(ResumeThread(thread), 0u);
}

// The starting thread ends first; the started one must not depend on anything of it.
TEST(Threads, AThreadStartedByAThreadThatEndsFirstRunsNormally)
{
    Handle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<HANDLE> child{nullptr};
    Handle parent = startThread([&] {
        child = CreateThread(
            nullptr, 0,
            [](LPVOID event) -> DWORD {
                return WaitForSingleObject(static_cast<HANDLE>(event), kGenerousMs) == WAIT_OBJECT_0 ? 7u : 8u;
            },
            go.get(), 0, nullptr);
        return child.load() != nullptr ? 1u : 0u;
    });
    ASSERT_EQ(WaitForSingleObject(parent, kGenerousMs), WAIT_OBJECT_0);
    ASSERT_EQ(exitCodeOf(parent), 1u);
    Handle childHandle(child.load());
    EXPECT_EQ(WaitForSingleObject(childHandle, 0), WAIT_TIMEOUT);
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(childHandle, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(childHandle), 7u);
}

TEST(Threads, BadHandlesAndArgumentsAreRefused)
{
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(ResumeThread(event), 0xFFFFFFFFu);
    EXPECT_FALSE(TerminateThread(event, 1));
    EXPECT_FALSE(SetThreadPriority(nullptr, 0));
    EXPECT_EQ(StopThread(nullptr, 0, 1), WAIT_FAILED);
}

// A request below the default never shrinks the stack; one above it is honoured.
TEST(Threads, StackSizesAreHonouredOrRaisedToTheDefault)
{
    struct Case {
        size_t requested;
        size_t used;
    } cases[] = {{1, 256 * 1024}, {0, 256 * 1024}, {64u << 20, 32u << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        static size_t s_used;
        s_used = c.used;
        HANDLE thread = CreateThread(
            nullptr, c.requested,
            [](LPVOID) -> DWORD {
                volatile char* block = static_cast<char*>(__builtin_alloca(s_used));
                for (size_t i = 0; i < s_used; i += 4096)
                    block[i] = 1;
                return block[0];
            },
            nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
        EXPECT_EQ(exitCodeOf(thread), 1u);
        CloseHandle(thread);
    }
}

TEST(Threads, AnUnhandledExceptionEndsOnlyItsThread)
{
    Handle thread = startThread([]() -> DWORD { throw std::runtime_error("escaped"); });
    ASSERT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), static_cast<DWORD>(ERROR_UNHANDLED_EXCEPTION));
}

TEST(Threads, SleepWaitsAboutItsTime)
{
    auto start = std::chrono::steady_clock::now();
    Sleep(50);
    EXPECT_GE(elapsedMs(start), 50);
    EXPECT_LT(elapsedMs(start), 5000);
    Sleep(0);
}

// Static destructors run at process exit after the main thread's own thread_local data is gone;
// a library's static object that still waits or signals then must not touch freed state. The
// check runs at exit: a wrong result aborts, a use of freed memory is caught by the sanitizers.
TEST(Threads, LayerCallsFromStaticDestructorsAtExitWork)
{
    struct WaitsAtExit {
        HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        ~WaitsAtExit()
        {
            if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0 || !ResetEvent(event) ||
                WaitForSingleObject(event, 1) != WAIT_TIMEOUT || !CloseHandle(event))
                std::abort();
            Sleep(0);
        }
    };
    static WaitsAtExit atExit;
    EXPECT_EQ(WaitForSingleObject(atExit.event, 0), WAIT_OBJECT_0);
}

// --- stopping threads -------------------------------------------------------------------------

// A thread that is blocked for good in one of the layer's calls; `ready` is set just before.
struct Stuck {
    const char* what;
    void (*block)(HANDLE never);
};

const Stuck kStuckCalls[] = {
    {"WaitForSingleObject", [](HANDLE never) { WaitForSingleObject(never, INFINITE); }},
    {"WaitForMultipleObjects",
     [](HANDLE never) {
         HANDLE list[] = {never, never};
         WaitForMultipleObjects(2, list, FALSE, INFINITE);
     }},
    {"Sleep", [](HANDLE) { Sleep(INFINITE); }},
    {"GetMessageA",
     [](HANDLE) {
         MSG msg;
         GetMessageA(&msg, nullptr, 0, 0);
     }},
    {"MsgWaitForMultipleObjects", [](HANDLE never) { MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT); }},
    {"CSingleLock",
     [](HANDLE) {
         CEvent never;
         CSingleLock lock(&never, TRUE);
     }},
};

// StopThread ends a thread stuck in any blocking call of the layer within about its bound, and
// the handle reports the exit code given to it.
TEST(ThreadStop, StopThreadEndsAThreadStuckInTheLayerWithinItsBound)
{
    for (const Stuck& stuck : kStuckCalls) {
        SCOPED_TRACE(stuck.what);
        Handle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        std::atomic<bool> ready{false};
        std::atomic<bool> returned{false};
        Handle thread = startThread([&] {
            ready = true;
            stuck.block(never);
            returned = true; // must never get here
            return 0u;
        });
        ASSERT_TRUE(eventually([&] { return ready.load(); }));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(StopThread(thread, 200, 77), WAIT_TIMEOUT);
        long long took = elapsedMs(start);
        EXPECT_GE(took, 200);
        EXPECT_LT(took, 3000);
        ASSERT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
        EXPECT_EQ(exitCodeOf(thread), 77u);
        EXPECT_FALSE(returned);
    }
}

TEST(ThreadStop, StopThreadOfAThreadThatEndsInTimeKeepsItsOwnExitCode)
{
    Handle quit(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle thread = startThread([&] { return WaitForSingleObject(quit, kGenerousMs) == WAIT_OBJECT_0 ? 1u : 2u; });
    SetEvent(quit);
    EXPECT_EQ(StopThread(thread, kGenerousMs, 77), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 1u);
}

// Unwinding releases what RAII holds: a mutex given back by a CSingleLock on the way out is
// released normally, not abandoned, and destructors that wait still work.
TEST(ThreadStop, CancellationUnwindsTheThreadReleasingItsLocks)
{
    CMutex mutex;
    Handle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> locked{false};
    std::atomic<DWORD> waitInDestructor{WAIT_FAILED};
    struct WaitsOnDestruction {
        HANDLE event;
        std::atomic<DWORD>* result;
        ~WaitsOnDestruction() { *result = WaitForSingleObject(event, 20); }
    };
    Handle thread = startThread([&] {
        WaitsOnDestruction cleanup{never, &waitInDestructor};
        CSingleLock lock(&mutex, TRUE);
        locked = true;
        WaitForSingleObject(never, INFINITE);
        return 0u;
    });
    ASSERT_TRUE(eventually([&] { return locked.load(); }));
    EXPECT_TRUE(TerminateThread(thread, 5));
    ASSERT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 5u);
    // The destructor's wait ran normally (it could not throw during unwinding).
    EXPECT_EQ(waitInDestructor, WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // not WAIT_ABANDONED_0
    ReleaseMutex(mutex);
}

// A catch-all that swallows the cancellation does not save the thread: its next wait throws again.
TEST(ThreadStop, SwallowedCancellationIsRaisedAgainAtTheNextWait)
{
    Handle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> ready{false}, swallowed{false};
    Handle thread = startThread([&] {
        ready = true;
        try {
            WaitForSingleObject(never, INFINITE);
        } catch (...) {
            swallowed = true;
        }
        Sleep(INFINITE);
        return 0u;
    });
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    EXPECT_TRUE(TerminateThread(thread, 9));
    ASSERT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_TRUE(swallowed);
    EXPECT_EQ(exitCodeOf(thread), 9u);
}

TEST(ThreadStop, TerminatingASuspendedThreadEndsItWithoutRunningIt)
{
    static std::atomic<bool> s_ran{false};
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { s_ran = true; return 0u; }, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(TerminateThread(thread, 3));
    ASSERT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 3u);
    EXPECT_FALSE(s_ran);
    EXPECT_TRUE(TerminateThread(thread, 4)); // ended already: nothing changes
    EXPECT_EQ(exitCodeOf(thread), 3u);
    EXPECT_TRUE(CloseHandle(thread));
}

// Code that never waits in the layer polls for the request.
TEST(ThreadStop, BusyThreadsPollTheCancelRequest)
{
    std::atomic<bool> ready{false};
    Handle thread = startThread([&] {
        ready = true;
        while (!IsThreadCancelRequested())
            std::this_thread::yield();
        return 11u; // the exit code of TerminateThread wins over this one
    });
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    EXPECT_FALSE(IsThreadCancelRequested());
    EXPECT_TRUE(TerminateThread(thread, 12));
    ASSERT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 12u);
}

} // namespace
