/*
 * Keeps a RasState in one file shared between processes. Read loads and parses it without a lock.
 * Update takes an flock on a lock file beside it, reads, applies the caller's change and writes
 * the result through a temporary file renamed over the original. The path comes from the
 * constructor or the environment, and missing folders are made by Update.
 */
#include "ras/RasStateFile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Threads.h"

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/rasstate" gives "/" and a bare "rasstate" gives ".", so a relative path
    // resolves against the current folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// mkdir -p, private to the user: the phone book holds passwords.
bool MakeFolders(const std::string& folder)
{
    // Parents are created first by recursion. An existing path that is not a folder fails rather
    // than being used, and EEXIST covers another process making the same folder between the stat
    // and the mkdir.
    if (folder.empty() || folder == "/" || folder == ".")
        return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    if (!MakeFolders(FolderOf(folder)))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

long long MonotonicMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // A monotonic clock, so a change of the wall clock cannot stretch or cut short the lock wait.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(long ms)
{
    timespec pause {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep writes the time left back into pause, so an interrupted sleep resumes for only the
    // rest.
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// The lock file descriptor, released when it closes.
class FileLock {
public:
    // Closing the descriptor drops the flock, so the lock lasts as long as this object; in Update
    // that spans the read, the change and the write.
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool Take(const std::string& path, unsigned waitMs)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return false;
        // Polled rather than blocking, so a process that holds the lock for ever (or a stop of the
        // calling thread) cannot hang the caller.
        const long long deadline = MonotonicMs() + waitMs;
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            // EINTR is retried like a busy lock; any other flock error gives up at once.
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (MonotonicMs() >= deadline || IsThreadCancelRequested())
                return false;
            // With a 5 ms pause and LockWaitMs of 5000, a held lock is tried about a thousand
            // times before Take fails.
            SleepMs(5);
        }
    }

private:
    int m_fd = -1;
};

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop resumes from where it stopped.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

RasStateFile::RasStateFile(std::string path) : m_path(path.empty() ? PathFromEnvironment() : std::move(path)) {}

std::string RasStateFile::PathFromEnvironment()
{
    const char* chosen = std::getenv("POSTRIDER_RAS_STATE");
    if (chosen != nullptr && *chosen != '\0')
        return chosen;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/')
        return std::string(config) + "/postrider/rasstate";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return std::string(home) + "/.config/postrider/rasstate";
    return std::string();
}

DWORD RasStateFile::Read(RasState& state, std::string* error) const
{
    if (m_path.empty()) {
        if (error != nullptr)
            *error = "no state file: set POSTRIDER_RAS_STATE or HOME";
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    }
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is not an error: the state becomes empty and 0 is returned.
        if (errno == ENOENT) {
            state = RasState();
            return 0;
        }
        if (error != nullptr)
            *error = "cannot open " + m_path;
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    }
    std::string text;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            if (error != nullptr)
                *error = "cannot read " + m_path;
            return ERROR_CANNOT_OPEN_PHONEBOOK;
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
        // The size is checked after each chunk, so at most MaxFileBytes plus one chunk is held
        // before an oversized file is rejected.
        if (text.size() > MaxFileBytes) {
            ::close(fd);
            if (error != nullptr)
                *error = m_path + " is larger than " + std::to_string(MaxFileBytes) + " bytes";
            return ERROR_CANNOT_LOAD_PHONEBOOK;
        }
    }
    ::close(fd);
    std::string reason;
    if (!state.Parse(text, &reason)) {
        if (error != nullptr)
            *error = m_path + ": " + reason;
        return ERROR_CANNOT_LOAD_PHONEBOOK;
    }
    return 0;
}

bool RasStateFile::WriteAtomically(const std::string& text) const
{
    // The temporary sits in the same folder so that rename replaces the file within one file
    // system; mkostemp fills in the six X's and creates the file with mode 0600.
    std::string temporary = m_path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // close runs even after a failed write, and its result counts too, since a deferred write
    // error can surface at close.
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), m_path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

DWORD RasStateFile::Update(const std::function<void(RasState&)>& change, std::string* error) const
{
    if (m_path.empty()) {
        if (error != nullptr)
            *error = "no state file: set POSTRIDER_RAS_STATE or HOME";
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    }
    // The folder must exist before the lock file inside it can be created.
    if (!MakeFolders(FolderOf(m_path))) {
        if (error != nullptr)
            *error = "cannot make the folder of " + m_path;
        return ERROR_CANNOT_WRITE_PHONEBOOK;
    }
    FileLock lock;
    if (!lock.Take(m_path + ".lock", LockWaitMs)) {
        if (error != nullptr)
            *error = "cannot lock " + m_path + ".lock";
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    }
    RasState state;
    // Read itself takes no lock, but the lock is held here, so no other Update can change the file
    // between this read and the rename.
    const DWORD read = Read(state, error);
    if (read != 0)
        return read;
    // change runs only after a successful read, so a malformed file is never passed to it or
    // rewritten.
    change(state);
    if (!WriteAtomically(state.Format())) {
        if (error != nullptr)
            *error = "cannot write " + m_path;
        return ERROR_CANNOT_WRITE_PHONEBOOK;
    }
    return 0;
}
