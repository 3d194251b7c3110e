// The window-message protocol between the plug-in and its host.
//
// Every notification and query is the host's message number sent to the host's window, with one
// of the codes below in wParam and the payload in lParam. Payload pointers are valid only while the
// host handles the message.
#pragma once

#include "platform/WinTypes.h"

namespace HostCode {
enum : WPARAM {
    NotifyStatus = 0,        // lParam: const char*, NUL-terminated status text
    NotifyState = 4,         // lParam: the new state flags value itself
    NotifySent = 6,          // lParam: CMapStringToString* with "GameName", "ID", "Turn"
    NotifyReceived = 7,      // lParam: CMapStringToString* with "GameName", "From", "To", "Type", "Turn", "Body"
    QueryRace = 8,           // lParam: CString* holding the game name; the host replaces it with the answer
    QueryPassword = 9,       // as QueryRace
    QueryReportsFolder = 10, // as QueryRace
    QueryLettersFolder = 11, // as QueryRace
    QueryReportTurn = 12,    // lParam: const char*, full path of a report; result: turn number, < 0 refuses
    QueryDirectServer = 13,  // lParam: void*[4]: DWORD* (always 3), CString* game, CString* server, DWORD* port
};
}

// State flag bits sent with NotifyState.
enum : DWORD {
    StateReady = 1,
    StateBusy = 2,
    StateFailed = 4,
    StateError = 8,
    StateAll = 0xFFFFFFFFu,
};

// The number of entries of the QueryDirectServer payload array, stored in its first element.
constexpr DWORD DirectServerQueryCount = 3;
