// Internal: the device library's start-up, which initialises Windows Sockets for its devices
// while the library is loaded.
#pragma once

namespace portwell {

// TRUE when the library's Windows Sockets start-up succeeded.
bool SocketsReady();

} // namespace portwell
