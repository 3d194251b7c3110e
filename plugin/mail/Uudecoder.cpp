/*
 * Turns one uuencoded line into bytes, four characters to three, and checks the line's length
 * before every character it reads.
 */
#include "plugin/mail/Uudecoder.h"

namespace {
inline BYTE Sextet(char c)
{
    // Masking maps "`" (96) to 0, as for a blank; 'M' (77) gives 45.
    return BYTE((BYTE(c) - 32) & 0x3F);
}
} // namespace

int Uudecoder::DecodeLine(std::string_view line, BYTE* out)
{
    if (line.empty())
        return 0;
    const int count = Sextet(line[0]);
    const size_t length = line.size();
    int made = 0;
    // Byte k of a group needs the characters k and k + 1 of that group.
    for (size_t group = 1; made < count; group += 4) {
        // Example: a line of 3 characters yields one byte, from characters 1 and 2, whatever its
        // count says.
        if (group + 1 >= length)
            break;
        const BYTE a = Sextet(line[group]);
        const BYTE b = Sextet(line[group + 1]);
        out[made++] = BYTE((a << 2) | (b >> 4));
        if (made == count || group + 2 >= length)
            break;
        const BYTE c = Sextet(line[group + 2]);
        out[made++] = BYTE((b << 4) | (c >> 2));
        if (made == count || group + 3 >= length)
            break;
        const BYTE d = Sextet(line[group + 3]);
        out[made++] = BYTE((c << 6) | d);
    }
    return made;
}
