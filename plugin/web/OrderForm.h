// The form data of a web order: "order=" and the message text, converted from the Windows code
// page (1251) to the DOS code page (866) and escaped byte by byte: bytes 0x30 to 0x7F stand as
// they are, the blank becomes "+", every other byte "%XX" with upper-case hex digits. So line
// breaks become %0D%0A and "&", "+" and "%" in the text can never be taken for form syntax.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"

class OrderForm {
public:
    static CString Data(const CString& text);
};
