/*
 * Maps Windows module calls onto the dynamic loader and uses a module's mapped base address as its
 * handle. Describe turns any address into that base and the module's path. GetProcAddress and
 * GetModuleFileNameA accept a handle only when it is exactly such a base. LoadLibraryA tries
 * candidate file names in turn and records the dlopen handle and a count in a process-wide table
 * that only FreeLibrary draws from.
 */
#include "platform/Modules.h"

#include "platform/Ascii.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

struct Module {
    void* base = nullptr;
    std::string path; // empty for the program itself
};

// References that LoadLibraryA took, by module base; FreeLibrary gives back only these.
struct LoadedTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::pair<void*, int>> entries; // dlopen handle, count
};

LoadedTable& Loaded()
{
    static LoadedTable* table = new LoadedTable; // outlives static destructors that free libraries
    return *table;
}

// readlink writes no terminating zero, so the length it returns bounds the string; a failure gives
// an empty path.
std::string ProgramPath()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// dladdr1 with RTLD_DL_LINKMAP also yields the loader's entry for the module, whose name is the
// path the module was opened with. It returns false for a null address or one outside every
// module.
bool Describe(const void* address, Module& out)
{
    Dl_info info;
    struct link_map* map = nullptr;
    if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fbase)
        return false;
    out.base = info.dli_fbase;
    // The program's own entry in the loader's list has an empty name.
    const char* name = map ? map->l_name : info.dli_fname;
    out.path = name ? name : "";
    return true;
}

std::string FileNameOf(const Module& m) { return m.path.empty() ? ProgramPath() : m.path; }

// Example: "/opt/x/libx.so" gives "/opt/x", while "libx.so" and "/libx.so" both give an empty
// folder.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

bool EndsWithDll(const std::string& name)
{
    if (name.size() < 4)
        return false;
    return Ascii::Lower(std::string_view(name).substr(name.size() - 4)) == ".dll";
}

// Opens a handle on a module that is loaded already, without loading anything.
void* ReopenLoaded(const Module& m)
{
    // RTLD_NOLOAD returns a handle only for a library already in memory; that handle still counts
    // as a reference, which the caller gives back with dlclose.
    return m.path.empty() ? ::dlopen(nullptr, RTLD_NOW) : ::dlopen(m.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

} // namespace

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string given(name);
    bool hasFolder = given.find('/') != std::string::npos;
    // Examples: "plug/Foo.DLL" tries "<cwd>/plug/Foo.DLL" then "<cwd>/plug/libfoo.so". "Foo.dll"
    // tries "Foo.dll", then "libfoo.so" in the calling module's folder, then "libfoo.so".
    std::vector<std::string> candidates{hasFolder ? Absolute(given) : given};
    if (EndsWithDll(given)) {
        std::string stem = given.substr(hasFolder ? given.rfind('/') + 1 : 0);
        stem.resize(stem.size() - 4);
        std::string mapped = "lib" + Ascii::Lower(stem) + ".so";
        if (hasFolder) {
            candidates.push_back(FolderOf(Absolute(given)) + "/" + mapped);
        } else {
            Module caller;
            // The return address lies in the code that called LoadLibraryA, so Describe finds the
            // calling module.
            if (Describe(__builtin_return_address(0), caller)) {
                std::string folder = FolderOf(FileNameOf(caller));
                if (!folder.empty())
                    candidates.push_back(folder + "/" + mapped);
            }
            candidates.push_back(mapped);
        }
    }

    void* handle = nullptr;
    for (const std::string& candidate : candidates)
        if ((handle = ::dlopen(candidate.c_str(), RTLD_NOW)) != nullptr)
            break;
    struct link_map* map = nullptr;
    Module module;
    // l_ld, the module's dynamic section, is an address inside the library just opened, so
    // Describe turns it into that library's base.
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !Describe(map->l_ld, module)) {
        if (handle)
            ::dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    LoadedTable& table = Loaded();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Loading one library twice finds the same entry and raises its count. Each load also took one
    // dlopen reference, which each FreeLibrary gives back.
    auto& entry = table.entries[reinterpret_cast<uintptr_t>(module.base)];
    entry.first = handle; // dlopen hands out one handle per library
    ++entry.second;
    return reinterpret_cast<HMODULE>(module.base);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR name)
{
    Module module;
    // Only the exact base is accepted; an address inside a module but not at its start fails with
    // ERROR_INVALID_HANDLE.
    if (!hModule || !Describe(hModule, module) || module.base != static_cast<void*>(hModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // A fresh handle is opened because the table holds handles only for libraries this layer
    // loaded. It is closed again once dlsym is done.
    void* handle = ReopenLoaded(module);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = ::dlsym(handle, name);
    // dlsym also searches the module's dependencies; only the module's own exports count.
    Module owner;
    if (symbol && (!Describe(symbol, owner) || owner.base != module.base))
        symbol = nullptr;
    ::dlclose(handle);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hModule)
{
    void* handle = nullptr;
    {
        LoadedTable& table = Loaded();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.entries.find(reinterpret_cast<uintptr_t>(hModule));
        if (it == table.entries.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        handle = it->second.first;
        // The entry is erased with the last reference, so later calls with this handle fail
        // without touching the library.
        if (--it->second.second == 0)
            table.entries.erase(it);
    }
    // Outside the lock: the library's destructors may load or free libraries themselves.
    if (::dlclose(handle) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR fileName, DWORD size)
{
    std::string path;
    if (!hModule) {
        path = ProgramPath();
    } else {
        Module module;
        if (!Describe(hModule, module) || module.base != static_cast<void*>(hModule)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = FileNameOf(module);
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Example: "/usr/lib" with size 5 copies "/usr" and a zero and returns 5.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

// No reference is taken, so whoever loaded the library may still unload it.
HMODULE GetModuleHandleFromAddress(const void* address)
{
    Module module;
    if (!Describe(address, module)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(module.base);
}
