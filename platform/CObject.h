// CObject: the common base of the layer's collections and of the device classes.
// It only supplies a virtual destructor; objects of its family are not copyable.
#pragma once

#include "platform/WinTypes.h"

class PLATFORM_API CObject {
public:
    virtual ~CObject();

    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

protected:
    CObject() = default;
};
