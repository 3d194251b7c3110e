#include "plugin/web/AnswerHeading.h"

#include "platform/Ascii.h"

void AnswerHeading::Add(const CString& line)
{
    if (m_decided)
        return;
    for (char c : line.View())
        m_text += Ascii::Lower(c);
    if (!m_open) {
        const size_t start = m_text.find("<h1>");
        if (start == std::string::npos) {
            // Lines are joined without a break, so a tag may begin at the end of one line.
            if (m_text.size() > 3)
                m_text.erase(0, m_text.size() - 3);
            return;
        }
        m_text.erase(0, start);
        m_open = true;
    }
    const size_t end = m_text.find("</h1>", 4);
    if (end != std::string::npos) {
        m_ok = m_text.compare(4, end - 4, "ok") == 0;
        m_decided = true;
    } else if (m_text.size() > MaxHeadingLength + 4) {
        m_decided = true;
    }
    if (m_decided) {
        m_text.clear();
        m_text.shrink_to_fit();
    }
}
