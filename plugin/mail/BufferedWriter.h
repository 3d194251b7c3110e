// Collects small writes to an open CFile and hands them to it in large pieces, so that a message
// copied line by line or decoded byte by byte costs a few system calls instead of one per piece.
// The file sees the same bytes in the same order.
//
// Flush must be called before the file is closed; the destructor does not write (a write error
// there could not be reported). Errors of the file's Write (CFileException) pass to the caller.
// Not thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/CFile.h"

class BufferedWriter {
public:
    explicit BufferedWriter(CFile& file, size_t capacity = 64 * 1024);
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    void Write(const void* data, size_t length);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    void Flush();

private:
    CFile& m_file;
    std::string m_buffer;
    size_t m_capacity;
};
