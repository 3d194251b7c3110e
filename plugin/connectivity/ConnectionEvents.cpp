#include "plugin/connectivity/ConnectionEvents.h"

#include <atomic>

namespace {

// Calls not yet taken by the dial-up thread. Only the call that finds 0 signals the event: the
// calls that follow it before the thread takes the count ride on that one signal, so each signal
// the thread sees stands for the count it takes then, or for one bare signal when that is 0.
std::atomic<DWORD> g_requests{0};
std::atomic<DWORD> g_releases{0};

DWORD Take(std::atomic<DWORD>& pending)
{
    const DWORD taken = pending.exchange(0);
    return taken == 0 ? 1 : taken;
}

} // namespace

void RequestNetwork()
{
    if (g_requests.fetch_add(1) == 0)
        ConnectRequestEvent.SetEvent();
}

void ReleaseNetwork()
{
    if (g_releases.fetch_add(1) == 0)
        ConnectReleaseEvent.SetEvent();
}

void ResetConnectionEvents()
{
    ConnectRequestEvent.ResetEvent();
    ConnectReleaseEvent.ResetEvent();
    ConnectedEvent.ResetEvent();
    g_requests.store(0);
    g_releases.store(0);
}

DWORD TakeNetworkRequests() { return Take(g_requests); }
DWORD TakeNetworkReleases() { return Take(g_releases); }
