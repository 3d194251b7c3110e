/*
 * Begin makes the folder and a hidden temporary file, Append writes each chunk straight through to
 * it, and Finish syncs, closes and links it under its final name. The destructor calls
 * Finish(false) for an upload still open.
 */
#include "server/OrderFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

OrderFile::~OrderFile()
{
    if (m_fd >= 0)
        Finish(false);
}

bool OrderFile::Begin(const std::string& dir, const std::string& race)
{
    m_dir = dir;
    m_race = race;
    m_bytes = 0;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        m_error = "cannot make " + dir + ": " + ec.message();
        return false;
    }
    std::string pattern = dir + "/." + race + ".upload-XXXXXX";
    m_fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (m_fd < 0) {
        m_error = "cannot create a file in " + dir + ": " + std::strerror(errno);
        return false;
    }
    m_temp = pattern;
    return true;
}

bool OrderFile::Append(const char* data, size_t length)
{
    while (length > 0) {
        // A short write continues with the rest and an interrupted one is retried. A write of zero
        // bytes is reported as no space.
        ssize_t n = write(m_fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = "cannot write " + m_temp + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
        m_bytes += static_cast<uint64_t>(n);
    }
    return true;
}

std::string OrderFile::Finish(bool complete)
{
    // A failed sync turns the upload into an incomplete one, since its bytes may not all be on
    // disk.
    bool synced = fsync(m_fd) == 0;
    if (!synced)
        m_error = "cannot write " + m_temp + ": " + std::strerror(errno);
    close(m_fd);
    m_fd = -1;
    if (!synced)
        complete = false;
    // link() refuses an existing name, so two uploads can never take the same one.
    std::string base = m_dir + "/" + m_race + (complete ? "" : ".incomplete");
    // With North and North.2 already present, the upload becomes North.3. Any error other than an
    // existing name stops at once and leaves the temporary file in place.
    for (int n = 1; n < 100000; ++n) {
        std::string name = n == 1 ? base : base + "." + std::to_string(n);
        if (link(m_temp.c_str(), name.c_str()) == 0) {
            unlink(m_temp.c_str());
            return name;
        }
        if (errno != EEXIST) {
            m_error = "cannot name the upload " + name + ": " + std::strerror(errno) + "; it stays as " + m_temp;
            return "";
        }
    }
    m_error = "no free name for the upload beside " + base + "; it stays as " + m_temp;
    return "";
}
