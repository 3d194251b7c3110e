#include "platform/Deadline.h"

#include <algorithm>

Deadline Deadline::after(DWORD ms)
{
    Deadline d;
    if (ms != INFINITE) {
        d.m_infinite = false;
        d.m_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    return d;
}

bool Deadline::passed() const { return !m_infinite && std::chrono::steady_clock::now() >= m_at; }

DWORD Deadline::remainingMs(DWORD cap) const
{
    if (m_infinite)
        return cap;
    const auto left = m_at - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    // Rounded up: a slice that ends just short of the deadline would only spin once more.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::min<long long>(ms, cap));
}
