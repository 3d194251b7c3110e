// CStringArray: a growable array of texts.
// Behaviour and thread safety: see ArrayOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/ArrayOf.h"
#include "platform/CString.h"

class PLATFORM_API CStringArray : public CArrayOf<CString> {
public:
    CStringArray() = default;

    ~CStringArray() override;
};
