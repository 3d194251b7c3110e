/*
 * Drives a Direct game's check connection from the check thread. Run turns each event the profile
 * or connection sets, and each quiet time-out, into one request written on the connection or one
 * change to the link. GrowTurnFlags and RequestNextReport work on TurnFlags, which the
 * connection's watch thread also marks, under the profile's TurnLock. Reconnect takes a
 * NetworkGrant for each login and GiveUpLink drops it.
 */
#include "plugin/direct/DirectCheck.h"

#include <cstdlib>

#include "platform/CSingleLock.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/connectivity/NetworkGrant.h"
#include "plugin/direct/CDirectConnection.h"
#include "plugin/profile/CGameProfile.h"

std::atomic<DWORD> DirectCheck::IdleMs{2000};

DirectCheck::DirectCheck(CGameProfile& profile, CDirectConnection& connection, HostNotifier& host)
    : m_profile(profile), m_connection(connection), m_host(host)
{
}

DirectCheck::~DirectCheck() = default;

DWORD DirectCheck::Run()
{
    const HANDLE events[6] = {m_profile.StopCheckEvent,    m_profile.CheckNowEvent,
                              m_profile.InfoRequestEvent,  m_profile.LoginRefusedEvent,
                              m_profile.InfoReceivedEvent, m_profile.ReportDoneEvent};
    for (;;) {
        // With several events set, the lowest index is returned, so stop-check (index 0) wins over
        // the rest. IdleMs is read again on every round, so a changed value takes effect at the
        // next wait.
        switch (WaitForMultipleObjects(6, events, FALSE, IdleMs.load())) {
        case WAIT_OBJECT_0 + 1:
            // A link that is down is not asked here; it waits for the time-out branch to log in
            // anew.
            if (m_connection.IsLoggedIn() && m_connection.IsLinkUp())
                RequestInfo();
            break;
        case WAIT_OBJECT_0 + 2: RequestInfo(); break;
        case WAIT_OBJECT_0 + 3: GiveUpLink(); break;
        case WAIT_OBJECT_0 + 4:
            GrowTurnFlags();
            RequestNextReport();
            break;
        case WAIT_OBJECT_0 + 5: RequestNextReport(); break;
        case WAIT_TIMEOUT:
            // Reconnect is false only when stop-check ended the network wait. When no network
            // came, the link stays down and the next quiet time-out tries again.
            if (!m_connection.IsLinkUp() && !Reconnect())
                return 1;
            break;
        // This also covers WAIT_FAILED and abandoned waits.
        default:   // the stop-check event (or a wait that cannot work: end, never spin)
            GiveUpLink();
            return 1;
        }
    }
}

void DirectCheck::RequestInfo()
{
    CSingleLock lock(&m_profile.TurnLock, TRUE);
    m_connection.WriteEx("info\\m\\j");
}

void DirectCheck::GrowTurnFlags()
{
    // atol gives 0 for an empty or non-numeric item. For example, "12" grows the array to 13
    // elements (turns 0..12), a negative value counts as 0, and "50000" is clamped to 9999, so the
    // array never exceeds TurnFlagsLimit elements.
    const long said = std::atol(m_connection.GetInfo("turn").GetString());
    DWORD turn = said < 0 ? 0 : DWORD(said);
    if (turn >= CDirectConnection::TurnFlagsLimit)
        turn = CDirectConnection::TurnFlagsLimit - 1;
    CSingleLock lock(&m_profile.TurnLock, TRUE);
    // Only grows; flags already set are kept.
    while (DWORD(m_profile.TurnFlags.GetSize()) <= turn)
        m_profile.TurnFlags.Add(0);
}

void DirectCheck::RequestNextReport()
{
    CSingleLock lock(&m_profile.TurnLock, TRUE);
    const CDWordArray& flags = m_profile.TurnFlags;
    // Asks for one turn per call, the lowest one still 0. The next request follows on the next
    // ReportDoneEvent or InfoReceivedEvent. An empty array sends nothing.
    for (int turn = 0; turn < flags.GetSize(); ++turn) {
        if (flags.GetAt(turn) == 0) {
            CString request;
            request.Format("report %lu\\m\\j", static_cast<unsigned long>(turn));
            m_connection.WriteEx(request);
            return;
        }
    }
}

bool DirectCheck::Reconnect()
{
    m_host.UpdateState(StateAll, StateReady | StateBusy);
    // The previous link's use of the network ends before the next one asks.
    m_network.reset();
    m_network = std::make_unique<NetworkGrant>();
    switch (m_network->Wait(m_profile.StopCheckEvent, NetworkLimitMs)) {
    case NetworkGrant::Granted:
        m_connection.Login();
        m_host.UpdateState(StateBusy, 0);
        return true;
    case NetworkGrant::Stopped:
        GiveUpLink();
        return false;
    default:
        // Nothing is held while the link is down. Returning true keeps the loop running, and the
        // next quiet time-out asks for the network again.
        m_network.reset();
        m_host.UpdateState(StateAll, StateFailed | StateError);
        return true;
    }
}

void DirectCheck::GiveUpLink()
{
    m_connection.Disconnect();
    m_network.reset();
}

DWORD DirectCheckThreadProc(LPVOID param)
{
    auto* profile = static_cast<CGameProfile*>(param);
    if (profile == nullptr || profile->DirectConnection == nullptr)
        return 0;
    // The temporary object lives until Run returns on this thread.
    return DirectCheck(*profile, *profile->DirectConnection, TheManager().Host).Run();
}
