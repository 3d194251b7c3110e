/*
 * Keeps one check procedure and one send procedure per connection mode in atomic tables. A mode
 * outside the range is ignored by Register and gives null on lookup.
 */
#include "plugin/profile/TransferThreads.h"

#include <atomic>

namespace {
// Static storage starts zeroed, so a mode with nothing registered looks up as null.
std::atomic<LPTHREAD_START_ROUTINE> g_checkProcs[ModeCount];
std::atomic<LPTHREAD_START_ROUTINE> g_sendProcs[ModeCount];
}

LPTHREAD_START_ROUTINE TransferThreads::CheckProcFor(DWORD mode)
{
    return mode < ModeCount ? g_checkProcs[mode].load() : nullptr;
}

LPTHREAD_START_ROUTINE TransferThreads::SendProcFor(DWORD mode)
{
    return mode < ModeCount ? g_sendProcs[mode].load() : nullptr;
}

void TransferThreads::Register(DWORD mode, LPTHREAD_START_ROUTINE check, LPTHREAD_START_ROUTINE send)
{
    if (mode >= ModeCount)
        return;
    g_checkProcs[mode].store(check);
    g_sendProcs[mode].store(send);
}
