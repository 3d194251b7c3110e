/*
 * Keeps one registry root in a text file on disk. Refresh re-reads the file only when its stat
 * identity (device, inode, size, modification and change times) differs from the one last loaded.
 * Update applies a change under an exclusive flock on a lock file beside it. Update always
 * re-reads the file under the lock, so the change callback works on the latest content, and then
 * writes through a temporary file that is renamed over the original. ReadFile fills both the
 * parsed content and the identity that later Refresh calls compare against; a file that did not
 * parse cleanly is kept by KeepDamagedOriginal before it is first overwritten.
 */
#include "platform/detail/RegistryStore.h"

#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files larger than this are read only up to this size; the rest is dropped and the content is
// marked unclean, so the full original is kept before any write.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;
// How long Update keeps retrying the lock before giving up with ERROR_SHARING_VIOLATION.
constexpr auto kLockWait = std::chrono::seconds(10);

// Closes a descriptor when leaving scope, so every early return in the readers and in Update
// releases it; a negative descriptor is ignored. Copying is deleted so one descriptor is never
// closed twice.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

// Maps an errno value to a Windows error code, passing the path along to the mapping.
LONG ErrorFor(int err, const std::string& path) { return static_cast<LONG>(WindowsErrorForPath(err, path.c_str())); }

// HOME wins when set and non-empty; otherwise the password database entry for the real user id is
// used, and /tmp when neither yields a folder.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // Scratch space for the strings getpwuid_r stores for pw; if it is too small the call fails
    // and /tmp is used.
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

// Creates each prefix that ends before a '/', then the whole path, one mkdir at a time. Example:
// "/a/b" tries "/a" and then "/a/b"; at starts at 1 so a leading '/' never gives an empty prefix.
// Folders that already exist are accepted.
LONG MakeFolders(const std::string& folder)
{
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return ErrorFor(errno, part);
    }
    // EEXIST from mkdir also covers a plain file of that name, so the final stat checks that the
    // path really is a folder.
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return ErrorFor(errno, folder);
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

// Loops because write may put fewer bytes than asked and retries on EINTR; returns 0, or the errno
// of the failed write.
int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

// Copies from into a new file to with mode 0600. O_EXCL makes an existing destination fail with
// EEXIST, which KeepDamagedOriginal relies on to try the next name. On any error after creation
// the partial copy is removed.
int CopyToNewFile(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    FdCloser closeIn(in);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return errno;
    int err = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes is end of file and ends the copy without error.
        if (got <= 0) {
            err = got < 0 ? errno : 0;
            break;
        }
        if ((err = WriteAll(out, buffer, static_cast<size_t>(got))) != 0)
            break;
    }
    // The copy is flushed to disk before it counts as kept.
    if (err == 0 && ::fsync(out) != 0)
        err = errno;
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err)
        ::unlink(to.c_str());
    return err;
}

// Folds seconds and nanoseconds into one number so identities compare exactly.
long long Nanoseconds(const struct timespec& ts) { return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec; }

} // namespace

RegistryStore::RegistryStore(std::string rootName) : m_rootName(std::move(rootName)) {}

// Evaluated from the environment on every call, so the folder can change between calls.
std::string RegistryStore::Folder()
{
    const char* dir = std::getenv("POSTRIDER_REGISTRY_DIR");
    if (dir && *dir)
        return dir;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') // relative values are to be ignored
        return std::string(xdg) + "/postrider/registry";
    return HomeFolder() + "/.config/postrider/registry";
}

// A missing file parses as empty text and succeeds with identity.exists left false; any other open
// failure returns its error. The identity comes from fstat on the opened descriptor, so it
// describes the file that was actually read even if the path is replaced meanwhile.
LONG RegistryStore::ReadFile(const std::string& path, RegistryFile& into, Identity& identity)
{
    identity = Identity{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            into.Parse(std::string_view());
            return ERROR_SUCCESS;
        }
        return ErrorFor(errno, path);
    }
    FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return ErrorFor(errno, path);
    std::string text;
    // Reads at most the size fstat reported, capped at kMaxFileSize; a file that shrinks while
    // being read stops early at end of file.
    text.resize(static_cast<size_t>(std::min<off_t>(st.st_size, kMaxFileSize)));
    size_t have = 0;
    while (have < text.size()) {
        ssize_t got = ::read(fd, text.data() + have, text.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ErrorFor(errno, path);
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    text.resize(have);
    into.Parse(text);
    if (st.st_size > kMaxFileSize || have < static_cast<size_t>(st.st_size))
        into.MarkUnclean(); // only part was read: keep the whole original before writing
    identity.exists = true;
    identity.dev = st.st_dev;
    identity.ino = st.st_ino;
    identity.size = st.st_size;
    identity.mtimeNs = Nanoseconds(st.st_mtim);
    identity.ctimeNs = Nanoseconds(st.st_ctim);
    return ERROR_SUCCESS;
}

// Stats the path first; when it is the path last loaded and every identity field matches, the
// cached content stays. A missing file gives a default identity, which equals the cached one after
// a missing file was loaded, so a still-missing file is not re-read. On a read error the cache is
// emptied and marked unloaded, so Content() shows an empty root and the next call reads again.
LONG RegistryStore::Refresh()
{
    std::string path = Folder() + "/" + m_rootName + ".txt";
    Identity now;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        now.exists = true;
        now.dev = st.st_dev;
        now.ino = st.st_ino;
        now.size = st.st_size;
        now.mtimeNs = Nanoseconds(st.st_mtim);
        now.ctimeNs = Nanoseconds(st.st_ctim);
    }
    if (m_loaded && path == m_loadedPath && now == m_identity)
        return ERROR_SUCCESS;
    RegistryFile fresh;
    Identity identity;
    LONG rc = ReadFile(path, fresh, identity);
    if (rc != ERROR_SUCCESS) {
        m_loaded = false;
        m_content = RegistryFile();
        return rc;
    }
    m_content = std::move(fresh);
    m_identity = identity;
    m_loadedPath = path;
    m_loaded = true;
    return ERROR_SUCCESS;
}

