// Standard Base64 (alphabet A-Z, a-z, 0-9, "+", "/"; "=" padding; no line breaks) of the bytes
// of a text, each taken as an unsigned value. An empty text gives an empty text.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"

CString Base64Encode(const CString& bytes);
