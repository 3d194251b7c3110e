// Decodes one line of uuencoded data: every character stands for (its code - 32) modulo 64; the
// first gives the number of bytes the line carries, then each group of four characters gives
// three bytes. The line ends when its byte count is reached or its characters run out, so a
// short or damaged line yields fewer bytes, never bytes from outside the line.
//
// Thread-safe (no state).
#pragma once

#include <string_view>

#include "platform/WinTypes.h"

class Uudecoder {
public:
    // The most bytes one line can carry (a count character stands for at most 63).
    static constexpr int MaxLineBytes = 63;

    // Writes the line's bytes to `out` (room for MaxLineBytes) and returns how many there are.
    static int DecodeLine(std::string_view line, BYTE* out);
};
