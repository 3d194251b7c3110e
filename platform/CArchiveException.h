// CArchiveException: what CArchive throws, by value, when an archive cannot be read or written
// as asked: its data end early, a stored length is malformed, or the archive is used the wrong way
// round (loading from a storing archive or the reverse). File errors of the underlying CFile
// arrive as CFileException instead.
#pragma once

#include "platform/WinTypes.h"

#include <exception>

class PLATFORM_API CArchiveException : public std::exception {
public:
    enum Cause {
        none = 0,
        generic = 1,      // malformed data
        readOnly = 2,     // storing into a loading archive
        endOfFile = 3,    // the data ended before what was asked
        writeOnly = 4,    // loading from a storing archive
    };

    explicit CArchiveException(int cause = none) noexcept;

    const char* what() const noexcept override;

    int m_cause;
};
