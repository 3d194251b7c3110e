// One use of the network by a web transfer thread: asks the dial-up thread for it when made
// (RequestNetwork), waits until it is granted (ConnectedEvent) and gives it back
// (ReleaseNetwork) exactly once, through Release or when the object goes, also while the thread
// unwinds after a cancellation. So every request is matched by one release.
//
// Belongs to the thread that made it.
#pragma once

#include "platform/WinTypes.h"

class WebNetworkUse {
public:
    WebNetworkUse();
    ~WebNetworkUse();
    WebNetworkUse(const WebNetworkUse&) = delete;
    WebNetworkUse& operator=(const WebNetworkUse&) = delete;

    enum Outcome { Granted, Stopped, TimedOut };
    // Waits for ConnectedEvent and, when `stop` is given, for that event too (it wins when both
    // are signalled, and is consumed). Stopped and TimedOut give the network back at once.
    Outcome Wait(HANDLE stop, DWORD limitMs);
    void Release();

private:
    bool m_released = false;
};
