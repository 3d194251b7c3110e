// A loopback port that nobody listens on at the time of the call: the kernel's choice for a bind
// to port 0, closed again at once. Several suites run on one machine at the same time, so tests
// never pick fixed ports; the port may be taken again before the caller uses it, so callers that
// start a server on it retry with another one. For tests only.
#pragma once

#include <sys/socket.h>

// `type` is SOCK_STREAM or SOCK_DGRAM. Throws std::runtime_error when no socket can be bound.
int FreePort(int type = SOCK_STREAM);
