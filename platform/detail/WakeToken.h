// Internal to the layer: the wake-up of one thread, a binary token.
//
// post() leaves the token (and wakes the thread when it sleeps for it); wait() takes the token,
// sleeping until there is one or the deadline passes. Posting twice before a wait leaves one
// token; a token posted while its thread was not waiting makes its next wait return at once, which
// the layer's waits treat like any wake-up: they re-check their condition under the layer lock.
//
// Why not a condition variable on the layer lock: a thread must then hold that lock to go to
// sleep, so its waker either notifies under the lock (the woken thread blocks on it again at once)
// or, notifying after unlocking, makes the waiter take the lock once more just to sleep. A token
// needs no lock: the waiter releases the layer lock, then sleeps on its token; a post that comes
// in between is kept, so no wake-up is lost.
//
// Threads: any thread posts; only the owning thread waits. Never fails (a failing futex call is
// treated as a spurious wake-up).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform::detail {

class WakeToken {
public:
    void post();
    // Takes the token, sleeping until one is posted.
    void wait();
    // Takes the token; false when `until` passed first (then nothing was taken).
    bool waitUntil(std::chrono::steady_clock::time_point until);

private:
    bool take(const std::chrono::steady_clock::time_point* until);

    // 0: no token, nobody sleeps; 1: a token; 2: the owner sleeps (or is about to) for a token.
    std::atomic<uint32_t> m_state{0};
};

} // namespace platform::detail
