/*
 * Picks the home folder path and checks it, or with `create` makes it together with its games and
 * turns folders. Choose prefers an explicit option, then ZELP_HOME, then .zelp in the user's home.
 * The constructor makes the path absolute, checks it with stat and access, then resolves it with
 * realpath, so every path getter builds on that root. A missing home without `create` only leaves
 * Exists() false; other problems throw ZelpError.
 */
#include "host/ZelpHome.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/GameFileName.h"
#include "host/ZelpError.h"

namespace {

std::string UserHome()
{
    // An empty HOME counts as unset and falls through to the password entry of the real user id.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    throw ZelpError("cannot find the home folder: HOME is not set; give --home DIR");
}

std::string Absolute(const std::string& path)
{
    // A relative path is joined to the current folder: "./h" becomes "CWD/./h", which realpath
    // tidies once the folder exists.
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        throw ZelpError(std::string("cannot find the current folder: ") + std::strerror(errno));
    return std::string(cwd) + "/" + path;
}

std::string WithoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string ZelpHome::Choose(const std::optional<std::string>& option)
{
    // An empty option is returned as given, and the constructor then rejects it as a usage error.
    if (option)
        return *option;
    if (const char* chosen = std::getenv("ZELP_HOME"); chosen != nullptr && *chosen != '\0')
        return chosen;
    return UserHome() + "/.zelp";
}

std::string ZelpHome::ReportsOf(const std::string& game) const
{
    return Reports() + "/" + GameFileName::Encode(game);
}

std::string ZelpHome::LettersOf(const std::string& game) const
{
    return Letters() + "/" + GameFileName::Encode(game);
}

void ZelpHome::EnsureFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0)
        return;
    const int error = errno;
    struct stat info {};
    // EEXIST is acceptable only when the existing entry is a directory; a file of that name is
    // reported as such.
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    if (error == EEXIST)
        throw ZelpError("cannot use " + folder + ": it exists and is not a folder");
    throw ZelpError("cannot create " + folder + ": " + std::strerror(error));
}

ZelpHome::ZelpHome(const std::string& path, bool create)
{
    if (path.empty())
        throw ZelpError::Usage("the home folder must not be empty");
    m_root = WithoutTrailingSlashes(Absolute(path));
    const std::string problem = "cannot use home " + m_root + ": ";

    struct stat info {};
    if (::stat(m_root.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw ZelpError(problem + std::strerror(errno));
        // m_root stays set and m_exists false, so callers can still print the path.
        if (!create)
            return;
        // EEXIST is tolerated in case the folder appeared between stat and mkdir; the second stat
        // checks what is there.
        if (::mkdir(m_root.c_str(), 0700) != 0 && errno != EEXIST)
            throw ZelpError(problem + std::strerror(errno));
        if (::stat(m_root.c_str(), &info) != 0)
            throw ZelpError(problem + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode))
        throw ZelpError(problem + "not a folder");
    // Reading commands need only read and search permission; `create` also needs write permission
    // to make the subfolders.
    if (::access(m_root.c_str(), create ? (R_OK | W_OK | X_OK) : (R_OK | X_OK)) != 0)
        throw ZelpError(problem + std::strerror(errno));
    m_exists = true;

    // Printed paths and the folders handed to the plug-in read better without "./" or "..".
    if (char* real = ::realpath(m_root.c_str(), nullptr); real != nullptr) {
        m_root = real;
        std::free(real);
    }
    if (create) {
        EnsureFolder(Games());
        EnsureFolder(Turns());
    }
}
