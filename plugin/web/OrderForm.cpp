/*
 * Builds the url-encoded order body in one pass, after the code-page conversion.
 */
#include "plugin/web/OrderForm.h"

#include <string>

#include "platform/CodePage.h"

CString OrderForm::Data(const CString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string dos(text.View());
    // The conversion works in place on the copy. Empty text skips the call.
    if (!dos.empty())
        CharToOemBuffA(dos.data(), dos.data(), static_cast<DWORD>(dos.size()));
    std::string form = "order=";
    // Each byte takes at most three output bytes.
    form.reserve(form.size() + dos.size() * 3);
    for (unsigned char c : dos) {
        // Example: 'A' (0x41) stays as it is, while '&' (0x26) becomes %26.
        if (c >= 0x30 && c <= 0x7F) {
            form += static_cast<char>(c);
        } else if (c == ' ') {
            form += '+';
        } else {
            form += '%';
            form += hex[c >> 4];
            form += hex[c & 15];
        }
    }
    return CString(form);
}
