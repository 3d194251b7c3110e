/*
 * Gathers writes in a string reserved at the capacity and passes it to the file when the next
 * write would overflow it, or on Flush. A write of at least the capacity goes straight through
 * after a flush.
 */
#include "plugin/mail/BufferedWriter.h"

BufferedWriter::BufferedWriter(CFile& file, size_t capacity) : m_file(file), m_capacity(capacity)
{
    m_buffer.reserve(capacity);
}

void BufferedWriter::Write(const void* data, size_t length)
{
    // With the default 64 KiB, 60 KiB buffered plus a 10 KiB write sends the 60 KiB first, then
    // buffers the 10 KiB.
    if (m_buffer.size() + length > m_capacity) {
        Flush();
        if (length >= m_capacity) {
            m_file.Write(data, UINT(length));
            return;
        }
    }
    m_buffer.append(static_cast<const char*>(data), length);
}

void BufferedWriter::Flush()
{
    if (m_buffer.empty())
        return;
    // Emptied first, so a failed write is not repeated by a later Flush.
    std::string pending;
    pending.swap(m_buffer);
    m_buffer.reserve(m_capacity);
    m_file.Write(pending.data(), UINT(pending.size()));
}
