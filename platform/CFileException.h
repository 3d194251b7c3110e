// CFileException: the error that CFile and CStdioFile throw, by value; catch it as
// `const CFileException&`. It carries the cause (one of the constants below), the Windows error
// code of the failure (m_lOsError: 2 not found, 3 path not found, 5 access denied, 183 exists,
// 112 disk full, ...) and the name of the file concerned.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

#include <exception>
#include <string>

class PLATFORM_API CFileException : public std::exception {
public:
    enum {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCSTR fileName = nullptr);
    ~CFileException() override;
    CFileException(const CFileException&) = default;
    CFileException& operator=(const CFileException&) = default;

    // "File error <cause> (OS error <code>) on <name>": for logs, not for the host.
    const char* what() const noexcept override;

    // The cause constant that fits a Windows error code (generic when none fits).
    static int OsErrorToException(LONG osError);

    // Throws a CFileException for a Windows error code.
    [[noreturn]] static void ThrowOsError(LONG osError, LPCSTR fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

private:
    std::string m_what;
};
