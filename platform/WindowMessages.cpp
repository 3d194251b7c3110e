/*
 * Message-only windows and the messages between threads, kept in per-thread records under the
 * single layer lock. A post appends an MSG to the owner record's posted queue, and takePosted
 * hands it out to GetMessageA, PeekMessageA and the wait engine. A send from another thread
 * becomes a shared SentMessage in the receiver's sent queue; the sender then blocks in blockUntil
 * with a SendCondition until the message is Done or Failed. Blocking calls describe what they wait
 * for through WaitCondition subclasses that the wait engine tests. Each call here copies the
 * window procedure out of the table and releases the lock before calling it.
 */
#include "platform/WindowMessages.h"

#include "platform/detail/LayerLock.h"
#include "platform/detail/ThreadRecord.h"
#include "platform/detail/WaitEngine.h"
#include "platform/detail/WindowTable.h"

#include <chrono>

using namespace platform::detail;

namespace {

// Truncates the steady clock's milliseconds to 32 bits, so the value wraps about every 49.7 days
// (2^32 ms); it only fills MSG.time.
DWORD tickNow()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A null filter accepts any window, and a range of 0..0 accepts every message; otherwise the range
// is inclusive, so min WM_USER, max WM_USER + 5 accepts 0x400 through 0x405.
bool matches(const MSG& message, HWND filter, UINT filterMin, UINT filterMax)
{
    if (filter != nullptr && message.hwnd != filter)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message.message >= filterMin && message.message <= filterMax;
}

// Takes (or, without `remove`, copies) the first posted message that matches; WM_QUIT comes only
// after the messages posted before it, and matches every filter.
bool takePosted(ThreadRecord& self, MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove)
{
    // The scan goes in posting order and stops at the first match, so among matching messages the
    // earliest posted comes out first.
    for (auto it = self.posted.begin(); it != self.posted.end(); ++it) {
        if (matches(*it, filter, filterMin, filterMax)) {
            *out = *it;
            if (remove)
                self.posted.erase(it);
            return true;
        }
    }
    // WM_QUIT is produced only when no posted message matches. It ignores the filter, carries no
    // window and takes the time of this call. Without `remove` the flag stays set, so every later
    // peek sees WM_QUIT again.
    if (self.quitPosted) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(self.quitCode), 0, tickNow()};
        if (remove)
            self.quitPosted = false;
        return true;
    }
    return false;
}

// Takes the message inside the test itself: when satisfied returns true, m_out is already written
// and the message already removed from the queue.
class GetMessageCondition final : public WaitCondition {
public:
    GetMessageCondition(MSG* out, HWND filter, UINT filterMin, UINT filterMax)
        : m_out(out), m_filter(filter), m_min(filterMin), m_max(filterMax)
    {
    }

    bool satisfied(ThreadRecord& self) override { return takePosted(self, m_out, m_filter, m_min, m_max, true); }

private:
    // The caller's MSG; it has to stay valid for the whole GetMessageA call.
    MSG* m_out;
    HWND m_filter;
    UINT m_min;
    UINT m_max;
};

// The sender's side of one cross-thread SendMessageA.
class SendCondition final : public WaitCondition {
public:
    // Holding the receiver's record by shared pointer keeps its sent queue reachable for
    // withdrawIfQueued, even after that thread has ended.
    SendCondition(std::shared_ptr<SentMessage> message, std::shared_ptr<ThreadRecord> receiver)
        : m_message(std::move(message)), m_receiver(std::move(receiver))
    {
    }

    // Queued and Handling keep the sender blocked. Done or Failed let it go, whichever side set
    // the state.
    bool satisfied(ThreadRecord&) override
    {
        return m_message->state == SentMessage::State::Done || m_message->state == SentMessage::State::Failed;
    }

    // A handler that has started may be reading the sender's memory through wParam/lParam: the
    // sender stays until it ends. A message not picked up yet is simply withdrawn.
    bool leaveForCancel(ThreadRecord&) override
    {
        // Withdrawal changes only a Queued message. Returning false while the message is Handling
        // keeps the cancelled sender in its wait until the state becomes Done or Failed.
        withdrawIfQueued();
        return m_message->state != SentMessage::State::Handling;
    }

