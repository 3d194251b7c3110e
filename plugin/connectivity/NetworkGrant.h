// One use of the network by a transfer thread: asks the dial-up thread for it on construction
// (RequestNetwork), waits until it is granted (ConnectedEvent) and gives it back (ReleaseNetwork)
// exactly once: through Release, or at the latest when the object goes, also when the thread is
// unwinding after a cancellation. Every request is thereby matched by one release, so the
// dial-up thread's count of users never drifts.
//
// Belongs to the thread that made it.
#pragma once

#include "platform/WinTypes.h"

class NetworkGrant {
public:
    NetworkGrant();
    ~NetworkGrant();
    NetworkGrant(const NetworkGrant&) = delete;
    NetworkGrant& operator=(const NetworkGrant&) = delete;

    enum Outcome { Granted, Stopped, TimedOut };
    // Waits for ConnectedEvent and, when `stop` is given, for that event too (it wins when both
    // are signalled; it is consumed). Stopped or TimedOut release the network at once.
    Outcome Wait(HANDLE stop, DWORD limitMs);
    void Release();

private:
    bool m_released = false;
};
