/*
 * Reads web list descriptions with a small scanner that splits on white space, in place of sscanf.
 * Scanner walks one string_view with a position: Word skips blanks and then takes a run of
 * non-blanks, and Number skips blanks and then parses a bounded decimal. ReadLetter and
 * ReadListing chain these calls in the order of their formats. They write their outputs only when
 * the whole chain matched.
 */
#include "plugin/web/WebDescription.h"

#include <string_view>

namespace {

// The same six characters that isspace accepts in the C locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Walks a text the way scanf's %s, %*s and %lu directives do: each skips white space first.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool Word(std::string_view* word = nullptr)
    {
        SkipSpace();
        const size_t start = m_pos;
        while (m_pos < m_text.size() && !IsSpace(m_text[m_pos]))
            ++m_pos;
        // Only white space, or the end of the text, is left: the directive fails.
        if (m_pos == start)
            return false;
        if (word != nullptr)
            *word = m_text.substr(start, m_pos - start);
        return true;
    }

    // An optional sign and at least one digit; the digits end the number, as in scanf.
    bool Number(DWORD& value)
    {
        SkipSpace();
        bool negative = false;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
            negative = m_text[m_pos++] == '-';
        const size_t start = m_pos;
        unsigned long long number = 0;
        // A number stops at the first non-digit, so "12ab" gives 12 and the next Word starts at
        // "ab".
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            number = number * 10 + static_cast<unsigned>(m_text[m_pos++] - '0');
            // Tested after each digit, so the 64-bit value stays at most 0xFFFFFFFF*10+9 and
            // cannot wrap. Example: "4294967296" fails at its last digit.
            if (number > 0xFFFFFFFFull)
                return false;
        }
        // A sign alone fails, and "-5" fails, while "-0" is read as 0.
        if (m_pos == start || (negative && number != 0))
            return false;
        value = static_cast<DWORD>(number);
        return true;
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos]))
            ++m_pos;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

bool WebDescription::ReadLetter(const CString& text, DWORD& turn, DWORD& sequence, CString& sender)
{
    Scanner scan(text.View());
    std::string_view word;
    DWORD t = 0, s = 0;
    // Example: "a b 12 c d 7 e f Rome" gives turn 12, sequence 7 and sender "Rome".
    if (!(scan.Word() && scan.Word() && scan.Number(t) && scan.Word() && scan.Word() && scan.Number(s) && scan.Word() &&
          scan.Word() && scan.Word(&word)))
        return false;
    // On failure the outputs keep their old values.
    turn = t;
    sequence = s;
    sender = CString(word);
    return true;
}

bool WebDescription::ReadListing(const CString& text, DWORD& turn, DWORD& sequence)
{
    Scanner scan(text.View());
    DWORD t = 0, s = 0;
    // Example: "x y z 5 u v 9" gives turn 5 and sequence 9.
    if (!(scan.Word() && scan.Word() && scan.Word() && scan.Number(t) && scan.Word() && scan.Word() && scan.Number(s)))
        return false;
    turn = t;
    sequence = s;
    return true;
}
