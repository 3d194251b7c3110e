/*
 * Encode maps each byte to itself or to "%XX" and refuses an empty or overlong result. Decode
 * walks a stem, accepting only plain bytes and upper-case "%XX" triples, then re-encodes what it
 * built and compares, so only one stem decodes to each name.
 */
#include "host/GameFileName.h"

#include "host/ZelpError.h"

namespace {

const char HexDigits[] = "0123456789ABCDEF";

bool IsPlain(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string Percent(unsigned char byte)
{
    // High nibble first, then low: '/' (0x2F) becomes "%2F".
    return {'%', HexDigits[byte >> 4], HexDigits[byte & 0x0F]};
}

// Lower-case hex digits give -1, so Decode refuses "%2f" even though Encode would write "%2F".
int UpperHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string GameFileName::Encode(std::string_view name)
{
    if (name.empty())
        throw ZelpError::Usage("a game name must not be empty");
    // Only the exact names "." and ".." are caught here; "..." has no special meaning to the file
    // system and stays plain.
    if (name == "." || name == "..")
        return name.size() == 1 ? "%2E" : "%2E%2E";
    std::string stem;
    for (const char c : name)
        stem += IsPlain(c) ? std::string(1, c) : Percent(static_cast<unsigned char>(c));
    if (stem.size() > MaxStem)
        throw ZelpError::Usage("the game name is too long (at most " + std::to_string(MaxStem) +
                               " bytes once encoded for its file name)");
    return stem;
}

std::optional<std::string> GameFileName::Decode(std::string_view stem)
{
    if (stem.empty() || stem.size() > MaxStem)
        return std::nullopt;
    std::string name;
    for (size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] != '%') {
            if (!IsPlain(stem[i]))
                return std::nullopt;
            name += stem[i];
            continue;
        }
        // A '%' with fewer than two bytes after it, as at the end of "AB%4", reads as -1 and the
        // stem is refused.
        const int high = i + 1 < stem.size() ? UpperHexValue(stem[i + 1]) : -1;
        const int low = i + 2 < stem.size() ? UpperHexValue(stem[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        name += static_cast<char>(high << 4 | low);
        i += 2;
    }
    // Only the canonical spelling counts ("%41" for "A" is not ours).
    if (Encode(name) != stem)
        return std::nullopt;
    return name;
}
