// Internal to the layer: the one lock that guards every piece of shared state of the layer.
//
// Lock order of the whole layer, in one line: there is only this lock, and it is a leaf.
// It guards kernel-object states (events, mutexes, thread objects), the handle table, every
// thread's record (cancellation, queues of sent and posted messages) and the window table.
// Nothing that can block or run user code (window procedures, thread functions) is called while
// it is held; the only wait under it is a thread's own condition variable, which releases it.
// Events and mutexes of the layer are states under this lock, not locks of their own, so waits
// on several of them, in any order, from any number of threads cannot deadlock each other.
#pragma once

#include <mutex>

namespace platform::detail {

using LayerLock = std::unique_lock<std::mutex>;

// The process-wide lock. Never destroyed, so that thread-exit hooks that run late during process
// exit still find it.
std::mutex& layerMutex();

} // namespace platform::detail
