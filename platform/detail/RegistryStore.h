// RegistryStore: one registry root kept in one text file (format: RegistryFile.h).
// Internal to the layer (not exported).
//
// The file is "<folder>/<ROOT NAME>.txt", the folder being $POSTRIDER_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/postrider/registry, else ~/.config/postrider/registry, looked up at every
// call (so a test or a user can point it elsewhere at any time).
//
// Reading: Refresh re-reads the file whenever it is not the one last read (another path, or
// replaced or changed since); a missing file is an empty root. A damaged file never fails:
// what reads cleanly is kept.
// Writing: Update takes an exclusive lock on "<ROOT NAME>.lock" beside the file (waiting at
// most 10 s for another process), reads the file afresh, applies the change, and replaces the
// file atomically (temporary file, fsync, rename, fsync of the folder), so two processes never
// lose each other's writes and a crash leaves the old or the new file, never a mix. Before the
// first write over a file that did not read cleanly, the original is kept beside it as
// "<ROOT NAME>.txt.damaged-<time>" so no data is lost, and one warning line on standard error
// (prefixed with the program's name) names the file and where its original was kept. The folder
// is created (0700, files 0600: it may hold passwords) when missing.
//
// Thread safety: none; the caller serialises all use.
#pragma once

#include "platform/detail/RegistryFile.h"

#include <functional>
#include <string>
#include <sys/types.h>

class RegistryStore {
public:
    explicit RegistryStore(std::string rootName);

    // ERROR_SUCCESS, or the Windows code of a file that exists but cannot be read.
    LONG Refresh();
    const RegistryFile& Content() const noexcept { return m_content; }

    // change gets a fresh copy of the content; when it returns ERROR_SUCCESS with changed set,
    // the copy is written. Returns change's result or the Windows code of a failed write
    // (32 when the lock is not had within 10 s); on failure the file is left as it was.
    using Change = std::function<LONG(RegistryFile& content, bool& changed)>;
    LONG Update(const Change& change);

    // The folder in use now (from the environment).
    static std::string Folder();

private:
    struct Identity {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        long long ctimeNs = 0;
        bool operator==(const Identity&) const = default;
    };

    LONG ReadFile(const std::string& path, RegistryFile& into, Identity& identity);
    LONG KeepDamagedOriginal(const std::string& path);
    LONG WriteAtomically(const std::string& folder, const std::string& path, const std::string& text);

    std::string m_rootName;
    std::string m_loadedPath;
    Identity m_identity;
    bool m_loaded = false;
    RegistryFile m_content;
};
