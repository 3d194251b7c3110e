// Internal to the layer: the one blocking loop that every wait of the layer goes through
// (object waits, Sleep, SendMessageA's wait for its receiver, GetMessageA, MsgWaitForMultipleObjects).
//
// While it blocks, the loop
// - handles messages sent to the calling thread's windows (so a waiting window owner never
//   deadlocks with a thread that sends to it); posted messages stay queued;
// - honours cancellation: a thread marked by TerminateThread throws ThreadCancelled, unless the
//   condition says it cannot leave yet, or the thread is already unwinding (a destructor that
//   waits cannot throw; it then waits normally, so that cleanup completes);
// - measures its time-out on the monotonic clock (Deadline.h).
#pragma once

#include "platform/Deadline.h"
#include "platform/WinTypes.h"
#include "platform/detail/LayerLock.h"
#include "platform/detail/ThreadRecord.h"

namespace platform::detail {

// What a blocking call waits for. All members are called with the layer lock held.
class WaitCondition {
public:
    virtual ~WaitCondition() = default;
    // True when the wait is over; may consume what it takes (event signal, mutex ownership).
    virtual bool satisfied(ThreadRecord& self) = 0;
    // Enter / leave the waiter lists of the objects whose change must wake the thread.
    virtual void subscribe(ThreadRecord& self) {}
    virtual void unsubscribe(ThreadRecord& self) {}
    // The thread was cancelled: return true to let ThreadCancelled be thrown now (after undoing
    // anything that must not outlive the call), false to keep waiting.
    virtual bool leaveForCancel(ThreadRecord& self) { return true; }
    // The deadline passed: return true to give up (after undoing), false to keep waiting.
    virtual bool leaveForTimeout(ThreadRecord& self) { return true; }
};

enum class BlockResult { Satisfied, TimedOut };

// Blocks until `condition` is satisfied or `deadline` passes. Called with `lock` (the layer lock)
// held; returns with it held. Throws ThreadCancelled (lock held while it propagates) or whatever
// a window procedure run inside it throws.
BlockResult blockUntil(LayerLock& lock, ThreadRecord& self, WaitCondition& condition, const Deadline& deadline);

// Handles one message sent to the calling thread, or, when the thread is cancelled, fails all of
// them. Returns false when none was pending. Called with the lock held; releases it while the
// window procedure runs.
bool handleSentMessage(LayerLock& lock, ThreadRecord& self);

// Fails (with result 0) every message sent to the calling thread that it has not started handling.
void rejectSentMessages(ThreadRecord& self);

// Throws ThreadCancelled when the calling thread is cancelled and not already unwinding.
void throwIfCancelled(const ThreadRecord& self);

// WaitForMultipleObjects and MsgWaitForMultipleObjects: checks the arguments, then waits.
// With `forMessages`, also returns WAIT_OBJECT_0 + count when a posted message (or WM_QUIT) waits
// and `wakeMask` includes posted messages; `count` may then be 0. Take no lock before calling.
DWORD waitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, bool forMessages,
                     DWORD wakeMask);

// Sleep: waits for the time only (still handling sent messages and honouring cancellation).
void sleepFor(DWORD ms);

} // namespace platform::detail
