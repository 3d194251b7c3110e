// The dial-up thread: grants the network to the transfer threads and, on a dial-up connection,
// dials and hangs up the remote-access line as the live settings allow.
//
// Transfer threads talk to it only through the three connection events (ConnectionEvents.h). It
// counts its users: every RequestNetwork adds one and every ReleaseNetwork takes one away; a bare
// signal of the request or release event counts once per wake. A request is granted (ConnectedEvent set) at once on a
// permanent connection, when a line is up, or when automatic dialling is on and the dial succeeds;
// otherwise the requester's own time limit decides. After each quiet second:
// - with users, on a dial-up connection whose line is down, a countdown of ten quiet seconds runs;
//   at its end the entry is dialled again when automatic dialling is on;
// - without users, after ten quiet seconds on a dial-up connection, a line that is up is hung up
//   when the plug-in dialled it and "hang up after checking" is on (a line the user dialled is
//   never hung up), and ConnectedEvent is reset, whether the line is up or went down meanwhile.
// Any request or release restarts the countdown. The settings are read afresh from the manager's
// live settings at every use. The thread ends on DialQuitEvent; a dial in progress is not
// interrupted by it, but the manager's bounded stop cancels the thread, and the library ends its
// dialling when the thread is cancelled.
#pragma once

#include <atomic>

#include "platform/CString.h"
#include "platform/WinTypes.h"

class CRemoteAccess;
class CTransportManager;

// Thread procedure; the argument is the CTransportManager. Returns 1 after an orderly end, 0 at
// once for a null argument.
DWORD DialThreadProc(LPVOID manager);

class CDialThread {
public:
    explicit CDialThread(CTransportManager& manager);
    CDialThread(const CDialThread&) = delete;
    CDialThread& operator=(const CDialThread&) = delete;

    // Serves requests and releases until DialQuitEvent; returns the thread's exit code.
    DWORD Run();

    // The quiet second that the countdown counts. Tests shorten it; set it before start-up.
    static std::atomic<DWORD> QuietSecondMs;
    static constexpr DWORD CountdownSeconds = 10;

private:
    void ServeRequest();
    void ServeRelease();
    void ServeQuietSecond();

    CTransportManager& m_manager;
    CRemoteAccess& m_remote;
    DWORD m_users = 0;
    bool m_dialledByUs = false;
    DWORD m_countdown = CountdownSeconds;
    CString m_entry;
};
