/*
 * Splits a file into lines over one growing buffer. Next looks for "\n" in the unread part and
 * calls Fill only when there is none; Fill drops the consumed prefix and appends the next 64 KiB
 * piece. Lines are views into that buffer, or into m_line when carriage returns had to be removed.
 */
#include "plugin/mail/LineReader.h"

#include <cstring>

namespace {
constexpr size_t ChunkSize = 64 * 1024;
}

bool LineReader::Fill()
{
    if (m_ended)
        return false;
    // Keep the unread rest and append the next piece behind it.
    m_buffer.erase(0, m_pos);
    m_pos = 0;
    const size_t kept = m_buffer.size();
    m_buffer.resize(kept + ChunkSize);
    const UINT got = m_file.Read(m_buffer.data() + kept, UINT(ChunkSize));
    m_buffer.resize(kept + got);
    if (got == 0)
        m_ended = true;
    return got > 0;
}

bool LineReader::Next(std::string_view& line)
{
    size_t end;
    for (;;) {
        // Recomputed on every pass because Fill erases and resizes the buffer, which can move its
        // data.
        const char* start = m_buffer.data() + m_pos;
        const void* found = std::memchr(start, '\n', m_buffer.size() - m_pos);
        if (found != nullptr) {
            end = size_t(static_cast<const char*>(found) - m_buffer.data());
            break;
        }
        if (!Fill()) {
            if (m_pos == m_buffer.size())
                return false;
            end = m_buffer.size();
            break;
        }
    }
    std::string_view raw(m_buffer.data() + m_pos, end - m_pos);
    // Steps over the "\n"; a last line without one leaves m_pos at the end, so the next call
    // returns false.
    m_pos = end < m_buffer.size() ? end + 1 : end;
    if (raw.find('\r') == std::string_view::npos) {
        line = raw;
        return true;
    }
    m_line.clear();
    for (const char c : raw)
        if (c != '\r')
            m_line.push_back(c);
    line = m_line;
    return true;
}
