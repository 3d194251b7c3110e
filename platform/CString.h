// CString: a counted 8-bit byte string with value semantics.
//
// Any byte may appear in the text, including zero bytes; the length is kept apart from the
// bytes, and operator LPCSTR always yields a zero-terminated buffer (text after an embedded zero
// is then invisible to C functions, but still part of the string). Comparisons are byte-wise
// (unsigned), case changes and CompareNoCase are ASCII-only.
//
// Index arguments are clamped like the classic class does: Left/Right/Mid never fail, negative
// counts give empty results, counts beyond the end stop at the end. GetAt/SetAt with an index
// outside the text throw std::out_of_range instead of corrupting memory.
//
// A CString passed through "..." (printf style) must be converted explicitly: use
// (LPCSTR)s or s.GetString(); Format/AppendFormat are format-checked by the compiler.
//
// Thread safety: like std::string. Distinct objects may be used from different threads; one
// object must not be changed while another thread uses it.
#pragma once

#include "platform/WinTypes.h"

#include <compare>
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

class PLATFORM_API CString {
public:
    CString() = default;
    CString(const char* text);                  // null gives an empty string
    CString(const char* text, int length);      // exactly `length` bytes (zeros included)
    CString(char ch, int repeat = 1);
    explicit CString(const std::string& text);
    explicit CString(std::string_view text);
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(char ch);
    CString& operator=(std::string_view text);

    // Always zero-terminated; valid until the string is next changed.
    operator LPCSTR() const noexcept { return m_text.c_str(); }
    LPCSTR GetString() const noexcept { return m_text.c_str(); }
    std::string_view View() const noexcept { return m_text; }
    std::string Str() const { return m_text; }

    int GetLength() const noexcept { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const noexcept { return m_text.empty(); }
    void Empty() noexcept { m_text.clear(); }

    // Throw std::out_of_range when index is not in [0, GetLength()).
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }

    CString& operator+=(const CString& text);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);
    CString& operator+=(std::string_view text);

    friend PLATFORM_API CString operator+(const CString& a, const CString& b);
    friend PLATFORM_API CString operator+(const CString& a, const char* b);
    friend PLATFORM_API CString operator+(const char* a, const CString& b);
    friend PLATFORM_API CString operator+(const CString& a, char b);
    friend PLATFORM_API CString operator+(char a, const CString& b);

    friend bool operator==(const CString& a, const CString& b) noexcept { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) noexcept { return a.View() == ViewOf(b); }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) noexcept
    {
        return a.Compare(b.View()) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CString& a, const char* b) noexcept
    {
        return a.Compare(ViewOf(b)) <=> 0;
    }

    // Byte-wise: negative, zero or positive like strcmp. Null counts as empty.
    int Compare(const char* other) const noexcept { return Compare(ViewOf(other)); }
    int Compare(std::string_view other) const noexcept;
    int CompareNoCase(const char* other) const noexcept;

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString SpanIncluding(const char* charSet) const;   // leading run of bytes from the set
    CString SpanExcluding(const char* charSet) const;   // leading run of bytes not in the set

    // Searches return the 0-based index or -1. A start outside [0, length) finds nothing
    // (for a substring, start == length still finds the empty needle).
    int Find(char ch, int start = 0) const noexcept;
    int Find(const char* sub, int start = 0) const noexcept;
    int ReverseFind(char ch) const noexcept;
    int FindOneOf(const char* charSet) const noexcept;

    CString& MakeUpper() noexcept;
    CString& MakeLower() noexcept;
    CString& MakeReverse() noexcept;

    // Without argument: white space (blank, \t, \n, \v, \f, \r).
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim();
    CString& TrimLeft(char ch);
    CString& TrimLeft(const char* charSet);
    CString& TrimRight(char ch);
    CString& TrimRight(const char* charSet);
    CString& Trim(char ch);
    CString& Trim(const char* charSet);

    // Return the number of replacements or removals made. An empty `from` replaces nothing;
    // a null `to` counts as empty.
    int Replace(char from, char to) noexcept;
    int Replace(const char* from, const char* to);
    int Remove(char ch) noexcept;
    // Return the new length; index is clamped to [0, length].
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    // printf-style; any output length. Arguments may point into this string itself.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // Raw buffer access. GetBuffer returns at least minLength writable bytes plus a terminating
    // zero (the current text is kept); after writing, ReleaseBuffer sets the length: -1 means up
    // to the first zero byte, any other value is clamped to the buffer's size. The pointer is
    // valid until the next call that changes the string.
    char* GetBuffer(int minLength);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

private:
    static std::string_view ViewOf(const char* text) noexcept
    {
        return text ? std::string_view(text) : std::string_view();
    }

    std::string m_text;
};

template <>
struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string_view>{}(s.View()); }
};
