// One fetched or pending item of a game: recorded when a check finds it, kept once filed so that
// it is fetched only once although the server is never told to delete it.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

struct CHandledItem {
    DWORD ok = 0;      // 1 once the record is complete (parsed by a check, or restored)
    BYTE kind = 0;     // item kind letter as the check classifies it: r, p, t, b, h, i
    CString name;      // item name
    CString locator;   // where the item is fetched from
};
