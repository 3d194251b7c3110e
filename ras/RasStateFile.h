// The file that holds a RasState, shared by every process that uses the remote-access library
// (the plug-in, tests, a host command that sets up lines): ras/README.md gives its format.
//
// Where: the environment variable POSTRIDER_RAS_STATE when set and not empty; otherwise
// $XDG_CONFIG_HOME/postrider/rasstate, or $HOME/.config/postrider/rasstate. A missing file is an
// empty phone book with no line up; the first Update creates it (and its folder).
//
// Safety: Update holds an exclusive lock (flock on PATH.lock, which stays beside the file) while
// it reads, changes and rewrites the file, and it rewrites by writing a temporary file in the same
// folder, flushing it to disk and renaming it over the old one. So two processes, or two threads,
// never lose each other's changes, and a reader (locked or not) sees a whole old or a whole new
// file, never a mix; a crash leaves the old file. A malformed file is never rewritten.
//
// Thread safety: any number of objects on any threads, in any number of processes.
#pragma once

#include <functional>
#include <string>

#include "ras/RasApi.h"
#include "ras/RasState.h"

class RAS_API RasStateFile {
public:
    // `path` empty: PathFromEnvironment().
    explicit RasStateFile(std::string path = std::string());

    const std::string& Path() const { return m_path; }
    // The path chosen as described above; empty when neither variable gives one.
    static std::string PathFromEnvironment();

    // Reads the file without locking (rewrites are atomic). Returns 0;
    // ERROR_CANNOT_OPEN_PHONEBOOK when it exists but cannot be read (or no path is known);
    // ERROR_CANNOT_LOAD_PHONEBOOK when it is malformed or above MaxFileBytes, with the reason in *error.
    DWORD Read(RasState& state, std::string* error = nullptr) const;

    // Locks, reads, calls `change` once with the lock held, then writes the result back. Returns 0;
    // ERROR_CANNOT_OPEN_PHONEBOOK when the lock is not had within LockWaitMs (or the calling
    // layer thread is being stopped) or the file cannot be read; ERROR_CANNOT_LOAD_PHONEBOOK when
    // it is malformed (then `change` is not called); ERROR_CANNOT_WRITE_PHONEBOOK when it cannot
    // be written (the old file stays). In every failure the file is left as it was.
    DWORD Update(const std::function<void(RasState&)>& change, std::string* error = nullptr) const;

    static constexpr unsigned LockWaitMs = 5000;
    static constexpr size_t MaxFileBytes = 16u << 20;

private:
    bool WriteAtomically(const std::string& text) const;

    std::string m_path;
};
