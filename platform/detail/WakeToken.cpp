#include "platform/detail/WakeToken.h"

#include <algorithm>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::detail {
namespace {

constexpr uint32_t kEmpty = 0;
constexpr uint32_t kToken = 1;
constexpr uint32_t kSleeping = 2;

// Sleeps while *word is still `expected`, until woken or (absolute, monotonic) `until`.
void futexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* until)
{
    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, like the steady clock.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void futexWakeOne(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

void WakeToken::post()
{
    // Release: what the poster changed before (under the layer lock) is seen by the woken thread.
    if (m_state.exchange(kToken, std::memory_order_acq_rel) == kSleeping)
        futexWakeOne(m_state);
}

void WakeToken::wait() { take(nullptr); }

bool WakeToken::waitUntil(std::chrono::steady_clock::time_point until) { return take(&until); }

bool WakeToken::take(const std::chrono::steady_clock::time_point* until)
{
    // The steady clock is the monotonic clock, so its time points are the futex's deadlines.
    timespec deadline{};
    if (until != nullptr) {
        const long long ns =
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count());
        deadline.tv_sec = static_cast<time_t>(ns / 1000000000);
        deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    for (;;) {
        uint32_t state = m_state.load(std::memory_order_acquire);
        if (state == kToken) {
            if (m_state.compare_exchange_weak(state, kEmpty, std::memory_order_acq_rel))
                return true;
            continue;
        }
        if (state == kEmpty && !m_state.compare_exchange_weak(state, kSleeping, std::memory_order_acq_rel))
            continue;
        if (until != nullptr && std::chrono::steady_clock::now() >= *until) {
            // Give up, unless a token arrived meanwhile: then take it.
            uint32_t sleeping = kSleeping;
            if (m_state.compare_exchange_strong(sleeping, kEmpty, std::memory_order_acq_rel))
                return false;
            continue;
        }
        futexWait(m_state, kSleeping, until != nullptr ? &deadline : nullptr);
    }
}

} // namespace platform::detail
