// The exception that ends a thread stopped with TerminateThread (Threads.h).
//
// Linux has no safe way to kill one thread, so TerminateThread only marks the thread cancelled.
// Its current or next blocking call in the layer (a wait, Sleep, SendMessageA, GetMessageA,
// MsgWaitForMultipleObjects, a CSyncObject/CSingleLock/CMultiLock lock) then throws ThreadCancelled.
// The exception unwinds the thread, so RAII owners release what they hold (a CMutex released by a
// CSingleLock on the way out is released normally, not abandoned), and the layer's thread entry
// catches it, records the exit code given to TerminateThread and signals the thread's handle.
//
// It deliberately does not derive from std::exception, so `catch (const std::exception&)` lets it
// pass. Code that catches everything with `catch (...)` MUST rethrow it (`throw;`), or the thread
// goes on running after it was told to stop; its next wait throws again.
#pragma once

#include "platform/WinTypes.h"

class PLATFORM_API ThreadCancelled {
public:
    explicit ThreadCancelled(DWORD exitCode) noexcept;

    // The exit code given to TerminateThread.
    DWORD ExitCode() const noexcept;
    const char* what() const noexcept;

private:
    DWORD m_exitCode;
};
