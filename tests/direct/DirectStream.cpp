/*
 * Builds server-side Direct bytes for tests. Report writes the status line, then cuts the text
 * into blockSize pieces, each compressed and framed by Block with its two sizes. Noise gives
 * repeatable pseudo-random bytes from a seed.
 */
#include "tests/direct/DirectStream.h"

#include <zlib.h>

#include <stdexcept>

namespace DirectStream {

std::string Compressed(const std::string& bytes)
{
    uLongf length = compressBound(uLong(bytes.size()));
    std::string out(length, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                 uLong(bytes.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    out.resize(length);
    return out;
}

std::string Block(unsigned size, unsigned packed, const std::string& data)
{
    std::string out;
    // Each size goes out as four bytes, least significant first: 4096 becomes 00 10 00 00.
    for (unsigned value : {size, packed})
        for (int i = 0; i < 4; ++i)
            out += char((value >> (8 * i)) & 0xFF);
    return out + data;
}

std::string Report(const std::string& report, unsigned turn, unsigned blockSize)
{
    std::string out = "*** Report: size: " + std::to_string(report.size()) + " turn: " + std::to_string(turn) + " ***\n";
    // 5000 bytes in 4096-byte blocks give blocks of 4096 and 904. An empty report gives only the
    // status line.
    for (size_t at = 0; at < report.size(); at += blockSize) {
        const std::string part = report.substr(at, blockSize);
        const std::string packed = Compressed(part);
        out += Block(unsigned(part.size()), unsigned(packed.size()), packed);
    }
    return out;
}

std::string Noise(size_t length, unsigned start)
{
    std::string out(length, '\0');
    unsigned value = start * 2654435761u + 1;
    for (char& c : out) {
        value = value * 1103515245u + 12345u;
        c = char(value >> 16);
    }
    return out;
}

} // namespace DirectStream
