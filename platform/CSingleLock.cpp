#include "platform/CSingleLock.h"

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_pObject(object), m_bAcquired(FALSE)
{
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD timeoutMs)
{
    if (m_pObject == nullptr)
        return FALSE;
    // A second Lock would take a recursive mutex twice while Unlock gives it back once.
    if (m_bAcquired)
        return TRUE;
    m_bAcquired = m_pObject->Lock(timeoutMs);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock()
{
    if (m_bAcquired && m_pObject->Unlock())
        m_bAcquired = FALSE;
    return !m_bAcquired;
}

BOOL CSingleLock::IsLocked() const { return m_bAcquired; }
