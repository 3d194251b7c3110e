#include "plugin/connectivity/DialThread.h"

#include "platform/Wait.h"
#include "plugin/CTransportManager.h"

DWORD DialThreadProc(LPVOID param)
{
    auto* manager = static_cast<CTransportManager*>(param);
    if (manager == nullptr)
        return 0;
    // Granting, dialling and hanging up the line come with the dial-up management; until then
    // the thread only keeps its place in start-up and stop.
    WaitForSingleObject(manager->DialQuitEvent, INFINITE);
    return 1;
}
