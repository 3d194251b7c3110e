// CMapStringToPtr: a map from text to untyped pointer (values are not owned).
// Behaviour, positions, iteration order and thread safety: see MapOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/MapOf.h"

class PLATFORM_API CMapStringToPtr : public CMapOf<void*> {
public:
    explicit CMapStringToPtr(int blockSize = 10) : CMapOf<void*>(blockSize) {}

    ~CMapStringToPtr() override;
};
