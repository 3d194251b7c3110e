// A fresh folder below the system's temporary folder, removed with everything in it when the
// object goes; and the whole bytes of a file, read or written in one call. For tests only.
// Creating the folder throws std::runtime_error when the system refuses it, and so does reading a
// file that cannot be opened.
#pragma once

#include <filesystem> // callers go on with Path() through std::filesystem
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // The file `name` inside the folder: written (replacing it), returning its path; read whole.
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};

// The bytes of the file at `path`; throws std::runtime_error when it cannot be opened.
std::string ReadWhole(const std::string& path);
// Replaces the file at `path` with `bytes`.
void WriteWhole(const std::string& path, const std::string& bytes);
