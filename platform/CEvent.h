// An event object (Event.h) owned by a C++ object.
//
// Lock waits for the event (an auto-reset event is reset by the wait that passes); Unlock does
// nothing (an event has no owner) and returns TRUE. Any thread may call any member.
#pragma once

#include "platform/CSyncObject.h"

class PLATFORM_API CEvent : public CSyncObject {
public:
    // Creates the event, signalled when `initiallyOwn`. A non-empty `name` throws
    // std::invalid_argument (named events do not exist in this layer); std::bad_alloc when
    // memory runs out.
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, LPCSTR name = nullptr, void* sa = nullptr);
    ~CEvent() override;

    BOOL SetEvent();
    BOOL ResetEvent();
    BOOL Unlock() override;
};
