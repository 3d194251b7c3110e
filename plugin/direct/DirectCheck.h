// The check thread of a Direct game: keeps the game's CDirectConnection logged in to its server
// and fetches every turn report that TurnFlags lacks, lowest turn first.
//
// The loop waits for, in this order, the stop-check event, the check-now event and the four
// events the connection sets (InfoRequestEvent, LoginRefusedEvent, InfoReceivedEvent,
// ReportDoneEvent), at most IdleMs:
//   stop-check         disconnect, give the network back, end;
//   check-now          "info" when logged in and the link is up;
//   InfoRequestEvent   "info" (logged in, or the server announced a new turn);
//   LoginRefused       disconnect and give the network back (a new login at the next quiet time);
//   InfoReceived       TurnFlags grows to hold the server's turn ("turn" item, as atol; at most
//                      CDirectConnection::TurnFlagsLimit elements), then as ReportDone;
//   ReportDone         "report N" for the lowest N whose flag is 0, nothing when none is;
//   quiet time-out     while the link is down (never made, refused, or closed by the server):
//                      ask for the network (at most NetworkLimitMs) and log in anew.
// Every request is written with WriteEx under the turn lock, so requests never interleave.
//
// The network is held from each login until the link is given up, and always given back when the
// thread ends (also when stopped during a login), so the dial-up thread's count of users stays
// right across reconnections.
//
// States sent: Ready + Busy when a login starts, Busy cleared once it is under way, Failed + Error
// when no network came.
//
// Threads: one object per check thread, used by that thread only. ThreadCancelled passes through.
#pragma once

#include <atomic>
#include <memory>

#include "platform/CString.h"
#include "platform/WinTypes.h"

class CDirectConnection;
class CGameProfile;
class HostNotifier;
class NetworkGrant;

class DirectCheck {
public:
    DirectCheck(CGameProfile& profile, CDirectConnection& connection, HostNotifier& host);
    ~DirectCheck();
    DirectCheck(const DirectCheck&) = delete;
    DirectCheck& operator=(const DirectCheck&) = delete;

    // Serves the events until the stop-check event; returns 1.
    DWORD Run();

    // The quiet time after which a link that is down is made anew. Tests shorten it.
    static std::atomic<DWORD> IdleMs;
    static constexpr DWORD NetworkLimitMs = 30000;

private:
    void RequestInfo();
    void GrowTurnFlags();
    void RequestNextReport();
    // False when the stop-check event ended the wait for the network.
    bool Reconnect();
    void GiveUpLink();

    CGameProfile& m_profile;
    CDirectConnection& m_connection;
    HostNotifier& m_host;
    std::unique_ptr<NetworkGrant> m_network;
};

// The thread procedure; the argument is the CGameProfile, whose DirectConnection it drives.
// 0 at once for a null profile or one without a connection, otherwise 1.
DWORD DirectCheckThreadProc(LPVOID profile);
