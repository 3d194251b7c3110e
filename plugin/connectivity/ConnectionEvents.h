// The three process-wide events through which every transfer thread asks the dial-up thread for
// the network: signal ConnectRequestEvent, wait for ConnectedEvent, signal ConnectReleaseEvent
// when done.
//
// The request and release events are auto-reset, so requests (or releases) signalled before the
// dial-up thread wakes count once, and its count of users can fall to 0 while a transfer still
// runs. RequestNetwork and ReleaseNetwork signal the same events but also count each call, so none
// is lost; transfer threads should use them instead of signalling the events themselves. Both
// kinds of callers may be mixed: a bare signal still counts as one. Any thread may call them.
#pragma once

#include "platform/CEvent.h"
#include "platform/WinTypes.h"

extern CEvent ConnectRequestEvent;   // auto-reset
extern CEvent ConnectReleaseEvent;   // auto-reset
extern CEvent ConnectedEvent;        // manual-reset: set while the network is granted

void RequestNetwork();
void ReleaseNetwork();

// Forgets every request, release and grant: for start-up, before any transfer thread runs.
void ResetConnectionEvents();

// For the dial-up thread, after a request or release event woke it: how many callers it stands
// for (at least 1), taking them.
DWORD TakeNetworkRequests();
DWORD TakeNetworkReleases();
