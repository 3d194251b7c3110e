/*
 * Escape walks the text byte by byte and copies each byte unless it needs an escape: the four
 * named escapes, a \xNN form for other control bytes, for DEL and for the caller's extra bytes.
 * Unescape walks the escaped text back, reads one escape after each backslash and stops at the
 * first bad one.
 */
#include "host/TextEscape.h"

#include "platform/Ascii.h"

namespace {

const char HexDigits[] = "0123456789ABCDEF";

} // namespace

std::string TextEscape::Escape(std::string_view text, std::string_view alsoEscape)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The unsigned copy keeps bytes at 0x80 and above out of the control test and gives
        // HexDigits indexes 8 to F instead of negative ones.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        // With alsoEscape "=", an '=' (0x3D) becomes "\x3D", so callers can keep their own
        // separators out of the escaped text.
        if (byte < 0x20 || byte == 0x7F || alsoEscape.find(c) != std::string_view::npos) {
            out += "\\x";
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

bool TextEscape::Unescape(std::string_view text, std::string& out, std::string& reason)
{
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            reason = "backslash at the end of the line";
            return false;
        }
        // The pre-increment consumes the escape letter; the loop's ++i then moves past it.
        const char kind = text[++i];
        switch (kind) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            const int high = i + 1 < text.size() ? Ascii::HexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? Ascii::HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                reason = "\\x needs two hex digits";
                return false;
            }
            out += static_cast<char>(high << 4 | low);
            // Skips the two digits; with the loop's ++i the next pass starts after them, so
            // "\x41B" gives "AB".
            i += 2;
            break;
        }
        default:
            // The letter is itself escaped, so a control byte after the backslash shows as \xNN in
            // the reason.
            reason = std::string("unknown escape \\") + TextEscape::Escape(std::string_view(&kind, 1));
            return false;
        }
    }
    return true;
}
