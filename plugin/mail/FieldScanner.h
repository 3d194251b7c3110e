// Reads whitespace-separated fields from one line the way the classic scanf conversions "%Ns"
// (a word of at most N bytes) and "%d" (a signed decimal number) read them, so that a caller can
// count the fields it got exactly as a scanf format would, but without scanf's undefined result
// for a number out of range: numbers saturate at the limits of a 32-bit int.
//
// Each call consumes what it read; once a call fails, the caller stops (as scanf does).
// Not thread-safe; one scanner per line.
#pragma once

#include <string_view>

#include "platform/CString.h"

class FieldScanner {
public:
    explicit FieldScanner(std::string_view line) : m_line(line) {}

    // Skips white space, then takes up to `maxLength` bytes of non-white space. False (nothing
    // consumed beyond the white space) when the line has no more words.
    bool Word(int maxLength, CString& word);
    // Skips white space, then an optional sign and at least one decimal digit. False when there is
    // no digit there.
    bool Number(int& value);

private:
    void SkipSpace();

    std::string_view m_line;
    size_t m_pos = 0;
};
