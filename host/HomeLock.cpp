/*
 * Takes a non-blocking exclusive flock on HOME/lock in the constructor and gives it up by closing
 * the descriptor in the destructor. The file is created with mode 0600 when missing.
 */
#include "host/HomeLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "host/ZelpError.h"

HomeLock::HomeLock(const ZelpHome& home)
{
    const std::string path = home.Root() + "/lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw ZelpError("cannot open " + path + ": " + std::strerror(errno));
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for it.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return;
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    if (error == EWOULDBLOCK)
        throw ZelpError("another zelp (run or send) is using the plug-in with the home " + home.Root() +
                        "; wait for it to end, or type the command on the standard input of that zelp run");
    throw ZelpError("cannot lock " + path + ": " + std::strerror(error));
}

HomeLock::~HomeLock()
{
    // Closing the file releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}
