/*
 * Implements CFile over a POSIX file descriptor. Open maps the mode flags onto open(2), rejects
 * folders and records an absolute path. Read and Write loop until the count is done, retrying on
 * EINTR. errno values are turned into Windows error codes and thrown as CFileException, so callers
 * see one error scheme. m_hFile holds hFileNull whenever no descriptor is held, and the data and
 * position members check it first through EnsureOpen.
 */
#include "platform/CFile.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif

namespace {

// Puts the working directory before a relative path, adding a slash only when the directory lacks
// one: "data/a.bin" under "/home/u" gives "/home/u/data/a.bin". If getcwd fails, the path is
// returned as given; "." and ".." parts are kept.
std::string AbsolutePath(const char* path)
{
    std::string p(path);
    if (!p.empty() && p[0] == '/')
        return p;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return p;
    std::string abs(cwd);
    if (abs.back() != '/')
        abs += '/';
    return abs + p;
}

// On an open file, EBADF means the file was not opened for this direction: Windows says 5.
LONG ErrorOnOpenFile(int err) { return err == EBADF ? ERROR_ACCESS_DENIED : static_cast<LONG>(WindowsErrorFromErrno(err)); }

} // namespace

CFile::CFile() : m_hFile(hFileNull) {}

// On failure, the exception object that Open filled is thrown, so the constructor reports the same
// cause and code that Open would.
CFile::CFile(LPCSTR path, UINT flags) : m_hFile(hFileNull)
{
    CFileException error;
    if (!CFile::Open(path, flags, &error))
        throw error;
}

CFile::~CFile()
{
    if (m_hFile != hFileNull)
        ::close(m_hFile);
}

BOOL CFile::Open(LPCSTR path, UINT flags, CFileException* error)
{
    // Reopening an object that is already open drops the old descriptor without reporting errors
    // from closing it.
    if (m_hFile != hFileNull)
        Abort();
    // Each failure sets the last error and fills the optional exception, so a caller that passes
    // no exception object can still read the code.
    auto fail = [&](LONG code) {
        SetLastError(static_cast<DWORD>(code));
        if (error) {
            *error = CFileException(CFileException::OsErrorToException(code), code, path);
        }
        return FALSE;
    };
    if (!path || !*path)
        return fail(ERROR_PATH_NOT_FOUND);

    int oflags = O_CLOEXEC;
    // The low two bits pick the access mode, and the value 3 fails with ERROR_INVALID_PARAMETER.
    // Share and inherit bits are not read; O_CLOEXEC is always set.
    switch (flags & 3u) {
    case modeRead: oflags |= O_RDONLY; break;
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: return fail(ERROR_INVALID_PARAMETER);
    }
    // With modeCreate alone an existing file is truncated; with modeNoTruncate it keeps its
    // content. Without modeCreate, a missing file fails in open.
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    int fd;
    do {
        // A new file gets mode 0666, reduced by the process umask.
        fd = ::open(path, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(static_cast<LONG>(WindowsErrorForPath(errno, path)));

    // A folder opens for reading on Linux; on Windows it is not a file at all.
    struct stat st;
    // A failed fstat is also reported as access denied, and the descriptor is closed so that none
    // leaks.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(ERROR_ACCESS_DENIED);
    }
    m_hFile = fd;
    // The name is stored only after success, so a failed Open leaves the old name in place.
    m_strFileName = AbsolutePath(path).c_str();
    return TRUE;
}

void CFile::EnsureOpen() const
{
    if (m_hFile == hFileNull)
        CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
}

void CFile::ThrowErrno(int err) const { CFileException::ThrowOsError(ErrorOnOpenFile(err), m_strFileName); }

// Keeps reading until count bytes are in or the end is met, so a short count means the end: asking
// 100 bytes with 30 left returns 30, and the next call returns 0.
UINT CFile::Read(void* buffer, UINT count)
{
    EnsureOpen();
    UINT done = 0;
    while (done < count) {
        ssize_t got = ::read(m_hFile, static_cast<char*>(buffer) + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        if (got == 0)
            break;
        done += static_cast<UINT>(got);
    }
    return done;
}

// Partial writes are resumed from where they stopped, so the call returns only once every byte has
// been written or it throws.
void CFile::Write(const void* buffer, UINT count)
{
    EnsureOpen();
    UINT done = 0;
    while (done < count) {
        ssize_t put = ::write(m_hFile, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        done += static_cast<UINT>(put);
    }
}

// A `from` value outside 0..2 throws ERROR_INVALID_PARAMETER. EINVAL from lseek, which a resulting
// position before the start gives, becomes 131.
uint64_t CFile::Seek(int64_t offset, UINT from)
{
    EnsureOpen();
    int whence;
    switch (from) {
    case begin: whence = SEEK_SET; break;
    case current: whence = SEEK_CUR; break;
    case end: whence = SEEK_END; break;
    default: CFileException::ThrowOsError(ERROR_INVALID_PARAMETER, m_strFileName);
    }
    off_t pos = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (pos < 0)
        CFileException::ThrowOsError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorOnOpenFile(errno), m_strFileName);
    return static_cast<uint64_t>(pos);
}

uint64_t CFile::GetLength() const
{
    EnsureOpen();
    struct stat st;
    if (::fstat(m_hFile, &st) != 0)
        ThrowErrno(errno);
    return static_cast<uint64_t>(st.st_size);
}

uint64_t CFile::GetPosition() const
{
    EnsureOpen();
    off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<uint64_t>(pos);
}

// Mapping EINVAL to EBADF makes a file opened only for reading fail with access denied (5), the
// same as a Write on it.
void CFile::SetLength(uint64_t length)
{
    EnsureOpen();
    int rc;
    do {
        rc = ::ftruncate(m_hFile, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        ThrowErrno(errno == EINVAL ? EBADF : errno); // EINVAL: not open for writing
}

void CFile::Flush()
{
    EnsureOpen();
    if (::fsync(m_hFile) != 0 && errno != EINVAL) // EINVAL: a pipe or device, nothing to sync
        ThrowErrno(errno);
}

// The member is cleared before close(), so that after a thrown error the object is already closed
// and a second Close does nothing.
void CFile::Close()
{
    if (m_hFile == hFileNull)
        return;
    int fd = m_hFile;
    m_hFile = hFileNull;
    // close() must not be retried on EINTR: the descriptor is gone either way.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowErrno(errno);
}

// Unlike Close, this ignores the result of close(), which lets it be noexcept.
void CFile::Abort() noexcept
{
    if (m_hFile == hFileNull)
        return;
    ::close(m_hFile);
    m_hFile = hFileNull;
}

// Everything after the last '/': "/tmp/a.txt" gives "a.txt".
CString CFile::GetFileName() const
{
    int slash = m_strFileName.ReverseFind('/');
    return m_strFileName.Mid(slash + 1);
}

// The code comes from the last error that MoveFileA leaves, and the old name goes into the
// exception.
void CFile::Rename(LPCSTR oldName, LPCSTR newName)
{
    if (!MoveFileA(oldName, newName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

void CFile::Remove(LPCSTR fileName)
{
    if (!DeleteFileA(fileName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}
