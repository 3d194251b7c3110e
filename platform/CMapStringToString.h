// CMapStringToString: a map from text to text; operator[] creates missing keys.
// Behaviour, positions, iteration order and thread safety: see MapOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/MapOf.h"

class PLATFORM_API CMapStringToString : public CMapOf<CString> {
public:
    explicit CMapStringToString(int blockSize = 10) : CMapOf<CString>(blockSize) {}

    ~CMapStringToString() override;
};
