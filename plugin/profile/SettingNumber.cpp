#include "plugin/profile/SettingNumber.h"

DWORD ParseSettingNumber(const CString& text)
{
    const int length = text.GetLength();
    int i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Unsigned arithmetic wraps instead of overflowing: an over-long number keeps its low bits,
    // which is all a 16- or 32-bit field takes from it.
    DWORD value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + DWORD(text[i] - '0');
    return negative ? DWORD(0u - value) : value;
}

CString FormatSettingNumber(DWORD value)
{
    CString text;
    text.Format("%lu", static_cast<unsigned long>(value));
    return text;
}

CString NumberedSettingKey(const char* pattern, int index)
{
    CString key;
    key.Format(pattern, index);
    return key;
}
