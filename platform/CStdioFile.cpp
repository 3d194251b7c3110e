/*
 * Adds a read-ahead buffer and Windows text-mode translation on top of CFile. Reads pull 8192-byte
 * chunks into m_readAhead and hand out bytes through RawPeek, RawGet and TranslatedGet. Write,
 * Seek, SetLength and Flush first give unread bytes back with DropReadAhead, so the descriptor
 * sits at the logical position again.
 */
#include "platform/CStdioFile.h"

#include <cerrno>

#include <unistd.h>

namespace {
constexpr size_t kReadChunk = 8192;
}

CStdioFile::CStdioFile() = default;

CStdioFile::CStdioFile(LPCSTR path, UINT flags)
{
    CFileException error;
    if (!CStdioFile::Open(path, flags, &error))
        throw error;
}

CStdioFile::~CStdioFile() = default;

BOOL CStdioFile::Open(LPCSTR path, UINT flags, CFileException* error)
{
    m_readAhead.clear();
    m_readPos = 0;
    m_textMode = !(flags & typeBinary);
    return CFile::Open(path, flags, error);
}

int CStdioFile::RawPeek()
{
    // Refills only once every buffered byte has been consumed; at end of file the buffer is left
    // empty, so the next call reads again.
    if (m_readPos == m_readAhead.size()) {
        EnsureOpen();
        m_readAhead.resize(kReadChunk);
        m_readPos = 0;
        ssize_t got;
        do {
            got = ::read(m_hFile, m_readAhead.data(), kReadChunk);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            int err = errno;
            // Emptied before throwing, so the buffer and m_readPos 0 stay consistent.
            m_readAhead.clear();
            ThrowErrno(err);
        }
        m_readAhead.resize(static_cast<size_t>(got));
        if (got == 0)
            return -1;
    }
    return static_cast<unsigned char>(m_readAhead[m_readPos]);
}

int CStdioFile::RawGet()
{
    int c = RawPeek();
    if (c >= 0)
        ++m_readPos;
    return c;
}

int CStdioFile::TranslatedGet()
{
    int c = RawGet();
    // Only a CR immediately followed by LF collapses; the peek may refill the buffer, so a pair
    // split across two chunks still joins.
    if (c == '\r' && m_textMode && RawPeek() == '\n')
        return RawGet();
    return c;
}

void CStdioFile::DropReadAhead()
{
    size_t unread = m_readAhead.size() - m_readPos;
    m_readAhead.clear();
    m_readPos = 0;
    // Example: after 8192 bytes are read and 100 consumed, 8092 are unread, so the descriptor
    // moves back 8092 bytes.
    if (unread > 0 && ::lseek(m_hFile, -static_cast<off_t>(unread), SEEK_CUR) < 0)
        ThrowErrno(errno);
}

BOOL CStdioFile::ReadString(CString& text)
{
    std::string line;
    bool any = false;
    for (int c; (c = TranslatedGet()) >= 0;) {
        // Set before the end check, so an empty line (a lone "\n") still returns TRUE with empty
        // text.
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    text = std::string_view(line);
    return any ? TRUE : FALSE;
}

LPSTR CStdioFile::ReadString(LPSTR buffer, UINT max)
{
    if (!buffer || max == 0)
        return nullptr;
    UINT n = 0;
    bool any = false;
    while (n + 1 < max) {
        int c = TranslatedGet();
        if (c < 0)
            break;
        any = true;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    // With max 1 there is no room for any byte, so the empty string is returned even at end of
    // file.
    return (any || max == 1) ? buffer : nullptr;
}

void CStdioFile::WriteString(LPCSTR text)
{
    if (!text)
        return;
    std::string_view s(text);
    Write(s.data(), static_cast<UINT>(s.size()));
}

UINT CStdioFile::Read(void* buffer, UINT count)
{
    auto* out = static_cast<char*>(buffer);
    UINT n = 0;
    if (!m_textMode) {
        while (n < count && m_readPos < m_readAhead.size())
            out[n++] = m_readAhead[m_readPos++];
        // Binary reads drain the buffered bytes first, then read the rest directly from the file.
        return n + (n < count ? CFile::Read(out + n, count - n) : 0);
    }
    while (n < count) {
        int c = TranslatedGet();
        if (c < 0)
            break;
        out[n++] = static_cast<char>(c);
    }
    return n;
}

void CStdioFile::Write(const void* buffer, UINT count)
{
    EnsureOpen();
    DropReadAhead();
    if (!m_textMode) {
        CFile::Write(buffer, count);
        return;
    }
    const auto* in = static_cast<const char*>(buffer);
    std::string out;
    // Leaves room for one added CR per 16 bytes, which avoids most regrowth.
    out.reserve(count + count / 16);
    for (UINT i = 0; i < count; ++i) {
        if (in[i] == '\n')
            out.push_back('\r');
        out.push_back(in[i]);
    }
    CFile::Write(out.data(), static_cast<UINT>(out.size()));
}

uint64_t CStdioFile::Seek(int64_t offset, UINT from)
{
    EnsureOpen();
    DropReadAhead();
    return CFile::Seek(offset, from);
}

uint64_t CStdioFile::GetPosition() const
{
    // The descriptor is ahead of the logical position by the unread buffered bytes.
    return CFile::GetPosition() - (m_readAhead.size() - m_readPos);
}

void CStdioFile::SetLength(uint64_t length)
{
    EnsureOpen();
    DropReadAhead();
    CFile::SetLength(length);
}

void CStdioFile::Flush()
{
    EnsureOpen();
    DropReadAhead();
    CFile::Flush();
}

void CStdioFile::Close()
{
    m_readAhead.clear();
    m_readPos = 0;
    CFile::Close();
}

void CStdioFile::Abort() noexcept
{
    m_readAhead.clear();
    m_readPos = 0;
    CFile::Abort();
}
