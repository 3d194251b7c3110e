// CArchive: the binary stream that objects serialise themselves to (Serialize(CArchive&)).
//
// An archive either stores into or loads from an open CFile, which it does not own. Numbers are
// written little-endian in their exact sizes (BYTE 1, WORD 2, DWORD/LONG 4 bytes). A CString is
// written with the classic length prefix: one byte for a length below 255; otherwise the byte 0xFF
// and a 16-bit length below 0xFFFE; otherwise 0xFF, 0xFFFF and a 32-bit length; then the bytes
// themselves, without terminator.
//
// Failures throw: CArchiveException (endOfFile when the data end early, generic for a malformed
// string length such as the 0xFFFE marker, readOnly/writeOnly for the wrong direction) and the
// CFileException of the file. A corrupt length never makes the archive allocate more than the
// data actually holds. Bytes are written through to the file at once (Flush and Close only
// exist for the classic calling pattern).
//
// Thread safety: one archive belongs to one thread.
#pragma once

#include "platform/CArchiveException.h"
#include "platform/CFile.h"
#include "platform/CString.h"

class PLATFORM_API CArchive {
public:
    enum Mode { store = 0, load = 1 };

    // `file` must be open (for writing when storing, for reading when loading) and outlive the archive.
    CArchive(CFile* file, UINT mode);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsStoring() const noexcept { return m_storing ? TRUE : FALSE; }
    BOOL IsLoading() const noexcept { return m_storing ? FALSE : TRUE; }
    CFile* GetFile() const noexcept { return m_file; }

    // Raw bytes. Read returns the number read, fewer only at the end of the data.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    void Flush();
    void Close();

    CArchive& operator<<(BYTE value);
    CArchive& operator<<(WORD value);
    CArchive& operator<<(DWORD value);
    CArchive& operator<<(LONG value);
    CArchive& operator<<(const CString& text);

    CArchive& operator>>(BYTE& value);
    CArchive& operator>>(WORD& value);
    CArchive& operator>>(DWORD& value);
    CArchive& operator>>(LONG& value);
    CArchive& operator>>(CString& text);

private:
    void ReadExactly(void* buffer, UINT count);
    void MustStore() const;
    void MustLoad() const;

    CFile* m_file;
    bool m_storing;
};