    // A message already Handling is left alone and false is returned. From then on the limit no
    // longer applies and the sender waits for the result.
    bool leaveForTimeout(ThreadRecord&) override { return withdrawIfQueued(); }

    // Returns true when the message was still queued (it is gone now and will never be handled).
    bool withdrawIfQueued()
    {
        // Only Queued can be withdrawn. Handling, Done and Failed return false untouched.
        if (m_message->state != SentMessage::State::Queued)
            return false;
        auto& queue = m_receiver->sent;
        // Searches by pointer identity and stops at the first hit, because each SentMessage is
        // queued once.
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (*it == m_message) {
                queue.erase(it);
                break;
            }
        }
        // Failed also makes satisfied() true, so any waiter on this message stops waiting.
        m_message->state = SentMessage::State::Failed;
        return true;
    }

private:
    std::shared_ptr<SentMessage> m_message;
    std::shared_ptr<ThreadRecord> m_receiver;
};

// When handled is false the result is 0 and the last error has been set.
struct SendOutcome {
    bool handled;
    LRESULT result;
};

// Either a direct call, when the window belongs to the caller, or a queued message plus a wait
// with `timeoutMs` as the limit on the start of handling.
SendOutcome sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs)
{
    // Kept as a shared pointer because it is stored in sent->sender.
    std::shared_ptr<ThreadRecord> selfShared = currentThreadShared();
    ThreadRecord& self = *selfShared;
    LayerLock lock(layerMutex());
    // The cancellation check runs under the lock before anything is queued, so a cancelled thread
    // never leaves a message in a receiver's queue.
    throwIfCancelled(self);
    Window* window = findWindow(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return {false, 0};
    }
    // Same-thread sends skip the queue and the time limit: the procedure runs at once, with the
    // lock released.
    if (window->owner.get() == &self) {
        WNDPROC proc = window->proc;
        lock.unlock();
        return {true, proc(hwnd, message, wParam, lParam)};
    }

    // Shared between the receiver's queue and the sender's condition, so either side may drop its
    // reference first.
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = selfShared;
    std::shared_ptr<ThreadRecord> receiver = window->owner;
    // The message is queued before the wake is arranged, so the woken receiver finds it.
    receiver->sent.push_back(sent);
    wakeAfterUnlock(*receiver);

    SendCondition condition(sent, receiver);
    try {
        // SendMessageA passes INFINITE here. On a time-out, handled false makes
        // SendMessageTimeoutA return 0.
        if (blockUntil(lock, self, condition, Deadline::after(timeoutMs)) == BlockResult::TimedOut) {
            SetLastError(ERROR_TIMEOUT);
            return {false, 0};
        }
    } catch (...) {
        // Something was thrown while this thread handled a message sent to IT (the lock is held
        // again here). Our own message must not outlive the call: withdraw it, or, when its
        // handler runs already, wait for the end, refusing what is sent to us meanwhile so that
        // the handler cannot wait for us in turn.
        condition.withdrawIfQueued();
        // The loop is needed because each wake may come from a new sent message rather than from
        // the handler finishing. Each pass refuses pending messages again before waiting.
        while (sent->state == SentMessage::State::Handling) {
            rejectSentMessages(self);
            lock.wait(self.wake);
        }
        // Rethrows the original exception, whether ThreadCancelled or one thrown by a handler this
        // thread ran.
        throw;
    }
    // Failed with no time-out means the message was never handled, so the sender gets 0.
    if (sent->state == SentMessage::State::Failed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return {false, 0};
    }
    return {true, sent->result};
}

} // namespace

HWND CreateMessageWindow(WNDPROC proc, LPVOID userData)
{
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The owner record is fetched before the lock is taken and handed to addWindow, which receives
    // the only copy.
    std::shared_ptr<ThreadRecord> self = currentThreadShared();
    LayerLock lock(layerMutex());
    return addWindow(proc, userData, std::move(self));
}

