/*
 * Finds the transport plug-in and loads it. Choose picks a path from the option, then the
 * environment, then the executable's folder. The constructor checks that the path is a regular
 * file, opens it with dlopen and resolves the function pointers of its purpose through Find. If
 * any export is missing it closes the library again before throwing. The destructor unloads the
 * library only after RunningThreadCount drops to zero.
 */
#include "host/PluginLoader.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/ZelpError.h"
#include "platform/Threads.h"

namespace {

const char LibraryName[] = "libPostrider.so";

// The conversion exports have no plain alias, so they are found by their g++ (Itanium ABI)
// decorated names, as `nm -D libPostrider.so` lists them.
const char OnMakeConvertMenuName[] = "_Z17OnMakeConvertMenuR11CStringList";
const char ConvertMessageName[] = "_Z14ConvertMessageR7CStringS0_";
const char BeginAccessNGLName[] = "_Z14BeginAccessNGLP6HWND__";
const char EndAccessNGLName[] = "_Z12EndAccessNGLv";
const char LoginToSuspendedGameName[] = "_Z20LoginToSuspendedGameiR7CStringS0_S0_S0_Rj";

std::string ExecutableFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        throw ZelpError(std::string("cannot find the zelp executable to look for the plug-in beside it: ") +
                        std::strerror(errno) + "; give --plugin PATH");
    const std::string self(path, static_cast<size_t>(length));
    // The path of /proc/self/exe is absolute, so a slash is always found: "/usr/bin/zelp" gives
    // "/usr/bin".
    return self.substr(0, self.rfind('/'));
}

template <typename Function>
void Find(void* library, const std::string& path, const char* name, Function& function,
          const char* shown = nullptr)
{
    void* address = ::dlsym(library, name);
    // With `shown`, the message names the readable name and adds the decorated one in parentheses.
    if (address == nullptr)
        throw ZelpError(path + " is not a transport plug-in: it has no export \"" + (shown ? shown : name) + "\"" +
                        (shown ? std::string(" (") + name + ")" : std::string()));
    function = reinterpret_cast<Function>(address);
}

} // namespace

std::string PluginLoader::Choose(const std::optional<std::string>& option)
{
    if (option)
        return *option;
    if (const char* chosen = std::getenv("ZELP_PLUGIN"); chosen != nullptr && *chosen != '\0')
        return chosen;
    // In the build folder the plug-in lies beside zelp; installed, zelp is in bin and the
    // plug-in in the private library folder, the same relative path away as the RPATH says.
    const std::string folder = ExecutableFolder();
    const std::string beside = folder + "/" + LibraryName;
    const std::string installed = folder + "/" ZELP_INSTALLED_PLUGIN_FOLDER "/" + LibraryName;
    // The installed path wins only when nothing lies beside zelp and the installed file exists;
    // otherwise a missing plug-in is reported by the constructor under the beside path.
    return ::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

PluginLoader::PluginLoader(const std::string& path, Purpose purpose)
    // Without a slash dlopen would search the library path instead of this file.
    : m_path(path.find('/') == std::string::npos ? "./" + path : path)
{
    // Tested on `path`, because an empty `path` has already become "./" in m_path.
    if (path.empty())
        throw ZelpError::Usage("the plug-in path must not be empty");
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0)
        throw ZelpError("plug-in not found: " + m_path + " (" + std::strerror(errno) + ")");
    // A directory passes stat, so it is rejected here rather than by dlopen.
    if (!S_ISREG(info.st_mode))
        throw ZelpError("plug-in not found: " + m_path + " is not a file");

    m_library = ::dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        // dlerror can return null, which must not reach the string concatenation.
        const char* reason = ::dlerror();
        throw ZelpError("cannot load the plug-in " + m_path + ": " + (reason != nullptr ? reason : "unknown reason"));
    }
    // A throwing constructor never runs the destructor, so the catch below must close the library
    // itself.
    try {
        if (purpose == Purpose::Conversion) {
            Find(m_library, m_path, OnMakeConvertMenuName, m_conversion.OnMakeConvertMenu,
                 "OnMakeConvertMenu");
            Find(m_library, m_path, ConvertMessageName, m_conversion.ConvertMessage, "ConvertMessage");
            // A conversion loader resolves only these two exports, so the session and directory
            // pointers stay null.
            return;
        }
        Find(m_library, m_path, "OnLoadEx", m_exports.OnLoadEx);
        Find(m_library, m_path, "Init", m_exports.Init);
        Find(m_library, m_path, "Close", m_exports.Close);
        Find(m_library, m_path, "Check", m_exports.Check);
        Find(m_library, m_path, "Cancel", m_exports.Cancel);
        Find(m_library, m_path, "Send", m_exports.Send);
        Find(m_library, m_path, "PrepareConfig", m_exports.PrepareConfig);
        Find(m_library, m_path, "CreateConfigDialog", m_exports.CreateConfigDialog);
        Find(m_library, m_path, "OnOk", m_exports.OnOk);
        Find(m_library, m_path, "OnSave", m_exports.OnSave);
        Find(m_library, m_path, "OnRestore", m_exports.OnRestore);
        Find(m_library, m_path, "PrepareExit", m_exports.PrepareExit);
        Find(m_library, m_path, "OnClose", m_exports.OnClose);
        // Games needs every session export as well, so these three are resolved in addition to
        // them.
        if (purpose == Purpose::Games) {
            Find(m_library, m_path, BeginAccessNGLName, m_directory.BeginAccessNGL, "BeginAccessNGL");
            Find(m_library, m_path, EndAccessNGLName, m_directory.EndAccessNGL, "EndAccessNGL");
            Find(m_library, m_path, LoginToSuspendedGameName, m_directory.LoginToSuspendedGame,
                 "LoginToSuspendedGame");
        }
    } catch (...) {
        ::dlclose(m_library);
        throw;
    }
}

std::string PluginLoader::Folder() const
{
    const size_t slash = m_path.rfind('/');
    // m_path always contains a slash, so slash is never npos; "./libPostrider.so" gives "." and
    // "/x.so" gives "/".
    return slash == 0 ? "/" : m_path.substr(0, slash);
}

PluginLoader::~PluginLoader()
{
    // A thread of the plug-in (or of the device library it loaded) that did not end must not
    // find its code unmapped: such a plug-in stays loaded until the process ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(UnloadWaitMs);
    // This polls every 10 ms until no thread runs or UnloadWaitMs passes (2000 ms, about 200
    // polls).
    while (RunningThreadCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (const DWORD running = RunningThreadCount(); running != 0) {
        std::fprintf(stderr, "zelp: warning: %lu thread(s) of the plug-in did not end; it stays loaded until zelp exits\n",
                     static_cast<unsigned long>(running));
        // The handle is deliberately left open, so the library stays mapped for the rest of the
        // process.
        return;
    }
    ::dlclose(m_library);
}
