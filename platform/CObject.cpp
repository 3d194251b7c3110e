#include "platform/CObject.h"

// Out of line so that the type information exists once, in the layer's library.
CObject::~CObject() = default;
