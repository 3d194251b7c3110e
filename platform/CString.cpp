/*
 * Implements CString as a thin wrapper over the std::string m_text. A null set or text passed
 * through SetOf reads as empty. Positions and counts in Left, Right, Mid, Insert and Delete are
 * clamped to the text, while GetAt and SetAt throw std::out_of_range. Members that take text which
 * may point into this string copy it before changing m_text.
 */
#include "platform/CString.h"

#include "platform/Ascii.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// The six bytes that C's isspace accepts in the "C" locale, checked without consulting any locale.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool InSet(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// A null set matches no byte.
std::string_view SetOf(const char* set) { return set ? std::string_view(set) : std::string_view(); }

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// Formats into a separate buffer, so arguments that point into the target stay valid.
std::string FormatToString(const char* format, va_list args)
{
    if (!format)
        return std::string();
    char small[512];
    va_list copy;
    va_copy(copy, args);
    // The first pass uses a copy of args, because vsnprintf consumes the list it is given and the
    // second pass needs it again; output of up to 511 bytes needs only this one pass.
    int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string(); // only an unconvertible wide character gets here
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));
    std::string out(static_cast<size_t>(needed), '\0');
    // The buffer of a std::string holds size()+1 bytes, so the terminating zero fits.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

} // namespace

CString::CString(const char* text) : m_text(ViewOf(text)) {}

CString::CString(const char* text, int length)
{
    // A null pointer or a length of 0 or less gives an empty string.
    if (text && length > 0)
        m_text.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat)
{
    if (repeat > 0)
        m_text.assign(static_cast<size_t>(repeat), ch);
}

CString::CString(const std::string& text) : m_text(text) {}

CString::CString(std::string_view text) : m_text(text) {}

CString& CString::operator=(const char* text)
{
    m_text = std::string(ViewOf(text)); // copy first: text may point into m_text
    return *this;
}

CString& CString::operator=(char ch)
{
    m_text.assign(1, ch);
    return *this;
}

CString& CString::operator=(std::string_view text)
{
    // Copies first, since the view may point into m_text.
    m_text = std::string(text);
    return *this;
}

