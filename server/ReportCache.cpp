/*
 * Get turns a stored report into its wire blocks through Encode and keeps the result in m_entries,
 * ordered by use. A hit moves to the front, new entries go there too, and the back is dropped once
 * the held wire bytes pass 256 MiB. Each Wire shares its blocks through a shared_ptr, so handing
 * one out copies no bytes.
 */
#include "server/ReportCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const size_t kPiece = 4096;
const uint64_t kMaxReport = 1ull << 30;
const uint64_t kCacheBytes = 256ull << 20;

void PutLe32(std::string* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

std::string ReportCache::Encode(const std::string& bytes, size_t* count)
{
    std::string out;
    out.reserve(bytes.size() / 2 + 64);
    *count = 0;
    Bytef packed[8192];
    // 10000 bytes give three blocks of 4096, 4096 and 1808 bytes before compression, and count
    // ends at 3. Empty input gives no block at all.
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        size_t length = std::min(kPiece, bytes.size() - at);
        uLongf packedLength = sizeof packed;  // compressBound(4096) is far below 8192
        int rc = compress2(packed, &packedLength, reinterpret_cast<const Bytef*>(bytes.data() + at), length,
                           Z_DEFAULT_COMPRESSION);
        if (rc != Z_OK)
            throw std::runtime_error("zlib failed to compress a block (" + std::to_string(rc) + ")");
        PutLe32(&out, static_cast<uint32_t>(length));
        PutLe32(&out, static_cast<uint32_t>(packedLength));
        out.append(reinterpret_cast<const char*>(packed), packedLength);
        ++*count;
    }
    return out;
}

bool ReportCache::Get(const std::string& path, Wire* wire, std::string* error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENOENT ? "no report stored" : "cannot open the report: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        *error = "the report is no regular file";
        return false;
    }
    // An empty file is refused here; Encode would give it no block.
    if (info.st_size == 0 || static_cast<uint64_t>(info.st_size) > kMaxReport) {
        close(fd);
        *error = info.st_size == 0 ? "the stored report is empty" : "the stored report is larger than 1 GiB";
        return false;
    }
    // Modification time in nanoseconds, so two writes within the same second still count as a
    // change.
    int64_t changedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->path != path)
            continue;
        // An entry for the same path that no longer matches the file's device, inode, size or
        // change time is dropped and the report is read afresh, so a replaced or rewritten report
        // is not served from the old entry.
        if (it->device == info.st_dev && it->inode == info.st_ino && it->size == uint64_t(info.st_size) &&
            it->changedNs == changedNs) {
            close(fd);
            m_entries.splice(m_entries.begin(), m_entries, it);
            *wire = it->wire;
            return true;
        }
        m_bytes -= it->wire.blocks->size();
        m_entries.erase(it);
        break;
    }

    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? "cannot read the report: " + std::string(std::strerror(errno))
                           : "the report shrank while it was read";
            close(fd);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);

    Entry entry{path, info.st_dev, info.st_ino, uint64_t(info.st_size), changedNs, {}};
    entry.wire.size = bytes.size();
    entry.wire.blocks = std::make_shared<const std::string>(Encode(bytes, &entry.wire.count));
    *wire = entry.wire;
    m_bytes += entry.wire.blocks->size();
    m_entries.push_front(std::move(entry));
    // Sessions still sending an evicted report hold their own reference to its blocks.
    while (m_bytes > kCacheBytes && m_entries.size() > 1) {
        m_bytes -= m_entries.back().wire.blocks->size();
        m_entries.pop_back();
    }
    return true;
}
