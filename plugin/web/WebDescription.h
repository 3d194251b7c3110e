// Reads turn, sequence number and sender from the description of a web list row, word by word
// as a C scanf would with the formats "%*s %*s %lu %*s %*s %lu %*s %*s %s" (letters: turn is
// the 3rd word, sequence the 6th, sender the 9th) and "%*s %*s %*s %lu %*s %*s %lu" (order
// translation listings: turn the 4th word, sequence the 7th).
//
// Unlike scanf it cannot overflow anything: the sender may be of any length, and a number must
// fit 32 bits and must not be negative (otherwise the format does not match), so names built
// from them stay sane.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

class WebDescription {
public:
    // True when all three values were read.
    static bool ReadLetter(const CString& text, DWORD& turn, DWORD& sequence, CString& sender);
    // True when both values were read.
    static bool ReadListing(const CString& text, DWORD& turn, DWORD& sequence);
};
