// Backslash escapes that keep any byte string on one line and bring it back byte for byte.
//
// Escape writes "\\" for a backslash, "\n", "\r" and "\t" for those controls, "\xNN" (two
// upper-case hex digits) for every other byte below 0x20 and for 0x7F, and "\xNN" for each byte
// listed in `alsoEscape`. Every other byte, UTF-8 included, is copied as it is.
// Unescape reverses it and accepts exactly those forms ("\xNN" with either case of hex digits);
// an unknown escape or one cut short fails with a short reason.
//
// Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

class TextEscape {
public:
    static std::string Escape(std::string_view text, std::string_view alsoEscape = {});
    // False, with `reason` set and `out` unspecified, when `text` holds a bad escape.
    static bool Unescape(std::string_view text, std::string& out, std::string& reason);
};
