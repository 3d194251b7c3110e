// The three process-wide events through which every transfer thread asks the dial-up thread for
// the network: signal ConnectRequestEvent, wait for ConnectedEvent, signal ConnectReleaseEvent
// when done.
#pragma once

#include "platform/CEvent.h"

extern CEvent ConnectRequestEvent;   // auto-reset
extern CEvent ConnectReleaseEvent;   // auto-reset
extern CEvent ConnectedEvent;        // manual-reset: set while the network is granted
