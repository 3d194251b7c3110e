// Windows and messages between threads: sending, time-outs, the pump, and the rule that every
// wait of a window owner handles messages sent to it.
#include "TestSupport.h"

#include "platform/CEvent.h"
#include "platform/CFrameWnd.h"
#include "platform/CMultiLock.h"
#include "platform/CSingleLock.h"
#include "platform/Event.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace synctest;

namespace {

// What a test window records about the messages it handled.
struct Calls {
    std::atomic<int> count{0};
    std::atomic<int> destroyed{0};
    std::atomic<DWORD> thread{0};
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;
};

LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* calls = static_cast<Calls*>(GetWindowUserData(hwnd));
    if (message == WM_DESTROY) {
        ++calls->destroyed;
        return 0;
    }
    ++calls->count;
    calls->thread = GetCurrentThreadId();
    return calls->onMessage ? calls->onMessage(message, wParam, lParam) : static_cast<LRESULT>(wParam + lParam);
}

// A thread that owns one window and pumps its messages until WM_CLOSE is posted to it.
class PumpThread {
public:
    explicit PumpThread(Calls& calls)
    {
        m_thread = startThread([this, &calls] {
            m_hwnd = CreateMessageWindow(recordingProc, &calls);
            m_id = GetCurrentThreadId();
            MSG msg{};
            while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_CLOSE)
                DispatchMessageA(&msg);
            return 0u;
        });
        EXPECT_TRUE(eventually([this] { return m_hwnd.load() != nullptr; }));
    }
    ~PumpThread()
    {
        PostMessageA(m_hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForSingleObject(m_thread, kGenerousMs), WAIT_OBJECT_0);
    }
    HWND hwnd() const { return m_hwnd; }
    DWORD id() const { return m_id; }

private:
    Handle m_thread;
    std::atomic<HWND> m_hwnd{nullptr};
    std::atomic<DWORD> m_id{0};
};

// A thread that owns one window but is busy outside the layer (so it handles nothing) until
// released; then it either handles what was sent to it and ends, or just ends.
class BusyOwner {
public:
    BusyOwner(Calls& calls, bool handleAfterRelease)
    {
        std::shared_future<void> released = m_release.get_future().share();
        m_thread = startThread([this, &calls, released, handleAfterRelease] {
            m_hwnd = CreateMessageWindow(recordingProc, &calls);
            released.wait();
            MSG msg;
            if (handleAfterRelease)
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                }
            return 0u;
        });
        EXPECT_TRUE(eventually([this] { return m_hwnd.load() != nullptr; }));
    }
    ~BusyOwner()
    {
        release();
        EXPECT_EQ(WaitForSingleObject(m_thread, kGenerousMs), WAIT_OBJECT_0);
    }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.set_value();
    }
    HWND hwnd() const { return m_hwnd; }
    HANDLE thread() const { return m_thread; }

private:
    std::promise<void> m_release;
    std::atomic<bool> m_released{false};
    Handle m_thread;
    std::atomic<HWND> m_hwnd{nullptr};
};

TEST(SendMessage, CrossThreadSendRunsOnTheOwnerAndReturnsItsResult)
{
    Calls calls;
    PumpThread owner(calls);
    EXPECT_EQ(SendMessageA(owner.hwnd(), WM_USER, 40, 2), 42);
    EXPECT_EQ(calls.thread, owner.id());

    // To a window of the calling thread: a direct call, no pump needed.
    Calls mine;
    CWnd window;
    ASSERT_TRUE(window.CreateMessageWindow(recordingProc, &mine));
    EXPECT_EQ(window.SendMessage(WM_USER, 1, 2), 3);
    EXPECT_EQ(mine.thread, GetCurrentThreadId());
    ASSERT_TRUE(window.DestroyWindow());
    EXPECT_EQ(mine.destroyed, 1);
}

