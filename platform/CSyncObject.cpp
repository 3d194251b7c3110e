#include "platform/CSyncObject.h"

#include "platform/Handle.h"
#include "platform/Wait.h"

CSyncObject::CSyncObject(LPCSTR) : m_hObject(nullptr) {}

CSyncObject::~CSyncObject()
{
    if (m_hObject != nullptr)
        CloseHandle(m_hObject);
}

CSyncObject::operator HANDLE() const { return m_hObject; }

BOOL CSyncObject::Lock(DWORD timeoutMs)
{
    // An abandoned mutex IS acquired: reporting failure would leave it owned with nobody to
    // release it, and every later Lock would hang.
    DWORD result = WaitForSingleObject(m_hObject, timeoutMs);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0 ? TRUE : FALSE;
}
