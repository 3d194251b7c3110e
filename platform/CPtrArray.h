// CPtrArray: a growable array of untyped pointers (not owned).
// Behaviour and thread safety: see ArrayOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/ArrayOf.h"

class PLATFORM_API CPtrArray : public CArrayOf<void*> {
public:
    CPtrArray() = default;

    ~CPtrArray() override;
};
