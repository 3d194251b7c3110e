// Finds the table rows of the web check's list page, fed line by line as the page is read.
//
// Lines are joined without a break. Text before the first "<tr>" (any case) is dropped; from a
// "<tr>" on, text is collected until the "</tr>" behind it, and the text between the two tags is
// one row. Every complete row is taken out after each line, so rows spread over several lines,
// several rows on one line and rows on the page's last line are all found.
//
// Memory stays bounded whatever the page: a row still open after MaxRowLength bytes is dropped
// (it can be nothing the check could use), and reading goes on behind it.
//
// Not thread-safe: one object per page.
#pragma once

#include <string>
#include <vector>

#include "platform/CString.h"

class ListPageReader {
public:
    // Adds one line; returns the rows it completed, in page order.
    std::vector<CString> Add(const CString& line);
    // Bytes held for a row not yet closed.
    size_t HeldBytes() const { return m_text.size(); }

    static constexpr size_t MaxRowLength = 64 * 1024;

private:
    std::string m_text;    // the collected text
    std::string m_lower;   // the same, lower-cased, for finding the tags in any case
};
