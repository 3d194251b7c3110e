// The status text of a failed web exchange: the exception's own message, at most 255
// characters, with every CR LF pair taken out.
//
// Thread-safe (no state).
#pragma once

#include "platform/CInternetException.h"
#include "platform/CString.h"

class WebFailure {
public:
    static CString Text(const CInternetException& failure);
};
