// CPtrList: a doubly linked list of untyped pointers (not owned).
// Behaviour, positions, iteration order and thread safety: see ListOf.h.
// Not copyable, like every CObject.
#pragma once

#include "platform/ListOf.h"

class PLATFORM_API CPtrList : public CListOf<void*> {
public:
    explicit CPtrList(int blockSize = 10) : CListOf<void*>(blockSize) {}

    ~CPtrList() override;
};
