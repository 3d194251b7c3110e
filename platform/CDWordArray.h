// CDWordArray: a growable array of 32-bit unsigned values.
// Behaviour and thread safety: see ArrayOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/ArrayOf.h"

class PLATFORM_API CDWordArray : public CArrayOf<DWORD> {
public:
    CDWordArray() = default;

    ~CDWordArray() override;
};