char CString::GetAt(int index) const
{
    // Unlike Left, Mid and the other slicing members, an index outside the text throws instead of
    // being clamped.
    if (index < 0 || index >= GetLength())
        throw std::out_of_range("CString::GetAt: index out of range");
    return m_text[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch)
{
    if (index < 0 || index >= GetLength())
        throw std::out_of_range("CString::SetAt: index out of range");
    m_text[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& text)
{
    m_text.append(text.m_text);
    return *this;
}

CString& CString::operator+=(const char* text)
{
    m_text.append(std::string(ViewOf(text)));
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_text.push_back(ch);
    return *this;
}

CString& CString::operator+=(std::string_view text)
{
    m_text.append(std::string(text));
    return *this;
}

CString operator+(const CString& a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(char a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

int CString::Compare(std::string_view other) const noexcept
{
    int c = std::string_view(m_text).compare(other);
    // Normalised to -1, 0 or 1 whatever magnitude string_view::compare returns.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* other) const noexcept
{
    std::string_view b = ViewOf(other);
    size_t n = std::min(m_text.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes are compared as unsigned after lowering, so "abc" against "ABD" gives -1.
        auto x = static_cast<unsigned char>(Ascii::Lower(m_text[i]));
        auto y = static_cast<unsigned char>(Ascii::Lower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (m_text.size() == b.size())
        return 0;
    // When the texts are equal up to the shorter length, the shorter one sorts first, e.g. "ab"
    // before "abc".
    return m_text.size() < b.size() ? -1 : 1;
}

CString CString::Left(int count) const
{
    count = Clamp(count, 0, GetLength());
    return CString(m_text.data(), count);
}

CString CString::Right(int count) const
{
    count = Clamp(count, 0, GetLength());
    // Example: Right(10) on "abc" clamps count to 3 and returns the whole text.
    return CString(m_text.data() + (m_text.size() - static_cast<size_t>(count)), count);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    first = Clamp(first, 0, GetLength());
    // Example: Mid(3, 10) on "hello" keeps first at 3 and cuts count to 2, giving "lo"; a first
    // beyond the end gives an empty string.
    count = Clamp(count, 0, GetLength() - first);
    return CString(m_text.data() + first, count);
}

CString CString::SpanIncluding(const char* charSet) const
{
    std::string_view set = SetOf(charSet);
    size_t n = 0;
    // A null or empty set gives an empty result here, and the whole text in SpanExcluding.
    while (n < m_text.size() && InSet(set, m_text[n]))
        ++n;
    return CString(m_text.data(), static_cast<int>(n));
}

CString CString::SpanExcluding(const char* charSet) const
{
    std::string_view set = SetOf(charSet);
    size_t n = 0;
    while (n < m_text.size() && !InSet(set, m_text[n]))
        ++n;
    return CString(m_text.data(), static_cast<int>(n));
}

int CString::Find(char ch, int start) const noexcept
{
    // A start equal to the length gives -1 here, while the substring Find accepts it, so Find("",
    // GetLength()) returns the length.
    if (start < 0 || start >= GetLength())
        return -1;
    size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const noexcept
{
    if (start < 0 || start > GetLength())
        return -1;
    size_t at = m_text.find(ViewOf(sub), static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const noexcept
{
    size_t at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char* charSet) const noexcept
{
    std::string_view set = SetOf(charSet);
    for (size_t i = 0; i < m_text.size(); ++i)
        if (InSet(set, m_text[i]))
            return static_cast<int>(i);
    return -1;
}

CString& CString::MakeUpper() noexcept
{
    for (char& c : m_text)
        c = Ascii::Upper(c);
    return *this;
}

CString& CString::MakeLower() noexcept
{
    for (char& c : m_text)
        c = Ascii::Lower(c);
    return *this;
}

CString& CString::MakeReverse() noexcept
{
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

CString& CString::TrimLeft()
{
    size_t n = 0;
    while (n < m_text.size() && IsWhite(m_text[n]))
        ++n;
    m_text.erase(0, n);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = m_text.size();
    while (n > 0 && IsWhite(m_text[n - 1]))
        --n;
    m_text.resize(n);
    return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft(char ch)
{
    size_t n = 0;
    while (n < m_text.size() && m_text[n] == ch)
        ++n;
    m_text.erase(0, n);
    return *this;
}

CString& CString::TrimLeft(const char* charSet)
{
    std::string set(SetOf(charSet));
    size_t n = 0;
    while (n < m_text.size() && InSet(set, m_text[n]))
        ++n;
    m_text.erase(0, n);
    return *this;
}

CString& CString::TrimRight(char ch)
{
    size_t n = m_text.size();
    while (n > 0 && m_text[n - 1] == ch)
        --n;
    m_text.resize(n);
    return *this;
}

CString& CString::TrimRight(const char* charSet)
{
    std::string set(SetOf(charSet));
    size_t n = m_text.size();
    while (n > 0 && InSet(set, m_text[n - 1]))
        --n;
    m_text.resize(n);
    return *this;
}

CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }

CString& CString::Trim(const char* charSet)
{
    std::string set(SetOf(charSet)); // copy: the set may point into this string
    return TrimRight(set.c_str()).TrimLeft(set.c_str());
}

int CString::Replace(char from, char to) noexcept
{
    int count = 0;
    for (char& c : m_text) {
        if (c == from) {
            c = to;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const char* from, const char* to)
{
    std::string oldText(SetOf(from));
    std::string newText(SetOf(to));
    // An empty search text would match everywhere, so it replaces nothing.
    if (oldText.empty())
        return 0;
    std::string out;
    int count = 0;
    size_t pos = 0;
    for (;;) {
        // Scans left to right without overlap: replacing "aa" by "b" in "aaa" gives "ba" and
        // returns 1.
        size_t at = m_text.find(oldText, pos);
        if (at == std::string::npos)
            break;
        out.append(m_text, pos, at - pos);
        out.append(newText);
        pos = at + oldText.size();
        ++count;
    }
    // No match leaves m_text untouched.
    if (count == 0)
        return 0;
    out.append(m_text, pos, std::string::npos);
    m_text.swap(out);
    return count;
}

int CString::Remove(char ch) noexcept
{
    auto end = std::remove(m_text.begin(), m_text.end(), ch);
    // std::remove moves the kept bytes forward, and the tail it leaves is exactly the removed
    // bytes.
    int count = static_cast<int>(m_text.end() - end);
    m_text.erase(end, m_text.end());
    return count;
}

int CString::Insert(int index, char ch)
{
    // An out-of-range index inserts at the nearer end, e.g. Insert(99, 'x') appends.
    index = Clamp(index, 0, GetLength());
    m_text.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    // The text is copied before inserting, since it may point into this string.
    std::string piece(SetOf(text));
    index = Clamp(index, 0, GetLength());
    m_text.insert(static_cast<size_t>(index), piece);
    return GetLength();
}

int CString::Delete(int index, int count)
{
    if (index < 0)
        index = 0;
    // A negative index counts as 0, and an index at or past the end deletes nothing; e.g.
    // Delete(3, 10) on "hello" removes "lo".
    if (index < GetLength() && count > 0) {
        count = std::min(count, GetLength() - index);
        m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // va_end must run on every path, so an exception from formatting is caught, the list is ended,
    // and the exception is rethrown.
    try {
        FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        AppendFormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) { m_text = FormatToString(format, args); }

void CString::AppendFormatV(const char* format, va_list args) { m_text += FormatToString(format, args); }

char* CString::GetBuffer(int minLength)
{
    // Grows with zero bytes but never shrinks; the pointer is valid until the string next changes.
    if (minLength > GetLength())
        m_text.resize(static_cast<size_t>(minLength), '\0');
    return m_text.data();
}

char* CString::GetBufferSetLength(int length)
{
    // A negative length is treated as 0.
    m_text.resize(static_cast<size_t>(std::max(length, 0)), '\0');
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative newLength cuts at the first zero byte, e.g. a 10-byte buffer holding "abc" and
    // then zeros becomes "abc". A newLength not below the current length changes nothing.
    if (newLength < 0)
        m_text.resize(::strnlen(m_text.data(), m_text.size()));
    else if (newLength < GetLength())
        m_text.resize(static_cast<size_t>(newLength));
}
