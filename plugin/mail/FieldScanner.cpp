/*
 * Implements the scanner's two conversions over a string_view, moving m_pos past each field that
 * is read.
 */
#include "plugin/mail/FieldScanner.h"

#include <climits>

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

void FieldScanner::SkipSpace()
{
    while (m_pos < m_line.size() && IsSpace(m_line[m_pos]))
        ++m_pos;
}

bool FieldScanner::Word(int maxLength, CString& word)
{
    SkipSpace();
    const size_t start = m_pos;
    // The word also stops at maxLength bytes, so Word(5) on "abcdefgh" gives "abcde" and leaves
    // "fgh" for the next call.
    while (m_pos < m_line.size() && !IsSpace(m_line[m_pos]) && m_pos - start < size_t(maxLength))
        ++m_pos;
    if (m_pos == start)
        return false;
    word = CString(m_line.data() + start, int(m_pos - start));
    return true;
}

bool FieldScanner::Number(int& value)
{
    SkipSpace();
    size_t pos = m_pos;
    bool negative = false;
    if (pos < m_line.size() && (m_line[pos] == '+' || m_line[pos] == '-'))
        negative = m_line[pos++] == '-';
    const size_t digits = pos;
    long long magnitude = 0;
    while (pos < m_line.size() && m_line[pos] >= '0' && m_line[pos] <= '9') {
        // Server text: a number of any length must not overflow.
        if (magnitude <= LLONG_MAX / 10)
            magnitude = magnitude * 10 + (m_line[pos] - '0');
        ++pos;
    }
    // A sign with no digits after it fails and leaves the sign unconsumed. Digits beyond the cap
    // are still consumed.
    if (pos == digits)
        return false;
    m_pos = pos;
    // The result is clamped to int: "-3000000000" gives INT_MIN and "3000000000" gives INT_MAX.
    if (negative)
        value = magnitude > -(long long)INT_MIN ? INT_MIN : int(-magnitude);
    else
        value = magnitude > INT_MAX ? INT_MAX : int(magnitude);
    return true;
}
