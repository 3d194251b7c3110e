/*
 * Builds CFileException objects. The constructor composes the what() text once from the cause, the
 * OS error and the file name. OsErrorToException sorts Windows error codes into the cause
 * constants, and ThrowOsError packs that cause together with the code and the name. The #ifndef
 * blocks define the codes the switch needs when no included header already does.
 */
#include "platform/CFileException.h"

#include <cstdio>

#ifndef ERROR_CURRENT_DIRECTORY
#define ERROR_CURRENT_DIRECTORY 16L
#endif
#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18L
#endif
#ifndef ERROR_SEEK
#define ERROR_SEEK 25L
#endif
#ifndef ERROR_LOCK_VIOLATION
#define ERROR_LOCK_VIOLATION 33L
#endif
#ifndef ERROR_HANDLE_DISK_FULL
#define ERROR_HANDLE_DISK_FULL 39L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_CRC
#define ERROR_CRC 23L
#endif
#ifndef ERROR_READ_FAULT
#define ERROR_READ_FAULT 30L
#endif
#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29L
#endif

CFileException::CFileException(int cause, LONG osError, LPCSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
{
    // The fixed text with two numbers fits in 96 bytes. The name is appended to the std::string
    // afterwards, so long names are never cut: "File error 2 (OS error 2) on /tmp/x".
    char text[96];
    std::snprintf(text, sizeof text, "File error %d (OS error %ld)", cause, static_cast<long>(osError));
    m_what = text;
    // Without a name the text ends after the parenthesis.
    if (!m_strFileName.IsEmpty()) {
        m_what += " on ";
        m_what += m_strFileName.View();
    }
}

CFileException::~CFileException() = default;

const char* CFileException::what() const noexcept { return m_what.c_str(); }

int CFileException::OsErrorToException(LONG osError)
{
    // Several codes share one cause: ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS both give
    // accessDenied, so a caller that must tell them apart reads m_lOsError. Any unlisted code,
    // including the default -1, gives generic.
    switch (osError) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_NO_MORE_FILES: return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return generic;
    }
}

// The cause is derived from the code, so the two always agree.
void CFileException::ThrowOsError(LONG osError, LPCSTR fileName)
{
    throw CFileException(OsErrorToException(osError), osError, fileName);
}