LPVOID GetWindowUserData(HWND hwnd)
{
    LayerLock lock(layerMutex());
    Window* window = findWindow(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->userData;
}

// The window stays in the table while its procedure handles WM_DESTROY, so sends and dispatches
// still reach it during that call.
BOOL DestroyWindow(HWND hwnd)
{
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    Window* window = findWindow(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->owner.get() != &self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Because `destroying` is set under the lock before the procedure runs, a nested DestroyWindow
    // returns TRUE at once and WM_DESTROY is delivered only once.
    if (window->destroying) // DestroyWindow from its own WM_DESTROY handler
        return TRUE;
    window->destroying = true;
    WNDPROC proc = window->proc;
    lock.unlock();
    try {
        proc(hwnd, WM_DESTROY, 0, 0);
    } catch (...) {
        // Removal also happens when the procedure throws, so the window never stays behind marked
        // as destroying.
        lock.lock();
        removeWindow(hwnd);
        throw;
    }
    lock.lock();
    removeWindow(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    LayerLock lock(layerMutex());
    return findWindow(hwnd) != nullptr ? TRUE : FALSE;
}

// With INFINITE the call ends only after handling, on an invalid or vanished window, or by an
// exception. A failure and a procedure result of 0 both return 0.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return sendMessage(hwnd, message, wParam, lParam, INFINITE).result;
}

// The unnamed flags parameter is not read.
LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result)
{
    // INFINITE is a legal limit here too, and means none.
    SendOutcome outcome = sendMessage(hwnd, message, wParam, lParam, timeoutMs);
    if (!outcome.handled)
        return 0;
    if (result != nullptr)
        *result = static_cast<DWORD_PTR>(outcome.result);
    return 1;
}

// Checks run in this order: the window exists, the message is not WM_COPYDATA, and the queue has
// room. The check is size >= POSTED_MESSAGE_LIMIT, so a queue already holding 10000 messages
// refuses the next post.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LayerLock lock(layerMutex());
    Window* window = findWindow(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (message == WM_COPYDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadRecord& owner = *window->owner;
    if (owner.posted.size() >= POSTED_MESSAGE_LIMIT) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // The time stamp is taken at posting, unlike WM_QUIT, which is stamped when it is taken.
    owner.posted.push_back(MSG{hwnd, message, wParam, lParam, tickNow()});
    wakeAfterUnlock(owner);
    return TRUE;
}

// A null msg fails with ERROR_INVALID_PARAMETER and returns -1. A non-null hwnd must belong to the
// calling thread.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    if (hwnd != nullptr) {
        Window* window = findWindow(hwnd);
        if (window == nullptr || window->owner.get() != &self) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    GetMessageCondition condition(msg, hwnd, filterMin, filterMax);
    // The block result is not examined: with INFINITE the wait ends only when the condition has
    // taken a message.
    blockUntil(lock, self, condition, Deadline::after(INFINITE));
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Unlike GetMessageA, hwnd is not validated here; it only filters, so a window of another thread
// simply never matches.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    // Handles sent messages one by one until handleSentMessage reports none left, then looks at
    // the posted queue once.
    while (handleSentMessage(lock, self)) {
    }
    return takePosted(self, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// A null hwnd, as on WM_QUIT from takePosted, returns 0. So do a destroyed window and a window of
// another thread.
LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    Window* window = findWindow(msg->hwnd);
    if (window == nullptr || window->owner.get() != &self)
        return 0;
    WNDPROC proc = window->proc;
    lock.unlock();
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

// Only sets the flag and the code, with no wake: it concerns the calling thread's own queue. A
// second call overwrites the code, and a single WM_QUIT is still delivered.
void PostQuitMessage(int exitCode)
{
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    self.quitPosted = true;
    self.quitCode = exitCode;
}

// Passes true and the caller's wake mask where the plain waits pass false and 0.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask)
{
    return waitForObjects(count, handles, waitAll, timeoutMs, true, wakeMask);
}