// Tries path.damaged-STAMP (local time), then the same name with -1 up to -999 appended, moving on
// only when the name already exists; any other error is returned. Once all 1000 names are taken it
// fails with ERROR_FILE_EXISTS.
LONG RegistryStore::KeepDamagedOriginal(const std::string& path)
{
    char stamp[32];
    std::time_t t = std::time(nullptr);
    struct tm tmv;
    ::localtime_r(&t, &tmv);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
    for (int n = 0; n < 1000; ++n) {
        std::string name = path + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : std::string());
        // A hard link keeps the very bytes at no cost; where links are refused, copy.
        int err = ::link(path.c_str(), name.c_str()) == 0 ? 0 : errno;
        // These errors mean the file system refuses the hard link, so a copy is made instead.
        if (err == EPERM || err == EXDEV || err == ENOTSUP || err == EMLINK || err == ENOSYS)
            err = CopyToNewFile(path, name);
        if (err == 0) {
            // The user may want back what could not be read: say where it went. The file is
            // rewritten clean right after, so the same damage is not reported again.
            std::fprintf(stderr,
                         "%s: warning: the registry file %s did not read cleanly; its damaged original is kept as %s\n",
                         program_invocation_short_name, path.c_str(), name.c_str());
            std::fflush(stderr);
            return ERROR_SUCCESS;
        }
        if (err != EEXIST)
            return ErrorFor(err, name);
    }
    return ERROR_FILE_EXISTS;
}

// The temporary name carries the process id and a per-process counter, so concurrent writers never
// share one, and O_EXCL refuses a leftover of the same name. It is renamed over path only after
// all bytes are written and flushed; on any failure it is removed and path is untouched.
LONG RegistryStore::WriteAtomically(const std::string& folder, const std::string& path, const std::string& text)
{
    static std::atomic<unsigned> counter{0};
    std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return ErrorFor(errno, temp);
    int err = WriteAll(fd, text.data(), text.size());
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return ErrorFor(err, path);
    }
    // The rename itself must reach the disk too, or a crash could bring the old file back.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is not reported: the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ERROR_SUCCESS;
}

// Order: create the folder, take the lock, re-read, call change, keep a damaged original, write,
// then restat. The cache is set to what was read before change runs, so a change that fails or
// changes nothing still leaves the cache current. The lock is held until the function returns,
// covering both the read and the write.
LONG RegistryStore::Update(const Change& change)
{
    std::string folder = Folder();
    LONG rc = MakeFolders(folder);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string path = folder + "/" + m_rootName + ".txt";
    std::string lockPath = folder + "/" + m_rootName + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return ErrorFor(errno, lockPath);
    FdCloser unlock(lockFd); // closing the descriptor releases the lock

    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    // Polls with a non-blocking flock every 5 ms until the deadline, so the wait is bounded; EINTR
    // retries at once and other errors are returned.
    while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return ErrorFor(errno, lockPath);
        if (std::chrono::steady_clock::now() >= deadline)
            return ERROR_SHARING_VIOLATION;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Under the lock the file is read again whatever the cache says: another process may have
    // written it in the same clock tick, which no time stamp would show.
    RegistryFile fresh;
    Identity identity;
    rc = ReadFile(path, fresh, identity);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Only an existing file can be damaged; an absent file reads as empty and clean.
    bool damaged = identity.exists && !fresh.Clean();
    // Copied, not moved: fresh goes to change, while m_content keeps the content as read until the
    // write succeeds.
    m_content = fresh;
    m_identity = identity;
    m_loadedPath = path;
    m_loaded = true;

    bool changed = false;
    rc = change(fresh, changed);
    if (rc != ERROR_SUCCESS || !changed)
        return rc;
    // The original is kept before it is overwritten; if keeping it fails, nothing is written.
    if (damaged && (rc = KeepDamagedOriginal(path)) != ERROR_SUCCESS)
        return rc;
    if ((rc = WriteAtomically(folder, path, fresh.Format(m_rootName + " registry"))) != ERROR_SUCCESS)
        return rc;

    struct stat st;
    // Records the identity of the written file so the next Refresh does not re-read what this
    // process just wrote; if the stat fails, the cache is dropped instead.
    if (::stat(path.c_str(), &st) == 0) {
        m_identity.exists = true;
        m_identity.dev = st.st_dev;
        m_identity.ino = st.st_ino;
        m_identity.size = st.st_size;
        m_identity.mtimeNs = Nanoseconds(st.st_mtim);
        m_identity.ctimeNs = Nanoseconds(st.st_ctim);
        m_content = std::move(fresh);
    } else {
        m_loaded = false; // re-read at the next call
    }
    return ERROR_SUCCESS;
}