// A's handler sends to B's window while B is blocked sending to A: B handles it inside its send.
TEST(SendMessage, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    Calls mine;
    HWND myWindow = CreateMessageWindow(recordingProc, &mine);
    mine.onMessage = [](UINT, WPARAM, LPARAM) -> LRESULT { return 10; };
    Calls theirs;
    theirs.onMessage = [myWindow](UINT, WPARAM, LPARAM) -> LRESULT { return SendMessageA(myWindow, WM_USER, 0, 0) + 1; };
    PumpThread other(theirs);
    EXPECT_EQ(SendMessageA(other.hwnd(), WM_USER, 0, 0), 11);
    EXPECT_EQ(mine.thread, GetCurrentThreadId());
    EXPECT_TRUE(DestroyWindow(myWindow));
}

TEST(SendMessage, CopyDataPayloadReachesTheReceiverDuringTheCall)
{
    Calls calls;
    std::string seen;
    calls.onMessage = [&seen](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != WM_COPYDATA)
            return -1;
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        seen.assign(static_cast<const char*>(data->lpData), data->cbData);
        return static_cast<LRESULT>(data->dwData);
    };
    PumpThread owner(calls);
    char text[] = "game list entry";
    COPYDATASTRUCT data{77, static_cast<DWORD>(std::strlen(text)), text};
    EXPECT_EQ(SendMessageA(owner.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 77);
    EXPECT_EQ(seen, "game list entry");
    // Posting it would leave the receiver with a dangling payload.
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(owner.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Not picked up in time: 0, ERROR_TIMEOUT, and the message is gone for good.
TEST(SendMessageTimeout, ABusyReceiverTimesOutAndNeverGetsTheMessage)
{
    Calls calls;
    BusyOwner owner(calls, true);
    DWORD_PTR result = 1234;
    auto start = std::chrono::steady_clock::now();
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutA(owner.hwnd(), WM_USER, 1, 1, SMTO_NORMAL, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_GE(elapsedMs(start), 100);
    EXPECT_EQ(result, 1234u);
    owner.release();
    ASSERT_EQ(WaitForSingleObject(owner.thread(), kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(calls.count, 0);
}

// Once the receiver has started, the sender waits for the end whatever its limit, because the
// handler may still use the payload.
TEST(SendMessageTimeout, AHandlerThatHasStartedIsWaitedForPastTheLimit)
{
    Calls calls;
    std::atomic<bool> started{false};
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    calls.onMessage = [&](UINT, WPARAM, LPARAM lParam) -> LRESULT {
        started = true;
        finished.wait();
        *reinterpret_cast<int*>(lParam) = 1; // writes into the sender's frame
        return 5;
    };
    PumpThread owner(calls);
    std::thread releaser([&] {
        if (eventually([&] { return started.load(); }))
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        finish.set_value();
    });
    int payload = 0;
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeoutA(owner.hwnd(), WM_USER, 0, reinterpret_cast<LPARAM>(&payload), SMTO_NORMAL, 1000,
                                  &result),
              1);
    EXPECT_EQ(result, 5u);
    EXPECT_EQ(payload, 1);
    releaser.join();
}

TEST(SendMessageTimeout, AnAbsentReceiverFailsAtOnce)
{
    Calls calls;
    HWND gone = CreateMessageWindow(recordingProc, &calls);
    ASSERT_TRUE(DestroyWindow(gone));
    DWORD_PTR result = 9;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutA(gone, WM_USER, 0, 0, SMTO_NORMAL, 500, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageTimeoutA(nullptr, WM_USER, 0, 0, SMTO_NORMAL, 500, &result), 0);
    EXPECT_EQ(result, 9u);
}

TEST(Windows, DestroyedWindowsAndWindowsOfEndedThreadsAreInvalid)
{
    Calls calls;
    HWND window = CreateMessageWindow(recordingProc, &calls);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindowUserData(window), &calls);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(calls.destroyed, 1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    SetLastError(0);
    EXPECT_EQ(SendMessageA(window, WM_USER, 1, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetWindowUserData(window), nullptr);
    HWND next = CreateMessageWindow(recordingProc, &calls);
    EXPECT_NE(next, window); // ids are never reused
    EXPECT_TRUE(DestroyWindow(next));
    EXPECT_EQ(calls.count, 0);

    // A thread that ends takes its windows with it.
    Calls theirs;
    HWND orphan = nullptr;
    std::thread([&] { orphan = CreateMessageWindow(recordingProc, &theirs); }).join();
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(SendMessageA(orphan, WM_USER, 1, 2), 0);
    EXPECT_EQ(theirs.count, 0);
    EXPECT_EQ(theirs.destroyed, 0); // the thread is gone: nothing runs its procedure any more

    EXPECT_EQ(CreateMessageWindow(nullptr, nullptr), nullptr);
}

TEST(Windows, OnlyTheOwnerThreadDestroysAWindow)
{
    Calls calls;
    PumpThread owner(calls);
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(owner.hwnd()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(owner.hwnd()));
}

// The owner ends while a send to it is still queued: the sender gets 0 instead of hanging.
TEST(Windows, SendQueuedToAThreadThatEndsReturnsZero)
{
    Calls calls;
    BusyOwner owner(calls, false);
    std::atomic<bool> sending{false};
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
        sending = true;
        result = SendMessageA(owner.hwnd(), WM_USER, 1, 2);
    });
    ASSERT_TRUE(eventually([&] { return sending.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the send queue up
    owner.release();
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls.count, 0);
}

// The host's thread waits inside a call for a thread that first sends a notification to the
// host's window and only then signals: every kind of wait must handle that notification.
TEST(HostWait, EveryWaitOfAWindowOwnerHandlesMessagesSentToIt)
{
    struct Kind {
        const char* what;
        std::function<bool(CEvent& done)> wait;
    };
    const Kind kinds[] = {
        {"WaitForSingleObject", [](CEvent& done) { return WaitForSingleObject(done, kGenerousMs) == WAIT_OBJECT_0; }},
        {"WaitForMultipleObjects wait-any",
         [](CEvent& done) {
             CEvent never;
             HANDLE list[] = {never, done};
             return WaitForMultipleObjects(2, list, FALSE, kGenerousMs) == WAIT_OBJECT_0 + 1;
         }},
        {"WaitForMultipleObjects wait-all",
         [](CEvent& done) {
             CEvent set(TRUE);
             HANDLE list[] = {set, done};
             return WaitForMultipleObjects(2, list, TRUE, kGenerousMs) == WAIT_OBJECT_0;
         }},
        {"CEvent::Lock", [](CEvent& done) { return done.Lock(kGenerousMs) != FALSE; }},
        {"CSingleLock", [](CEvent& done) {
             CSingleLock lock(&done);
             return lock.Lock(kGenerousMs) != FALSE;
         }},
        {"CMultiLock", [](CEvent& done) {
             CSyncObject* objects[] = {&done};
             CMultiLock lock(objects, 1);
             return lock.Lock(kGenerousMs, FALSE) == WAIT_OBJECT_0;
         }},
        {"MsgWaitForMultipleObjects",
         [](CEvent& done) {
             HANDLE h = done;
             return MsgWaitForMultipleObjects(1, &h, FALSE, kGenerousMs, QS_ALLINPUT) == WAIT_OBJECT_0;
         }},
        {"Sleep", [](CEvent& done) {
             auto start = std::chrono::steady_clock::now();
             while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) {
                 if (elapsedMs(start) > kGenerousMs)
                     return false;
                 Sleep(5);
             }
             return true;
         }},
    };
    Calls host;
    CFrameWnd frame;
    ASSERT_TRUE(frame.CreateMessageWindow(recordingProc, &host));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        host.count = 0;
        CEvent done;
        std::atomic<LRESULT> reply{-1};
        Handle notifier = startThread([&] {
            reply = SendMessageA(frame.GetSafeHwnd(), WM_USER, 20, 22);
            done.SetEvent();
            return 0u;
        });
        EXPECT_TRUE(kind.wait(done));
        ASSERT_EQ(WaitForSingleObject(notifier, kGenerousMs), WAIT_OBJECT_0);
        EXPECT_EQ(reply, 42);
        EXPECT_EQ(host.count, 1);
        EXPECT_EQ(host.thread, GetCurrentThreadId());
    }
}

// The chain the plug-in meets: the host's thread waits for the worker's reply; the worker first
// waits, without limit, for a transfer thread to end; that thread first sends a notification to
// the host's window. Only the host's wait handling the notification lets the chain finish.
TEST(HostWait, HostWorkerAndNotifyingThreadChainCompletes)
{
    Calls host;
    HWND hostWindow = CreateMessageWindow(recordingProc, &host);
    CEvent reply;
    Handle worker = startThread([&] {
        Handle transfer = startThread([&] { return static_cast<DWORD>(SendMessageA(hostWindow, WM_USER, 1, 2)); });
        DWORD r = WaitForSingleObject(transfer, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(transfer, &code);
        reply.SetEvent();
        return r == WAIT_OBJECT_0 ? code : 0u;
    });
    EXPECT_TRUE(reply.Lock(kGenerousMs));
    ASSERT_EQ(WaitForSingleObject(worker, kGenerousMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(worker, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(host.count, 1);
    EXPECT_TRUE(DestroyWindow(hostWindow));
}

// Posted messages are not handled by waits: they stay queued for the pump.
TEST(Pump, PostedMessagesWaitForThePumpAndComeInOrderThenWmQuit)
{
    Calls calls;
    std::vector<UINT> order;
    calls.onMessage = [&order](UINT message, WPARAM, LPARAM) -> LRESULT {
        order.push_back(message);
        return 0;
    };
    HWND window = CreateMessageWindow(recordingProc, &calls);
    std::thread poster([&] {
        for (UINT m = WM_USER + 1; m <= WM_USER + 3; ++m)
            PostMessageA(window, m, m, 0);
    });
    poster.join();
    Handle never(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(never, 10), WAIT_TIMEOUT);
    EXPECT_EQ(calls.count, 0);

    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // A filter takes the first matching message, out of order.
    ASSERT_EQ(GetMessageA(&msg, window, WM_USER + 2, WM_USER + 2), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_EQ(msg.hwnd, window);
    PostQuitMessage(6);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0)
        DispatchMessageA(&msg);
    EXPECT_EQ(got, FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 6u);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(GetMessageA(&msg, window, 0, 0), -1);
}

TEST(Pump, AFullQueueRefusesMorePosts)
{
    Calls calls;
    BusyOwner owner(calls, false);
    UINT posted = 0;
    while (posted < POSTED_MESSAGE_LIMIT + 10 && PostMessageA(owner.hwnd(), WM_USER, posted, 0))
        ++posted;
    EXPECT_EQ(posted, POSTED_MESSAGE_LIMIT);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

// --- cancellation of senders ------------------------------------------------------------------

TEST(CancelledSender, AMessageNotPickedUpIsWithdrawn)
{
    Calls calls;
    BusyOwner owner(calls, true);
    std::atomic<bool> sending{false};
    Handle sender = startThread([&] {
        sending = true;
        SendMessageA(owner.hwnd(), WM_USER, 0, 0);
        return 0u;
    });
    ASSERT_TRUE(eventually([&] { return sending.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the send queue up
    EXPECT_TRUE(TerminateThread(sender, 21));
    ASSERT_EQ(WaitForSingleObject(sender, kGenerousMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(sender, &code));
    EXPECT_EQ(code, 21u);
    owner.release();
    ASSERT_EQ(WaitForSingleObject(owner.thread(), kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(calls.count, 0);
}

// The handler is using the sender's memory: the sender stays until the handler ends, and
// TerminateThread does not wait for any of it.
TEST(CancelledSender, AMessageBeingHandledIsWaitedForBeforeUnwinding)
{
    Calls calls;
    std::atomic<bool> started{false};
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    calls.onMessage = [&](UINT, WPARAM, LPARAM lParam) -> LRESULT {
        started = true;
        finished.wait();
        *reinterpret_cast<int*>(lParam) += 1;
        return 0;
    };
    PumpThread owner(calls);
    Handle sender = startThread([&] {
        int payload = 0;
        SendMessageA(owner.hwnd(), WM_USER, 0, reinterpret_cast<LPARAM>(&payload));
        return 0u;
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(TerminateThread(sender, 31));
    EXPECT_LT(elapsedMs(start), 1000);
    EXPECT_EQ(WaitForSingleObject(sender, 200), WAIT_TIMEOUT);
    finish.set_value();
    ASSERT_EQ(WaitForSingleObject(sender, kGenerousMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(sender, &code));
    EXPECT_EQ(code, 31u);
}

} // namespace
