// Reads a message file line by line as a text-mode read sees it, fast: lines end at "\n", and
// every carriage return is dropped from them (the decoders treat "\r\n", a lone "\r" and "\n"
// alike). The last line needs no line end.
//
// The file is read in large pieces into a buffer of the reader. Errors of the file's Read throw
// CFileException. Not thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/CFile.h"

class LineReader {
public:
    explicit LineReader(CFile& file) : m_file(file) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, valid until the next call; false at the end of the file.
    bool Next(std::string_view& line);

private:
    bool Fill();

    CFile& m_file;
    std::string m_buffer;
    size_t m_pos = 0;
    bool m_ended = false;
    std::string m_line;
};
