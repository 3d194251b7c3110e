/*
 * Creates an unnamed mutex through CreateMutexA and releases one level through ReleaseMutex; Lock
 * comes from CSyncObject.
 */
#include "platform/CMutex.h"

#include "platform/Mutex.h"

#include <stdexcept>

CMutex::CMutex(BOOL initiallyOwn, LPCSTR name, void* sa) : CSyncObject(name)
{
    m_hObject = CreateMutexA(sa, initiallyOwn, name);
    if (m_hObject == nullptr)
        throw std::invalid_argument("CMutex: named mutexes are not supported");
}

CMutex::~CMutex() = default;

BOOL CMutex::Unlock() { return ReleaseMutex(m_hObject); }
