// The row form of an item and the item key, shared by the mail and the web checks.
//
// A row holds three table cells, "<td>KIND...</td><td>NAME</td><td>LOCATOR</td>": the tags are
// found in any case, the cell contents keep theirs; the kind is the one character right behind
// the first "<td>", name and locator are their cells with white space trimmed on both sides.
// The key of an item is its name lower-cased with every blank replaced by "_": two items with
// the same key are the same message.
//
// Thread-safe (no state).
#pragma once

#include "platform/CString.h"
#include "plugin/profile/CHandledItem.h"

class ItemRow {
public:
    // Reads `row` into `item`. True (and item.ok 1) when all three cells were found; otherwise the
    // item is not complete (ok 0), though a name may already have been taken.
    static bool Parse(const CString& row, CHandledItem& item);
    // A complete item from its cell contents, trimmed as Parse trims them. Equal to parsing the
    // row made of them, except that nothing in a cell can be mistaken for a tag.
    static CHandledItem Make(char kind, const CString& name, const CString& locator);
    static CString Key(const CString& name);
    // Where a kind is filed: true for the reports folder (r and t), false for the letters folder.
    static bool FiledAsReport(char kind);
};
