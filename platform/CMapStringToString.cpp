#include "platform/CMapStringToString.h"

// Out of line so that the class's type information lives once, in the layer's library.
CMapStringToString::~CMapStringToString() = default;
