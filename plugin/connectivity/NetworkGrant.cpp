/*
 * Pairs one RequestNetwork with at most one ReleaseNetwork: the constructor requests, Wait
 * releases on every outcome but a grant, and the destructor releases unless m_released shows it
 * was already done.
 */
#include "plugin/connectivity/NetworkGrant.h"

#include "platform/Wait.h"
#include "plugin/connectivity/ConnectionEvents.h"

NetworkGrant::NetworkGrant()
{
    RequestNetwork();
}

NetworkGrant::~NetworkGrant()
{
    Release();
}

NetworkGrant::Outcome NetworkGrant::Wait(HANDLE stop, DWORD limitMs)
{
    DWORD result;
    if (stop != nullptr) {
        const HANDLE events[2] = {stop, ConnectedEvent};
        result = WaitForMultipleObjects(2, events, FALSE, limitMs);
        if (result == WAIT_OBJECT_0 + 1)
            return Granted;
    } else {
        result = WaitForSingleObject(ConnectedEvent, limitMs);
        if (result == WAIT_OBJECT_0)
            return Granted;
    }
    Release();
    // Stopped only when the stop handle ended the wait; a time-out or a failed wait gives
    // TimedOut.
    return stop != nullptr && result == WAIT_OBJECT_0 ? Stopped : TimedOut;
}

void NetworkGrant::Release()
{
    if (m_released)
        return;
    m_released = true;
    ReleaseNetwork();
}
