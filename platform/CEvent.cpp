/*
 * Wraps an event made by CreateEventA in a CSyncObject handle: `initiallyOwn` becomes the initial
 * signalled state, SetEvent and ResetEvent pass straight through, and Unlock does nothing.
 */
#include "platform/CEvent.h"

#include "platform/Event.h"

#include <stdexcept>

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCSTR name, void* sa) : CSyncObject(name)
{
    m_hObject = CreateEventA(sa, manualReset, initiallyOwn, name);
    if (m_hObject == nullptr)
        throw std::invalid_argument("CEvent: named events are not supported");
}

CEvent::~CEvent() = default;

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }

BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

BOOL CEvent::Unlock() { return TRUE; }
