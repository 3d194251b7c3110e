// The settings that are not per game: how the machine reaches the network, the dial-up entry,
// the proxy and the game servers. Kept in the registry value set "SK" below a key the host gives.
//
// A plain value type; the transport manager keeps a live copy (read by the threads, guarded there)
// and an edit copy (changed by the configuration pages on the host's thread).
#pragma once

#include "platform/CString.h"
#include "platform/CStringList.h"
#include "platform/WinTypes.h"

// Param option bits.
enum : DWORD {
    ParamAutoDial = 1,     // dial when a transfer needs the network and the line is down
    ParamAutoHangUp = 2,   // hang up a line the plug-in dialled once no transfer needs it
    ParamUseProxy = 4,     // web transfers go through the proxy
    ParamProxyAuth = 8,    // send proxy credentials with Basic authorisation
};

constexpr DWORD DefaultServersPort = 3666;

class ConnectionSettings {
public:
    ConnectionSettings() = default;
    ConnectionSettings(const ConnectionSettings& other) { *this = other; }
    ConnectionSettings& operator=(const ConnectionSettings& other);

    // Reads the "SK" subkey of `parentKey` (opened, never created here). A missing key or value,
    // or one of the wrong type or size, leaves the setting as it was.
    void Load(HKEY parentKey);
    // Writes every value below "SK", creating it when needed. Returns FALSE when the subkey can
    // be neither opened nor created; failed value writes are not reported.
    BOOL Save(HKEY parentKey) const;

    DWORD Param = 0;
    DWORD Connection = 1;      // 0: through a dial-up entry; anything else: always on line
    CString DialEntry;         // remote-access phone-book entry
    CString P1;                // proxy host
    CString P2;                // proxy port, as text
    CString P3;                // proxy user
    CString P4;                // proxy password
    DWORD ServersPort = DefaultServersPort;
    CStringList Servers;       // game server addresses, in order
};
