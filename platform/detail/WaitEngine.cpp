#include "platform/detail/WaitEngine.h"

#include "platform/ThreadCancelled.h"
#include "platform/detail/KernelObject.h"
#include "platform/detail/WindowTable.h"

#include <algorithm>
#include <array>
#include <exception>
#include <thread>

namespace platform::detail {
namespace {

bool mayThrowCancel(const ThreadRecord& self)
{
    // A wait inside a destructor during unwinding must not throw: that would end the process.
    return self.cancelRequested && std::uncaught_exceptions() == 0;
}

void complete(SentMessage& message, SentMessage::State state, LRESULT result)
{
    message.state = state;
    message.result = result;
    wakeAfterUnlock(*message.sender);
}

// Waits on kernel objects with the rules of WaitForMultipleObjects.
class ObjectsCondition final : public WaitCondition {
public:
    ObjectsCondition(KernelObject* const* objects, DWORD count, bool waitAll, bool forMessages, DWORD wakeMask)
        : m_objects(objects), m_count(count), m_waitAll(waitAll),
          m_messages(forMessages && (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0)
    {
    }

    DWORD result() const { return m_result; }

    bool satisfied(ThreadRecord& self) override
    {
        if (m_waitAll ? satisfyAll(self) : satisfyAny(self))
            return true;
        if (m_messages && (!self.posted.empty() || self.quitPosted)) {
            m_result = WAIT_OBJECT_0 + m_count;
            return true;
        }
        return false;
    }

    void subscribe(ThreadRecord& self) override
    {
        for (DWORD i = 0; i < m_count; ++i)
            m_objects[i]->waiters.push_back(&self);
    }

    void unsubscribe(ThreadRecord& self) override
    {
        for (DWORD i = 0; i < m_count; ++i) {
            auto& waiters = m_objects[i]->waiters;
            waiters.erase(std::find(waiters.begin(), waiters.end(), &self));
        }
    }

private:
    // The lowest signalled index wins, and only that object is consumed.
    bool satisfyAny(ThreadRecord& self)
    {
        for (DWORD i = 0; i < m_count; ++i) {
            if (m_objects[i]->signalledFor(self)) {
                bool abandoned = m_objects[i]->acquire(self);
                m_result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                return true;
            }
        }
        return false;
    }

    // Nothing is consumed until every object is signalled at once; then all are, in one step
    // under the layer lock, so no other thread sees a partial acquisition.
    bool satisfyAll(ThreadRecord& self)
    {
        if (m_count == 0)
            return false;
        for (DWORD i = 0; i < m_count; ++i)
            if (!m_objects[i]->signalledFor(self))
                return false;
        DWORD firstAbandoned = m_count;
        for (DWORD i = 0; i < m_count; ++i)
            if (m_objects[i]->acquire(self) && firstAbandoned == m_count)
                firstAbandoned = i;
        m_result = firstAbandoned < m_count ? WAIT_ABANDONED_0 + firstAbandoned : WAIT_OBJECT_0;
        return true;
    }

    KernelObject* const* m_objects;
    DWORD m_count;
    bool m_waitAll;
    bool m_messages;
    DWORD m_result = WAIT_FAILED;
};

class NeverSatisfied final : public WaitCondition {
public:
    bool satisfied(ThreadRecord&) override { return false; }
};

// Holds a reference on every waited object for the whole wait, so CloseHandle from another thread
// cannot free an object under it. Destroyed while the layer lock is still held.
class ObjectReferences {
public:
    ObjectReferences(KernelObject* const* objects, DWORD count) : m_objects(objects), m_count(count)
    {
        for (DWORD i = 0; i < m_count; ++i)
            addRef(m_objects[i]);
    }
    ObjectReferences(const ObjectReferences&) = delete;
    ObjectReferences& operator=(const ObjectReferences&) = delete;
    ~ObjectReferences()
    {
        for (DWORD i = 0; i < m_count; ++i)
            release(m_objects[i]);
    }

private:
    KernelObject* const* m_objects;
    DWORD m_count;
};

} // namespace

void throwIfCancelled(const ThreadRecord& self)
{
    if (mayThrowCancel(self))
        throw ThreadCancelled(self.cancelExitCode);
}

void rejectSentMessages(ThreadRecord& self)
{
    for (auto& message : self.sent)
        complete(*message, SentMessage::State::Failed, 0);
    self.sent.clear();
}

bool handleSentMessage(LayerLock& lock, ThreadRecord& self)
{
    if (self.sent.empty())
        return false;
    if (self.cancelRequested) {
        // A cancelled thread is on its way out; its handlers would only meet ThreadCancelled.
        rejectSentMessages(self);
        return true;
    }
    std::shared_ptr<SentMessage> message = std::move(self.sent.front());
    self.sent.pop_front();
    Window* window = findWindow(message->hwnd);
    if (window == nullptr || window->owner.get() != &self) {
        complete(*message, SentMessage::State::Failed, 0);
        return true;
    }
    WNDPROC proc = window->proc;
    message->state = SentMessage::State::Handling;
    lock.unlock();
    LRESULT result = 0;
    try {
        result = proc(message->hwnd, message->message, message->wParam, message->lParam);
    } catch (...) {
        // The sender must not wait for ever because the handler failed; it gets 0.
        lock.lock();
        complete(*message, SentMessage::State::Done, 0);
        throw;
    }
    lock.lock();
    complete(*message, SentMessage::State::Done, result);
    return true;
}

BlockResult blockUntil(LayerLock& lock, ThreadRecord& self, WaitCondition& condition, const Deadline& deadline)
{
    bool keepWaitingPastDeadline = false;
    for (;;) {
        // Cancellation first: a wait on an object that is always signalled must still end the thread.
        if (mayThrowCancel(self) && condition.leaveForCancel(self))
            throw ThreadCancelled(self.cancelExitCode);
        if (condition.satisfied(self))
            return BlockResult::Satisfied;
        if (handleSentMessage(lock, self))
            continue;
        if (!keepWaitingPastDeadline && deadline.passed()) {
            if (condition.leaveForTimeout(self))
                return BlockResult::TimedOut;
            keepWaitingPastDeadline = true;
        }
        condition.subscribe(self);
        if (deadline.infinite() || keepWaitingPastDeadline)
            lock.wait(self.wake);
        else
            lock.waitUntil(self.wake, deadline.at());
        condition.unsubscribe(self);
    }
}

DWORD waitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, bool forMessages,
                     DWORD wakeMask)
{
    // A message wait keeps one slot of the limit for the message queue.
    const DWORD limit = forMessages ? MAXIMUM_WAIT_OBJECTS - 1 : MAXIMUM_WAIT_OBJECTS;
    if ((count == 0 && !forMessages) || count > limit || (count > 0 && handles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (handles[i] == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    ThreadRecord& self = currentThread();
    LayerLock lock(layerMutex());
    std::array<KernelObject*, MAXIMUM_WAIT_OBJECTS> objects{};
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = lookupHandle(handles[i]);
        if (objects[i] == nullptr)
            return WAIT_FAILED;
        // Waiting for all of one object twice has no meaning (one signal cannot be consumed twice).
        if (waitAll && std::find(objects.begin(), objects.begin() + i, objects[i]) != objects.begin() + i) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    ObjectReferences references(objects.data(), count);
    ObjectsCondition condition(objects.data(), count, waitAll != FALSE, forMessages, wakeMask);
    if (blockUntil(lock, self, condition, Deadline::after(timeoutMs)) == BlockResult::TimedOut)
        return WAIT_TIMEOUT;
    return condition.result();
}

void sleepFor(DWORD ms)
{
    ThreadRecord& self = currentThread();
    {
        LayerLock lock(layerMutex());
        NeverSatisfied condition;
        blockUntil(lock, self, condition, Deadline::after(ms));
    }
    if (ms == 0)
        std::this_thread::yield();
}

} // namespace platform::detail
