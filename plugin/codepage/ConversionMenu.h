// The host's conversion menu for a message on screen, and the conversion behind it.
#pragma once

#include "platform/CString.h"
#include "platform/CStringList.h"

class ConversionMenu {
public:
    // Appends the five entries ("Manual...", "", "KOI-8", "DOS (866)", "WIN (1251)"); the list is
    // not emptied first.
    static void AppendEntries(CStringList& items);
    // "DOS (866)" converts `text` in place from the DOS to the Windows code page; every other entry
    // leaves it unchanged. Always 1.
    static int Convert(const CString& entry, CString& text);
};
