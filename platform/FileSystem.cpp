/*
 * Implements Windows-named file calls with POSIX calls and reports each failure through
 * SetLastError with a Windows code. Public calls reject null arguments, make one system call or
 * helper call, and pass any errno through WindowsErrorForPath, which looks at the path's parent to
 * tell a missing folder from a missing file. MoveFileA uses RenameNoReplace and, across file
 * systems, CopyFileExclusive, so no step replaces an existing target.
 */
#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif

namespace {

// Trailing slashes are dropped before the last slash is found: "a/b/" gives "a", "file" gives ".",
// and "/x" or "/" gives "/".
std::string ParentOf(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

BOOL FailForPath(int err, const char* path) { return Fail(WindowsErrorForPath(err, path)); }

// Copies a regular file to a new target (never replacing one) and flushes it to disk.
int CopyFileExclusive(const char* from, const char* to)
{
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        return err;
    }
    // O_EXCL makes the open fail with EEXIST when the target exists, and the new file keeps the
    // source's permission bits.
    int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (got == 0)
            break;
        // A write may be partial or cut short by a signal, so the inner loop resumes at the first
        // unwritten byte until done equals got.
        for (ssize_t done = 0; done < got && err == 0;) {
            ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR)
                err = errno;
            else if (put > 0)
                done += put;
        }
        if (err)
            break;
    }
    // The data reach the disk before success is reported, so MoveFileA can remove the source
    // afterwards without losing them.
    if (err == 0 && ::fsync(out) != 0)
        err = errno;
    // A failing close can reveal a write error, but only the first error found is kept.
    if (::close(out) != 0 && err == 0)
        err = errno;
    ::close(in);
    if (err)
        ::unlink(to); // a partial copy must not stay behind under the target's name
    return err;
}

// Renames without ever replacing the target; 0 or an errno value.
int RenameNoReplace(const char* from, const char* to)
{
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of replacing the target, in one
    // atomic step.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    // These three codes mean the kernel or file system does not offer the flag; any other error is
    // final.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    // The file system cannot rename exclusively. A hard link can (it fails on an existing
    // target) for files; folders fall back to a check followed by the rename.
    struct stat st;
    if (::lstat(from, &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from, to) != 0)
            return errno;
        // Removes the new link when the source cannot be removed, so the file is not left under
        // both names.
        if (::unlink(from) != 0) {
            err = errno;
            ::unlink(to);
            return err;
        }
        return 0;
    }
    if (::lstat(to, &st) == 0)
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

unsigned NextTempNumber()
{
    // The seed mixes the clock with the process id, so processes sharing a folder are unlikely to
    // start at the same number. Relaxed ordering is enough because only the distinct results of
    // fetch_add matter.
    static std::atomic<unsigned> counter{static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (static_cast<unsigned>(::getpid()) << 7))};
    return counter.fetch_add(1, std::memory_order_relaxed) & 0xFFFFu;
}

} // namespace

DWORD WindowsErrorForPath(int err, LPCSTR path)
{
    // Example: ENOENT for "/a/b/c" gives ERROR_PATH_NOT_FOUND when "/a/b" is not a folder, and
    // otherwise the plain WindowsErrorFromErrno code.
    if (err == ENOENT && path && *path && !IsFolder(ParentOf(path)))
        return ERROR_PATH_NOT_FOUND;
    return WindowsErrorFromErrno(err);
}

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR out)
{
    if (!folder || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string base(folder);
    if (!base.empty() && base.back() != '/')
        base += '/';
    if (prefix)
        base.append(prefix, ::strnlen(prefix, 3));

    // Example: folder "tmp", prefix "ab" and number 0x1F give "tmp/ab001F.tmp". It returns false
    // when the path and its terminating zero would not fit in MAX_PATH.
    auto compose = [&](unsigned number, std::string& path) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFFu);
        path = base + digits + ".tmp";
        return path.size() < MAX_PATH;
    };

    std::string path;
    if (unique != 0) {
        if (!compose(unique, path)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::memcpy(out, path.c_str(), path.size() + 1);
        return unique & 0xFFFFu;
    }

    for (unsigned attempt = 0; attempt < 0x10000u; ++attempt) {
        unsigned number = NextTempNumber();
        if (number == 0)
            continue; // 0 means "make one up" to callers, so it is never a result
        if (!compose(number, path)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        // The exclusive create both tests the name and claims it, so two callers never receive the
        // same file.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (::close(fd) != 0) {
                int err = errno;
                ::unlink(path.c_str());
                SetLastError(WindowsErrorFromErrno(err));
                return 0;
            }
            std::memcpy(out, path.c_str(), path.size() + 1);
            return number;
        }
        // EEXIST means the name is taken and the next number is tried; any other error, such as a
        // missing folder, ends the search.
        if (errno != EEXIST) {
            SetLastError(WindowsErrorForPath(errno, path.c_str()));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL DeleteFileA(LPCSTR path)
{
    if (!path)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::unlink(path) != 0)
        return FailForPath(errno, path);
    return TRUE;
}

BOOL MoveFileA(LPCSTR from, LPCSTR to)
{
    if (!from || !to)
        return Fail(ERROR_INVALID_PARAMETER);
    int err = RenameNoReplace(from, to);
    if (err == 0)
        return TRUE;
    // Only EXDEV, the error for a rename across file systems, falls back to copying.
    if (err == EXDEV) {
        struct stat st;
        // lstat does not follow a symbolic link, so a link, like a folder, is not copied and fails
        // with ERROR_NOT_SAME_DEVICE.
        if (::lstat(from, &st) != 0)
            return FailForPath(errno, from);
        if (!S_ISREG(st.st_mode))
            return Fail(ERROR_NOT_SAME_DEVICE);
        err = CopyFileExclusive(from, to);
        if (err != 0)
            return FailForPath(err, to);
        if (::unlink(from) != 0)
            return FailForPath(errno, from); // the copy stays: nothing is lost
        return TRUE;
    }
    // A missing source is reported for the source, anything else for the target.
    struct stat st;
    if (::lstat(from, &st) != 0)
        return FailForPath(errno, from);
    return FailForPath(err, to);
}

BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes)
{
    (void)securityAttributes;
    if (!path)
        return Fail(ERROR_INVALID_PARAMETER);
    // The process umask reduces the mode. A missing parent arrives as ENOENT and is reported as
    // ERROR_PATH_NOT_FOUND.
    if (::mkdir(path, 0777) != 0)
        return FailForPath(errno, path);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    if (!path)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::rmdir(path) != 0)
        return FailForPath(errno == EEXIST ? ENOTEMPTY : errno, path);
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (::stat(path, &st) != 0) {
        SetLastError(WindowsErrorForPath(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Example: a folder the owner may not write gives DIRECTORY | READONLY, 0x11; a writable
    // regular file gives 0 and so FILE_ATTRIBUTE_NORMAL.
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL; // NORMAL only ever stands alone
}
