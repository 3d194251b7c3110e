// Bytes of the Direct protocol as a server sends them, for tests: the status lines and the
// compressed report blocks (4-byte little-endian uncompressed and compressed sizes, then a zlib
// stream).
#pragma once

#include <string>
#include <vector>

namespace DirectStream {

// A zlib stream of `bytes` (default compression).
std::string Compressed(const std::string& bytes);
// One block: the two sizes as given, then `data`.
std::string Block(unsigned size, unsigned packed, const std::string& data);
// `report` cut into blocks of `blockSize` bytes, each compressed, behind its report status line.
std::string Report(const std::string& report, unsigned turn, unsigned blockSize = 4096);
// Bytes that do not look like text and do not compress well.
std::string Noise(size_t length, unsigned start);

} // namespace DirectStream
