/*
 * Turns single-byte Cyrillic text into UTF-8 and guesses which of three code pages it is in. Two
 * 128-entry tables give the Unicode of the high bytes for Windows-1251 and KOI8-R. DOS 866 is
 * first rewritten as Windows-1251 by From866 and then read through that table. Detect tries UTF-8
 * validity first, then compares ScoreOf, the sum of Score over the high bytes, across the code
 * pages. ToUtf8 maps each byte through the chosen table and encodes it with AppendUtf8, leaving
 * bytes below 0x80 as they are.
 */
#include "host/CyrillicText.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "platform/CodePage.h"

namespace {

// Unicode of the bytes 0x80..0xFF, from the published code pages.
const std::array<uint16_t, 128> Windows1251{{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
}};

const std::array<uint16_t, 128> Koi8r{{
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
}};

// Encodes a code point below 0x10000 in one to three bytes, which covers every table entry; for
// example 0x0410 gives 0xC0|0x10 = 0xD0, then 0x80|0x10 = 0x90.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The lead byte sets the sequence's length (0xC3 >> 5 is 6, so two bytes), and each following byte
// must match 10xxxxxx. 0xC0 and 0xC1 are refused as two-byte leads, as is a sequence that runs
// past the end. multibyte tells whether any sequence was longer than one byte.
bool ValidUtf8(std::string_view bytes, bool& multibyte)
{
    multibyte = false;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || (length == 2 && b < 0xC2) || i + length > bytes.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        multibyte = multibyte || length > 1;
        i += length;
    }
    return true;
}

// DOS 866 goes through the layer's conversion to Windows-1251; a byte it has no letter for
// comes back as "?".
std::string From866(std::string_view bytes)
{
    std::string converted(bytes);
    // Skipped for empty text; the conversion is made in place and keeps the length, so byte i of
    // the result still matches byte i of the input.
    if (!converted.empty())
        OemToCharBuffA(converted.data(), converted.data(), static_cast<DWORD>(converted.size()));
    return converted;
}

// How Russian one high byte reads as the character `code`.
int Score(uint32_t code)
{
    // Small letters score 2 and the ten commonest of them 3, capitals score 1, and any other
    // character scores -2; so two high bytes reading as a common small letter and a capital add 3
    // + 1 = 4.
    const bool small = (code >= 0x430 && code <= 0x44F) || code == 0x451;
    const bool capital = (code >= 0x410 && code <= 0x42F) || code == 0x401;
    if (small) {
        // The most frequent letters of Russian text: о е а и н т с р в л.
        static const char16_t Common[] = u"\u043E\u0435\u0430\u0438\u043D\u0442\u0441\u0440\u0432\u043B";
        for (const char16_t c : Common)
            if (c == code)
                return 3;
        return 2;
    }
    return capital ? 1 : -2;
}

long ScoreOf(std::string_view bytes, CyrillicText::Encoding encoding)
{
    const std::string text = encoding == CyrillicText::Encoding::Dos866 ? From866(bytes) : std::string(bytes);
    const auto& table = encoding == CyrillicText::Encoding::Koi8r ? Koi8r : Windows1251;
    long score = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // For DOS 866 the ASCII test uses the original byte and the score uses the converted one;
        // text and bytes have the same length, so i indexes both.
        if (encoding == CyrillicText::Encoding::Dos866) {
            if (static_cast<unsigned char>(bytes[i]) < 0x80)
                continue;
            // Box drawing has no place in Windows-1251: neither for nor against DOS 866.
            if (b == '?')
                continue;
        } else if (b < 0x80) {
            continue;
        }
        score += Score(table[b - 0x80]);
    }
    return score;
}

} // namespace

std::optional<CyrillicText::Encoding> CyrillicText::Named(std::string_view name)
{
    // Names are lowercased byte by byte, so "KOI8-R" and "Koi8-r" both match; a name with blanks
    // around it matches nothing.
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "utf-8" || lower == "utf8")
        return Encoding::Utf8;
    if (lower == "1251" || lower == "cp1251" || lower == "windows-1251" || lower == "win")
        return Encoding::Windows1251;
    if (lower == "koi8-r" || lower == "koi8r" || lower == "koi8" || lower == "koi-8")
        return Encoding::Koi8r;
    if (lower == "866" || lower == "cp866" || lower == "ibm866" || lower == "dos")
        return Encoding::Dos866;
    return std::nullopt;
}

const char* CyrillicText::NameOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return "utf-8";
    case Encoding::Windows1251: return "windows-1251";
    case Encoding::Koi8r: return "koi8-r";
    case Encoding::Dos866: return "866";
    }
    // Reached only for a value outside the four enumerators, which is then named as UTF-8.
    return "utf-8";
}

CyrillicText::Encoding CyrillicText::Detect(std::string_view bytes)
{
    bool multibyte = false;
    // Text with no high byte is valid UTF-8, so plain ASCII is reported as Utf8.
    if (ValidUtf8(bytes, multibyte))
        return Encoding::Utf8;
    // The others replace Windows-1251 only with a strictly higher score. A tie therefore keeps
    // Windows-1251, and a tie between KOI8-R and DOS 866 above it keeps KOI8-R, which is tried
    // first.
    Encoding best = Encoding::Windows1251;
    long bestScore = ScoreOf(bytes, best);
    for (const Encoding other : {Encoding::Koi8r, Encoding::Dos866}) {
        const long score = ScoreOf(bytes, other);
        if (score > bestScore) {
            best = other;
            bestScore = score;
        }
    }
    return best;
}

std::string CyrillicText::ToUtf8(std::string_view bytes, Encoding encoding)
{
    if (encoding == Encoding::Utf8)
        return std::string(bytes);
    const std::string text = encoding == Encoding::Dos866 ? From866(bytes) : std::string(bytes);
    const auto& table = encoding == Encoding::Koi8r ? Koi8r : Windows1251;
    std::string out;
    // Twice the length fits two-byte characters; an entry above 0x7FF takes three bytes and the
    // string simply grows.
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        AppendUtf8(out, b < 0x80 ? b : table[b - 0x80]);
    }
    return out;
}
