/*
 * Encodes the bytes of a text three at a time into four alphabet characters, then encodes a last
 * group of one or two bytes with "=" padding.
 */
#include "plugin/connectivity/Base64Encode.h"

namespace {
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

CString Base64Encode(const CString& bytes)
{
    const std::string_view in = bytes.View();
    std::string out;
    // Room for every output character: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const unsigned group = unsigned(static_cast<unsigned char>(in[i])) << 16 |
                               unsigned(static_cast<unsigned char>(in[i + 1])) << 8 |
                               unsigned(static_cast<unsigned char>(in[i + 2]));
        out += Alphabet[group >> 18 & 63];
        out += Alphabet[group >> 12 & 63];
        out += Alphabet[group >> 6 & 63];
        out += Alphabet[group & 63];
    }
    // Worked: 4 bytes leave left = 1, which gives two characters and "=="; 5 bytes leave left = 2,
    // which gives three characters and one "=".
    const size_t left = in.size() - i;
    if (left != 0) {
        unsigned group = unsigned(static_cast<unsigned char>(in[i])) << 16;
        if (left == 2)
            group |= unsigned(static_cast<unsigned char>(in[i + 1])) << 8;
        out += Alphabet[group >> 18 & 63];
        out += Alphabet[group >> 12 & 63];
        out += left == 2 ? Alphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return CString(out);
}
