// CStringList: a doubly linked list of texts.
// Behaviour, positions, iteration order and thread safety: see ListOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/ListOf.h"
#include "platform/CString.h"

class PLATFORM_API CStringList : public CListOf<CString> {
public:
    explicit CStringList(int blockSize = 10) : CListOf<CString>(blockSize) {}
    // Find(text, startAfter) compares texts exactly (byte-wise).

    ~CStringList() override;
};
