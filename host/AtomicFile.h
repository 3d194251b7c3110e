// Whole-file reads and crash-safe whole-file writes.
//
// Write puts the bytes into a new temporary file in the target's folder, flushes it to disk and
// renames it over the target, so a reader (or a crash) sees either the old or the new content,
// never a mix. WriteNew does the same for a file that must not exist yet, so a reader never sees
// it half-written and two writers never replace each other's file. KeepBackup keeps the current content of a file under a name of its own before it
// is replaced, never replacing an earlier backup.
//
// Every failure throws ZelpError with a message naming the file and the system's reason.
// Stateless; safe from any thread (two writers of one file: the last rename wins).
#pragma once

#include <optional>
#include <string>
#include <string_view>

class AtomicFile {
public:
    // Files larger than this are refused rather than read into memory.
    static constexpr size_t MaxSize = 64u << 20;

    // The file's bytes, or nothing when it does not exist.
    static std::optional<std::string> Read(const std::string& path);
    static void Write(const std::string& path, std::string_view bytes);
    // As Write, but never replaces a file: false (and nothing written) when `path` exists.
    static bool WriteNew(const std::string& path, std::string_view bytes);
    // Returns the backup's path: PATH.bak, or PATH.bak.N with the first free N.
    static std::string KeepBackup(const std::string& path);
    // False when there was nothing to remove.
    static bool Remove(const std::string& path);
};
