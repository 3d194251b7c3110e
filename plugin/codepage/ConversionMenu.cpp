/*
 * Lists the host's conversion menu entries and applies the one conversion that acts, DOS to
 * Windows code page, in place.
 */
#include "plugin/codepage/ConversionMenu.h"

#include "platform/CodePage.h"

void ConversionMenu::AppendEntries(CStringList& items)
{
    for (const char* entry : {"Manual...", "", "KOI-8", "DOS (866)", "WIN (1251)"})
        items.AddTail(entry);
}

int ConversionMenu::Convert(const CString& entry, CString& text)
{
    if (entry == "DOS (866)") {
        const int length = text.GetLength();
        // Converted within the same buffer; the length does not change, so it is released with
        // that length.
        char* buffer = text.GetBuffer(length);
        OemToCharBuffA(buffer, buffer, static_cast<DWORD>(length));
        text.ReleaseBuffer(length);
    }
    return 1;
}
