/*
 * Waits on the handles of several CSyncObjects with WaitForMultipleObjects or
 * MsgWaitForMultipleObjects. m_locked records which objects this lock holds, so Unlock and the
 * destructor release exactly those.
 */
#include "platform/CMultiLock.h"

#include "platform/Wait.h"
#include "platform/WindowMessages.h"

CMultiLock::CMultiLock(CSyncObject* objects[], DWORD count, BOOL initialLock)
{
    // A null array leaves the lock empty; a null entry gives a null handle.
    if (objects != nullptr) {
        m_objects.assign(objects, objects + count);
        for (CSyncObject* object : m_objects)
            m_handles.push_back(object != nullptr ? object->m_hObject : nullptr);
    }
    m_locked.assign(m_objects.size(), false);
    if (initialLock)
        Lock();
}

CMultiLock::~CMultiLock() { Unlock(); }

DWORD CMultiLock::Lock(DWORD timeoutMs, BOOL waitForAll, DWORD wakeMask)
{
    const DWORD count = static_cast<DWORD>(m_handles.size());
    DWORD result = wakeMask != 0 ? MsgWaitForMultipleObjects(count, m_handles.data(), waitForAll, timeoutMs, wakeMask)
                                 : WaitForMultipleObjects(count, m_handles.data(), waitForAll, timeoutMs);
    DWORD index = count;
    // Maps the wait result to an object index; count means nothing was taken (time-out, failure or
    // a waiting message).
    if (result < WAIT_OBJECT_0 + count)
        index = result - WAIT_OBJECT_0;
    else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count)
        index = result - WAIT_ABANDONED_0;
    if (index == count)
        return result;
    for (DWORD i = 0; i < count; ++i) {
        // Wait-any takes only the signalled object, e.g. WAIT_OBJECT_0 + 2 marks entry 2; wait-all
        // marks every entry.
        if (!waitForAll && i != index)
            continue;
        if (m_locked[i])
            m_objects[i]->Unlock(); // held already: keep one level, so that one Unlock releases it
        else
            m_locked[i] = true;
    }
    return result;
}

BOOL CMultiLock::Unlock()
{
    BOOL all = TRUE;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (m_locked[i]) {
            // An object whose Unlock fails stays marked, so a later Unlock or the destructor tries
            // it again.
            if (m_objects[i]->Unlock())
                m_locked[i] = false;
            else
                all = FALSE;
        }
    }
    return all;
}

BOOL CMultiLock::IsLocked(DWORD index) const { return index < m_locked.size() && m_locked[index] ? TRUE : FALSE; }
