// CFile: an unbuffered binary file.
//
// Every failure throws CFileException (by value) carrying the Windows error code (2 file not
// found, 3 folder not found, 5 access denied — also for opening a folder as a file or writing
// a file opened for reading —, 112 disk full, 131 seek before the start, 183 exists); except
// Open, which returns FALSE and fills the optional exception object, and Abort and the
// destructor, which never throw. Calls on a closed file throw with 6 (invalid handle).
//
// Open flags: one of modeRead, modeWrite, modeReadWrite; modeCreate creates or truncates
// (with modeNoTruncate: creates or opens as is); the share flags are accepted and ignored
// (files are not locked against other users); typeText/typeBinary matter only to CStdioFile.
//
// Thread safety: one object must not be used by two threads at the same time.
#pragma once

#include "platform/CFileException.h"
#include "platform/CObject.h"
#include "platform/CString.h"

#include <cstdint>

class PLATFORM_API CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile();
    // Opens at once; throws CFileException on failure.
    CFile(LPCSTR path, UINT flags);
    // Closes the file if open, ignoring errors (call Close to see them).
    ~CFile() override;

    // A file already open in this object is closed first. Files are never inherited by
    // programs this process starts.
    virtual BOOL Open(LPCSTR path, UINT flags, CFileException* error = nullptr);

    // Reads up to count bytes; fewer only at the end of the file; 0 at its end.
    virtual UINT Read(void* buffer, UINT count);
    // Writes all count bytes.
    virtual void Write(const void* buffer, UINT count);
    // Returns the new position; a position before the start throws (131), one beyond the end
    // is allowed (the file grows when written there).
    virtual uint64_t Seek(int64_t offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    virtual uint64_t GetLength() const;
    virtual uint64_t GetPosition() const;
    virtual void SetLength(uint64_t length);
    // Forces written data to the disk.
    virtual void Flush();
    virtual void Close();
    virtual void Abort() noexcept;

    bool IsOpen() const noexcept { return m_hFile != hFileNull; }
    // The full path the file was opened under (made absolute), and its last part.
    CString GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;

    // Renames without replacing: an existing target throws with 183. A missing source throws
    // with 2, a missing target folder with 3.
    static void Rename(LPCSTR oldName, LPCSTR newName);
    static void Remove(LPCSTR fileName);

    int m_hFile;

protected:
    // Throws for an errno value met on the open file.
    [[noreturn]] void ThrowErrno(int err) const;
    void EnsureOpen() const;

    CString m_strFileName;
};
