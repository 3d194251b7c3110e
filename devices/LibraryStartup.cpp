#include "devices/LibraryStartup.h"

#include "devices/StringTable.h"
#include "platform/Winsock.h"

#include <cstdio>

namespace portwell {

namespace {
// Holds one use of Windows Sockets from load to unload. There is no message box to show and no
// way to refuse loading here: a failure is reported on stderr, and every socket the devices then
// try to create fails with WSANOTINITIALISED, which they report like any other error.
struct SocketsStartup {
    SocketsStartup()
    {
        WSADATA data;
        ready = winsock::WSAStartup(MAKEWORD(1, 1), &data) == 0;
        if (!ready)
            std::fprintf(stderr, "%s\n", LoadLibraryString(kStringSocketsInitFailed).GetString());
    }
    ~SocketsStartup()
    {
        if (ready)
            winsock::WSACleanup();
    }
    bool ready = false;
};

SocketsStartup g_startup;
} // namespace

bool SocketsReady() { return g_startup.ready; }

} // namespace portwell
