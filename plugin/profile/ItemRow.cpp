#include "plugin/profile/ItemRow.h"

namespace {

// Finds the next cell at or behind `from`: the offsets of its content. False when its "<td>" or
// its "</td>" is missing.
bool NextCell(const CString& lower, int from, int& contentStart, int& contentEnd)
{
    const int open = lower.Find("<td>", from);
    if (open < 0)
        return false;
    const int close = lower.Find("</td>", open + 4);
    if (close < 0)
        return false;
    contentStart = open + 4;
    contentEnd = close;
    return true;
}

CString Trimmed(CString text)
{
    text.Trim();
    return text;
}

} // namespace

bool ItemRow::Parse(const CString& row, CHandledItem& item)
{
    item.ok = 0;
    CString lower = row;
    lower.MakeLower();
    int start = 0, end = 0;
    if (!NextCell(lower, 0, start, end))
        return false;
    item.kind = BYTE(row[start]);   // an empty cell leaves the "<" of its "</td>" here
    if (!NextCell(lower, end + 5, start, end))
        return false;
    item.name = Trimmed(row.Mid(start, end - start));
    if (!NextCell(lower, end + 5, start, end))
        return false;
    item.locator = Trimmed(row.Mid(start, end - start));
    item.ok = 1;
    return true;
}

CHandledItem ItemRow::Make(char kind, const CString& name, const CString& locator)
{
    CHandledItem item;
    item.kind = BYTE(kind);
    item.name = Trimmed(name);
    item.locator = Trimmed(locator);
    item.ok = 1;
    return item;
}

CString ItemRow::Key(const CString& name)
{
    CString key = name;
    key.MakeLower();
    key.Replace(' ', '_');
    return key;
}

bool ItemRow::FiledAsReport(char kind)
{
    return kind == 'r' || kind == 't';
}
