// CStdioFile: a file read line by line, with the Windows text mode.
//
// In text mode (the default; typeBinary turns it off) "\r\n" reads as "\n" and every "\n"
// written becomes "\r\n", as a Windows program's text files are; a "\r" not followed by "\n"
// is kept as it is, and no other byte is changed. In binary mode nothing is translated.
// Positions (Seek, GetPosition, GetLength) always count the bytes in the file.
//
// Errors throw CFileException like CFile. Reading is buffered; writing goes straight to the
// file. Thread safety: one object must not be used by two threads at the same time.
#pragma once

#include "platform/CFile.h"

#include <string>

class PLATFORM_API CStdioFile : public CFile {
public:
    CStdioFile();
    // Opens at once; throws CFileException on failure.
    CStdioFile(LPCSTR path, UINT flags);
    ~CStdioFile() override;

    BOOL Open(LPCSTR path, UINT flags, CFileException* error = nullptr) override;

    // Reads one line into text, without its end. Returns FALSE at the end of the file when
    // nothing was read; a last line without an end is returned (TRUE).
    BOOL ReadString(CString& text);
    // Reads like fgets: at most max - 1 bytes, up to and including the next "\n", always
    // zero-terminated. Returns buffer, or null at the end of the file with nothing read.
    LPSTR ReadString(LPSTR buffer, UINT max);
    // Writes text as it is (no line end is added); null writes nothing.
    void WriteString(LPCSTR text);

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    uint64_t Seek(int64_t offset, UINT from) override;
    uint64_t GetPosition() const override;
    void SetLength(uint64_t length) override;
    void Flush() override;
    void Close() override;
    void Abort() noexcept override;

    bool IsTextMode() const noexcept { return m_textMode; }

private:
    int RawPeek();
    int RawGet();
    int TranslatedGet();
    // Gives back read-ahead bytes, so the file position is the logical one again.
    void DropReadAhead();

    std::string m_readAhead;
    size_t m_readPos = 0;
    bool m_textMode = true;
};
