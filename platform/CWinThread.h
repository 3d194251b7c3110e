// The class library's current-thread object: what a library running on a thread it did not start
// asks for that thread's main window (AfxGetThread()->m_pMainWnd), for example to keep that window
// responsive while it waits.
//
// Every thread has exactly one, made on first use and gone with the thread. m_pMainWnd is NULL
// until the thread's own code sets it; the layer never sets, checks or deletes it. Only the owning
// thread reads or writes its object.
#pragma once

#include "platform/CWnd.h"

class PLATFORM_API CWinThread {
public:
    CWinThread();
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    CWnd* m_pMainWnd;
};

// The calling thread's object; never NULL.
PLATFORM_API CWinThread* AfxGetThread();
