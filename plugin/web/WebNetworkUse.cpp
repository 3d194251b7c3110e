/*
 * Pairs one RequestNetwork with exactly one ReleaseNetwork over the object's life; m_released
 * guards the release.
 */
#include "plugin/web/WebNetworkUse.h"

#include "platform/Wait.h"
#include "plugin/connectivity/ConnectionEvents.h"

WebNetworkUse::WebNetworkUse() { RequestNetwork(); }

WebNetworkUse::~WebNetworkUse() { Release(); }

WebNetworkUse::Outcome WebNetworkUse::Wait(HANDLE stop, DWORD limitMs)
{
    const HANDLE events[2] = {stop, ConnectedEvent};
    // Without a stop event, only ConnectedEvent is waited on.
    const DWORD result = stop != nullptr ? WaitForMultipleObjects(2, events, FALSE, limitMs)
                                         : WaitForSingleObject(ConnectedEvent, limitMs);
    // ConnectedEvent sits at index 1 in the pair but at 0 when waited on alone.
    const DWORD granted = stop != nullptr ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0;
    if (result == granted)
        return Granted;
    Release();
    // Any other result, a failed wait among them, counts as TimedOut.
    return stop != nullptr && result == WAIT_OBJECT_0 ? Stopped : TimedOut;
}

void WebNetworkUse::Release()
{
    if (m_released)
        return;
    m_released = true;
    ReleaseNetwork();
}
