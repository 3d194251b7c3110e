#include "plugin/connectivity/DialThread.h"

#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/connectivity/CRemoteAccess.h"
#include "plugin/connectivity/ConnectionEvents.h"

std::atomic<DWORD> CDialThread::QuietSecondMs{1000};

DWORD DialThreadProc(LPVOID param)
{
    auto* manager = static_cast<CTransportManager*>(param);
    if (manager == nullptr)
        return 0;
    CDialThread thread(*manager);
    return thread.Run();
}

CDialThread::CDialThread(CTransportManager& manager) : m_manager(manager), m_remote(manager.RemoteAccess) {}

DWORD CDialThread::Run()
{
    // In this order: a stop wins over waiting requests, a request over a release.
    const HANDLE waitList[3] = {m_manager.DialQuitEvent, ConnectRequestEvent, ConnectReleaseEvent};
    for (;;) {
        switch (WaitForMultipleObjects(3, waitList, FALSE, QuietSecondMs.load())) {
        case WAIT_OBJECT_0: return 1;
        case WAIT_OBJECT_0 + 1: ServeRequest(); break;
        case WAIT_OBJECT_0 + 2: ServeRelease(); break;
        case WAIT_TIMEOUT: ServeQuietSecond(); break;
        default: break;
        }
    }
}

void CDialThread::ServeRequest()
{
    m_countdown = CountdownSeconds;
    m_users += TakeNetworkRequests();
    const ConnectionSettings settings = m_manager.LiveSettings();
    m_entry = settings.DialEntry;
    if (settings.Connection != 0 || m_remote.IsDialupUp()) {
        ConnectedEvent.SetEvent();
    } else if ((settings.Param & ParamAutoDial) != 0 && m_remote.DialEntry(m_entry)) {
        m_dialledByUs = true;
        ConnectedEvent.SetEvent();
    }
    // Otherwise the requester's own time limit decides; the countdown redials while it waits.
}

void CDialThread::ServeRelease()
{
    m_countdown = CountdownSeconds;
    const DWORD left = TakeNetworkReleases();
    m_users = left < m_users ? m_users - left : 0;
}

void CDialThread::ServeQuietSecond()
{
    const ConnectionSettings settings = m_manager.LiveSettings();
    m_entry = settings.DialEntry;
    const bool dialUp = settings.Connection == 0;
    if (m_users > 0) {
        // Needed but down: redial every ten quiet seconds while users remain.
        if (!dialUp || m_remote.IsDialupUp())
            return;
        if (--m_countdown > 0)
            return;
        m_countdown = CountdownSeconds;
        if ((settings.Param & ParamAutoDial) != 0 && m_remote.DialEntry(m_entry)) {
            m_dialledByUs = true;
            ConnectedEvent.SetEvent();
        }
        return;
    }
    if (--m_countdown > 0)
        return;
    m_countdown = CountdownSeconds;
    if (!dialUp)
        return;
    if (m_remote.IsDialupUp() && (settings.Param & ParamAutoHangUp) != 0 && m_dialledByUs)
        m_remote.HangUpAll();
    m_dialledByUs = false;
    // Also when the line went down unused: the next request must wait for a dial, not be granted
    // a network that is gone.
    ConnectedEvent.ResetEvent();
}
