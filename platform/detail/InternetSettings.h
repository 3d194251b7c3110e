// What a CInternetSession hands down to its connections and requests: a plain value, copied,
// so that a request never depends on the session object staying alive. Internal to the layer.
#pragma once

#include <string>

#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"

namespace platform::detail {

struct InternetSettings {
    std::string agent;                  // User-Agent unless a request's headers name one
    DWORD context = 1;
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxyName;              // INTERNET_OPEN_TYPE_PROXY: "host[:port]", "http://" allowed
    DWORD connectTimeoutMs = 30000;     // reaching the server (or the proxy), TLS included
    DWORD receiveTimeoutMs = 60000;     // longest silence once connected, either way
};

} // namespace platform::detail
