// Which thread procedure checks and which one sends, per connection type (TRNMode):
// 0 WEB-Interface, 1 SMTP/POP3, 2 Direct. A check procedure takes its CGameProfile*, a send
// procedure its CSendJob*.
//
// The transports register their procedures here; a mode without one starts no thread. Tests
// register procedures of their own to drive the scheduling. Registration is meant to happen
// before checks start; lookups are atomic so a late registration is still safe.
#pragma once

#include "platform/Threads.h"
#include "platform/WinTypes.h"

enum : DWORD {
    ModeWeb = 0,
    ModeMail = 1,
    ModeDirect = 2,
    ModeCount = 3,
};

class TransferThreads {
public:
    static LPTHREAD_START_ROUTINE CheckProcFor(DWORD mode);
    static LPTHREAD_START_ROUTINE SendProcFor(DWORD mode);
    static void Register(DWORD mode, LPTHREAD_START_ROUTINE check, LPTHREAD_START_ROUTINE send);
};
