/*
 * Implements the archive's byte stream over a CFile: every typed operator reduces to Write or
 * ReadExactly, and those reach the file's Read and Write, with MustStore or MustLoad checking the
 * direction first. Integers are split into bytes by shifts, lowest byte first, so the layout does
 * not depend on the host's byte order. A string is a length prefix of one, three or seven bytes
 * followed by its bytes.
 */
#include "platform/CArchive.h"

#include <algorithm>
#include <string>

// Only the load bit of mode is tested: 0 stores, and any mode with bit 1 set loads. A null file
// throws generic at once, so later calls use m_file without a check.
CArchive::CArchive(CFile* file, UINT mode) : m_file(file), m_storing((mode & load) == 0)
{
    if (file == nullptr)
        throw CArchiveException(CArchiveException::generic);
}

CArchive::~CArchive() = default;

void CArchive::MustStore() const
{
    if (!m_storing)
        throw CArchiveException(CArchiveException::readOnly);
}

void CArchive::MustLoad() const
{
    if (m_storing)
        throw CArchiveException(CArchiveException::writeOnly);
}

UINT CArchive::Read(void* buffer, UINT count)
{
    MustLoad();
    // Partial reads add up in done, so the result is the total across all file calls; a count of 0
    // returns 0 without calling the file, after the direction check.
    UINT done = 0;
    auto* bytes = static_cast<BYTE*>(buffer);
    // A file may return fewer bytes than asked before its end; only 0 means the end.
    while (done < count) {
        UINT n = m_file->Read(bytes + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void CArchive::ReadExactly(void* buffer, UINT count)
{
    // On a short read the buffer holds the bytes that did arrive, but the caller only sees
    // endOfFile.
    if (Read(buffer, count) != count)
        throw CArchiveException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count)
{
    MustStore();
    // A zero count skips the file call, so an empty string stores only its prefix byte.
    if (count > 0)
        m_file->Write(buffer, count);
}

void CArchive::Flush()
{
    if (m_storing)
        m_file->Flush();
}

void CArchive::Close() { Flush(); }

CArchive& CArchive::operator<<(BYTE value)
{
    Write(&value, 1);
    return *this;
}

CArchive& CArchive::operator<<(WORD value)
{
    // Lowest byte first: 0x1234 is stored as 34 12.
    BYTE bytes[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    Write(bytes, 2);
    return *this;
}

CArchive& CArchive::operator<<(DWORD value)
{
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                     static_cast<BYTE>(value >> 24)};
    Write(bytes, 4);
    return *this;
}

// Stored through its 32-bit pattern, so -1 becomes FF FF FF FF and loads back as -1 through
// operator>>(LONG&).
CArchive& CArchive::operator<<(LONG value) { return *this << static_cast<DWORD>(value); }

CArchive& CArchive::operator<<(const CString& text)
{
    // Checked before the prefix is written, so a loading archive throws readOnly without the file
    // being touched.
    MustStore();
    const DWORD length = static_cast<DWORD>(text.GetLength());
    // Example: length 300 is 0x12C, stored as FF 2C 01 and then 300 bytes. Lengths of 0xFFFE and
    // above take the seven-byte form, because the reader treats the words 0xFFFE and 0xFFFF as
    // markers.
    if (length < 255) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << length;
    }
    Write(text.GetString(), length);
    return *this;
}

CArchive& CArchive::operator>>(BYTE& value)
{
    ReadExactly(&value, 1);
    return *this;
}

CArchive& CArchive::operator>>(WORD& value)
{
    BYTE bytes[2];
    ReadExactly(bytes, 2);
    value = static_cast<WORD>(bytes[0] | (bytes[1] << 8));
    return *this;
}

CArchive& CArchive::operator>>(DWORD& value)
{
    BYTE bytes[4];
    ReadExactly(bytes, 4);
    value = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
            (static_cast<DWORD>(bytes[3]) << 24);
    return *this;
}

CArchive& CArchive::operator>>(LONG& value)
{
    DWORD raw;
    *this >> raw;
    value = static_cast<LONG>(raw);
    return *this;
}

CArchive& CArchive::operator>>(CString& text)
{
    MustLoad();
    BYTE shortLength;
    *this >> shortLength;
    // A short byte below 0xFF is the length itself; 0xFF means a word follows, and a word of
    // 0xFFFF means a DWORD follows.
    DWORD length = shortLength;
    if (shortLength == 0xFF) {
        WORD wordLength;
        *this >> wordLength;
        length = wordLength;
        if (wordLength == 0xFFFE) // the marker of a wide-character string, which this build never writes
            throw CArchiveException(CArchiveException::generic);
        if (wordLength == 0xFFFF)
            *this >> length;
    }
    // Read in slices so that a corrupt length fails at the end of the data instead of allocating it.
    std::string bytes;
    char slice[4096];
    // Example: length 10000 is read in slices of 4096, 4096 and 1808 bytes.
    while (bytes.size() < length) {
        UINT want = static_cast<UINT>(std::min<size_t>(sizeof slice, length - bytes.size()));
        ReadExactly(slice, want);
        bytes.append(slice, want);
    }
    // text is assigned only after every byte has arrived, so a thrown endOfFile leaves the
    // caller's string unchanged.
    text = CString(bytes);
    return *this;
}
