#include "platform/CPtrList.h"

// Out of line so that the class's type information lives once, in the layer's library.
CPtrList::~CPtrList() = default;
