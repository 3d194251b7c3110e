// A point in time after which a wait gives up, on the monotonic clock, so that changing the
// system time never shortens or stretches a time-out. A deadline made from INFINITE never passes.
//
// Waits that block in slices (to notice a closed socket, a stopped worker or a cancelled thread
// between slices) take each slice from remainingMs, so the last slice ends at the deadline and
// not up to a whole slice after it.
//
// A Deadline is a value: copy it freely; one object may be read by several threads at once.
#pragma once

#include "platform/WinTypes.h"

#include <chrono>

class PLATFORM_API Deadline {
public:
    // `ms` milliseconds from now; INFINITE gives a deadline that never passes.
    static Deadline after(DWORD ms);

    bool infinite() const { return m_infinite; }
    bool passed() const;
    std::chrono::steady_clock::time_point at() const { return m_at; }

    // Milliseconds left, rounded up and capped at `cap`: 0 once the deadline has passed, `cap`
    // when it never passes.
    DWORD remainingMs(DWORD cap) const;

private:
    bool m_infinite = true;
    std::chrono::steady_clock::time_point m_at{};
};
