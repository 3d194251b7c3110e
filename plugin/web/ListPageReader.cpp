#include "plugin/web/ListPageReader.h"

#include "platform/Ascii.h"

#include <algorithm>

std::vector<CString> ListPageReader::Add(const CString& line)
{
    std::vector<CString> rows;
    m_text.append(line.View());
    for (char c : line.View())
        m_lower += Ascii::Lower(c);
    for (;;) {
        const size_t open = m_lower.find("<tr>");
        if (open == std::string::npos) {
            // A tag may begin at the end of this line and go on in the next.
            const size_t keep = std::min<size_t>(m_text.size(), 3);
            m_text.erase(0, m_text.size() - keep);
            m_lower.erase(0, m_lower.size() - keep);
            break;
        }
        if (open != 0) {
            m_text.erase(0, open);
            m_lower.erase(0, open);
        }
        const size_t close = m_lower.find("</tr>", 4);
        if (close == std::string::npos) {
            if (m_text.size() > MaxRowLength) {
                // Give up this row, but go on from a later "<tr>" inside it if that one is short
                // enough to become a row yet.
                const size_t last = m_lower.rfind("<tr>");
                const size_t drop = last != 0 && m_text.size() - last <= MaxRowLength ? last : m_text.size() - 3;
                m_text.erase(0, drop);
                m_lower.erase(0, drop);
            }
            break;
        }
        rows.emplace_back(std::string_view(m_text).substr(4, close - 4));
        m_text.erase(0, close + 5);
        m_lower.erase(0, close + 5);
    }
    return rows;
}
