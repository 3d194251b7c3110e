// CByteArray: a growable array of bytes.
// Behaviour and thread safety: see ArrayOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/ArrayOf.h"

class PLATFORM_API CByteArray : public CArrayOf<BYTE> {
public:
    CByteArray() = default;

    ~CByteArray() override;
};
