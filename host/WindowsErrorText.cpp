/*
 * Finds Windows error numbers written after the word "error" and adds their meaning from a fixed
 * table. Explain scans the text once and, at each position that starts a word, tries the three
 * forms. A match is copied and followed by ": " and the text that Meaning finds by a linear search
 * of Table; any other byte is copied as it is. Numbers not in the table, and matches followed by a
 * letter or digit, stay as they are.
 */
#include "host/WindowsErrorText.h"

#include <cctype>
#include <cstring>

namespace {

struct Row {
    unsigned long code;
    const char* meaning;
};

// Meaning scans linearly, so row order does not matter; different codes may share one text, as 39
// and 112 both read "disk full".
constexpr Row Table[] = {
    {2, "file not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "access denied"},
    {6, "invalid handle"},
    {8, "not enough memory"},
    {14, "out of memory"},
    {15, "drive not found"},
    {19, "medium is write protected"},
    {21, "device not ready"},
    {29, "write fault"},
    {30, "read fault"},
    {32, "file in use by another process"},
    {33, "file region locked"},
    {39, "disk full"},
    {50, "not supported"},
    {53, "network path not found"},
    {80, "file exists"},
    {87, "invalid parameter"},
    {112, "disk full"},
    {122, "buffer too small"},
    {123, "invalid file name"},
    {145, "directory not empty"},
    {183, "file exists"},
    {206, "file name too long"},
    {995, "operation aborted"},
    {1223, "cancelled by the user"},
    {1460, "timed out"},
    {10004, "interrupted"},
    {10013, "permission denied"},
    {10024, "too many open sockets"},
    {10048, "address in use"},
    {10049, "address not available"},
    {10050, "network is down"},
    {10051, "network unreachable"},
    {10053, "connection aborted"},
    {10054, "connection reset by the peer"},
    {10055, "no buffer space"},
    {10057, "not connected"},
    {10058, "connection shut down"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10064, "host is down"},
    {10065, "host unreachable"},
    {11001, "host not found"},
    {11002, "host not found, try again"},
    {12002, "timed out"},
    {12007, "host name not resolved"},
    {12029, "cannot connect"},
    {12030, "connection aborted"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` has `word` at `at`, case-insensitively.
bool HasAt(const std::string& text, size_t at, const char* word)
{
    // Only the text is lower-cased, so `word` must be passed in lower case, as "error" is; "ERROR"
    // and "Error" in the text then both match.
    const size_t length = std::strlen(word);
    if (at + length > text.size())
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

} // namespace

const char* WindowsErrorText::Meaning(unsigned long code)
{
    for (const Row& row : Table)
        if (row.code == code)
            return row.meaning;
    return nullptr;
}

std::string WindowsErrorText::Explain(const std::string& text)
{
    std::string result;
    size_t i = 0;
    while (i < text.size()) {
        // The forms: "error (N)", "error=N", "error N"; the number ends the match.
        size_t digits = std::string::npos;
        size_t end = 0;
        // A match must start a word: "myerror=5" is left alone because 'y' comes right before.
        const bool wordStart = i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
        if (wordStart && HasAt(text, i, "error")) {
            size_t j = i + 5;
            // The three forms: " (" needs both bytes, then '=' or a single blank; anything else
            // leaves j at npos and no match.
            const bool parenthesis = j + 1 < text.size() && text[j] == ' ' && text[j + 1] == '(';
            if (parenthesis)
                j += 2;
            else if (j < text.size() && (text[j] == '=' || text[j] == ' '))
                j += 1;
            else
                j = std::string::npos;
            if (j != std::string::npos && j < text.size() && IsDigit(text[j])) {
                digits = j;
                end = j;
                // At most nine digits, which fits an unsigned long. In "error=1234567890" the scan
                // stops after nine digits, the tenth is a digit, and the check below rejects the
                // match.
                while (end < text.size() && IsDigit(text[end]) && end - j < 9)
                    ++end;
                // The parenthesised form must close: "error (183" is no match and is copied byte
                // by byte.
                if (parenthesis) {
                    if (end < text.size() && text[end] == ')')
                        ++end;
                    else
                        digits = std::string::npos;
                }
                // A number running into a letter or digit, as in "error=5x", is not an error
                // number.
                if (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
                    digits = std::string::npos;
            }
        }
        // No match here: copy one byte and try again at the next position.
        if (digits == std::string::npos) {
            result += text[i++];
            continue;
        }
        result.append(text, i, end - i);
        const char* meaning = Meaning(std::stoul(text.substr(digits, end - digits)));
        // The meaning is skipped when the text already has it right after the number, so "Error=5:
        // access denied" stays unchanged and Explain run on its own output adds nothing.
        if (meaning != nullptr && text.compare(end, 2 + std::strlen(meaning), std::string(": ") + meaning) != 0)
            result += std::string(": ") + meaning;
        i = end;
    }
    return result;
}
