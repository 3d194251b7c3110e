// A file made under a temporary name for one filing: removed when the scope ends, also when an
// exception or a cancellation unwinds it, unless Keep() was called. So a failed fetch or decode
// leaves nothing behind that a retry would pile up (a full disk stays full otherwise).
//
// Belongs to the thread that made it.
#pragma once

#include "platform/CString.h"

class TemporaryFile {
public:
    TemporaryFile() = default;
    explicit TemporaryFile(const CString& path) : m_path(path) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    void Reset(const CString& path) { m_path = path; m_kept = false; }
    const CString& Path() const { return m_path; }
    void Keep() { m_kept = true; }

private:
    CString m_path;
    bool m_kept = false;
};
