// POSITION: an opaque place in a list or map of the layer, returned by GetHeadPosition,
// GetStartPosition and the like and advanced by GetNext/GetNextAssoc. Null means "none".
// A position stays valid until the element it denotes is removed or its container destroyed.
#pragma once

struct __POSITION;
typedef __POSITION* POSITION;
