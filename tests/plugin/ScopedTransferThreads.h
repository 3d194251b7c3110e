// Puts a test's own check and send procedures in place of a mode's for one scope, and puts back
// whatever was registered before (a transport's real procedures included).
#pragma once

#include "plugin/profile/TransferThreads.h"

class ScopedTransferThreads {
public:
    ScopedTransferThreads(DWORD mode, LPTHREAD_START_ROUTINE check, LPTHREAD_START_ROUTINE send)
        : m_mode(mode), m_check(TransferThreads::CheckProcFor(mode)), m_send(TransferThreads::SendProcFor(mode))
    {
        TransferThreads::Register(mode, check, send);
    }
    ~ScopedTransferThreads() { TransferThreads::Register(m_mode, m_check, m_send); }
    ScopedTransferThreads(const ScopedTransferThreads&) = delete;
    ScopedTransferThreads& operator=(const ScopedTransferThreads&) = delete;

private:
    DWORD m_mode;
    LPTHREAD_START_ROUTINE m_check;
    LPTHREAD_START_ROUTINE m_send;
};
