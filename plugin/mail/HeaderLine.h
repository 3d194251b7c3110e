// One mail header line into a header map: the line's first word (at most 32 bytes), lower-cased,
// is the key when it ends with ":" and the line holds more than that word; the value is the rest
// of the line from the second byte behind the word (the blank after the colon), kept as it is.
// A later line with the same key replaces the earlier value. Any other line is ignored, so folded
// continuation lines count only when their first word ends with a colon.
//
// Thread-safe (no state).
#pragma once

#include "platform/CMapStringToString.h"
#include "platform/CString.h"

class HeaderLine {
public:
    // `line` without its carriage return and line feed. True when a value was stored.
    static bool Store(const CString& line, CMapStringToString& headers);

    static constexpr int MaxNameLength = 32;
};
