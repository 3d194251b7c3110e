// Reports as they go over the wire: the stored bytes cut into pieces of at most 4096 bytes, each
// sent as its uncompressed size (4 bytes, little-endian), its compressed size (4 bytes,
// little-endian) and the piece compressed as one zlib stream. The wire form of recently sent
// reports is kept, so a report fetched again costs only its transfer; an entry is used only while
// the file's identity, size and change time are what they were when it was made. Single-threaded.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class ReportCache {
public:
    struct Wire {
        std::shared_ptr<const std::string> blocks;  // all blocks, back to back
        uint64_t size = 0;                          // the report's stored size
        size_t count = 0;                           // number of blocks
    };

    // The wire form of the report stored at `path`. Fails (false, with a sentence in `error`) when
    // the file is missing, unreadable, empty or larger than 1 GiB.
    bool Get(const std::string& path, Wire* wire, std::string* error);

    // The blocks of `bytes`; throws std::runtime_error when zlib fails (it cannot for valid input).
    static std::string Encode(const std::string& bytes, size_t* count);

private:
    struct Entry {
        std::string path;
        uint64_t device, inode, size;
        int64_t changedNs;
        Wire wire;
    };
    std::list<Entry> m_entries;  // most recently used first
    uint64_t m_bytes = 0;        // wire bytes held
};
