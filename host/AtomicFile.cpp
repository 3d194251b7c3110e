#include "host/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/ZelpError.h"

namespace {

std::string Reason(int error) { return std::strerror(error); }

ZelpError Failure(const char* what, const std::string& path, int error)
{
    return ZelpError(std::string("cannot ") + what + " " + path + ": " + Reason(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // close() reports late write errors, so a writer must see its result.
    int Close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Without this the rename itself may be lost in a crash, leaving the old file. Best effort: the
// new content is complete on disk already, and some file systems refuse to sync a folder.
void SyncFolder(const std::string& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ::fsync(fd.Get());
}

// The bytes in a new temporary file beside `path`, flushed to disk; returns its name.
std::string WriteTemporary(const std::string& path, std::string_view bytes)
{
    std::string temp = path + ".XXXXXX.tmp";
    Descriptor fd(::mkstemps(temp.data(), 4));
    if (fd.Get() < 0)
        throw Failure("write", path, errno);
    int error = 0;
    if (::fchmod(fd.Get(), 0600) != 0 || !WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0)
        error = errno;
    if (fd.Close() != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw Failure("write", path, error);
    }
    return temp;
}

} // namespace

std::optional<std::string> AtomicFile::Read(const std::string& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw Failure("read", path, errno);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        throw Failure("read", path, errno);
    if (!S_ISREG(info.st_mode))
        throw ZelpError("cannot read " + path + ": not a regular file");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Failure("read", path, errno);
        }
        if (got == 0)
            break;
        if (bytes.size() + static_cast<size_t>(got) > MaxSize)
            throw ZelpError("cannot read " + path + ": larger than " + std::to_string(MaxSize) + " bytes");
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

void AtomicFile::Write(const std::string& path, std::string_view bytes)
{
    const std::string temp = WriteTemporary(path, bytes);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw Failure("write", path, error);
    }
    SyncFolder(FolderOf(path));
}

bool AtomicFile::WriteNew(const std::string& path, std::string_view bytes)
{
    const std::string temp = WriteTemporary(path, bytes);
    // A hard link appears whole and fails instead of replacing an existing file.
    int error = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV) {
        // No hard links on this file system: a rename that refuses to replace does the same.
        error = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
    ::unlink(temp.c_str());
    if (error == EEXIST)
        return false;
    if (error != 0)
        throw Failure("write", path, error);
    SyncFolder(FolderOf(path));
    return true;
}

std::string AtomicFile::KeepBackup(const std::string& path)
{
    for (int n = 0; n < 1000; ++n) {
        const std::string backup = path + ".bak" + (n == 0 ? std::string() : "." + std::to_string(n));
        // A hard link keeps the old content as it is, and fails instead of replacing a backup.
        if (::link(path.c_str(), backup.c_str()) == 0) {
            SyncFolder(FolderOf(path));
            return backup;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK)
            throw Failure("keep a backup of", path, errno);
        // No hard links on this file system: copy, again without replacing anything.
        const std::optional<std::string> bytes = Read(path);
        if (!bytes)
            throw Failure("keep a backup of", path, ENOENT);
        Descriptor fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.Get() < 0) {
            if (errno == EEXIST)
                continue;
            throw Failure("write", backup, errno);
        }
        int copyError = 0;
        if (!WriteAll(fd.Get(), *bytes) || ::fsync(fd.Get()) != 0)
            copyError = errno;
        if (fd.Close() != 0 && copyError == 0)
            copyError = errno;
        if (copyError != 0) {
            ::unlink(backup.c_str());
            throw Failure("write", backup, copyError);
        }
        return backup;
    }
    throw ZelpError("cannot keep a backup of " + path + ": too many backups already");
}

bool AtomicFile::Remove(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw Failure("remove", path, errno);
}
