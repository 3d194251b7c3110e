/*
 * Gives each thread its own lazily made CWinThread through thread_local.
 */
#include "platform/CWinThread.h"

CWinThread::CWinThread() : m_pMainWnd(nullptr) {}

CWinThread::~CWinThread() = default;

CWinThread* AfxGetThread()
{
    thread_local CWinThread current;
    return &current;
}
