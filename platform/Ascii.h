// ASCII-only character helpers: case folding and hex digits. Bytes outside A-Z/a-z keep their
// value, so text in a code page (Windows-1251, IBM866) and UTF-8 pass through unchanged, and the
// result never depends on the process locale. Pure functions: any thread, no failures.
#pragma once

#include <string>
#include <string_view>

class Ascii {
public:
    static constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
    static constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

    static std::string Lower(std::string_view text)
    {
        std::string out(text);
        for (char& c : out)
            c = Lower(c);
        return out;
    }

    static constexpr bool EqualNoCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (Lower(a[i]) != Lower(b[i]))
                return false;
        return true;
    }

    static constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix)
    {
        return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
    }

    // 0-15 for 0-9, a-f and A-F; -1 for any other byte.
    static constexpr int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
};
