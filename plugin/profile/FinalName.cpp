/*
 * Tries the plain name first and then numbered forms of it, one after another. A free name is
 * taken by renaming the file onto it. A taken name is compared byte by byte: an identical file
 * ends the search and the new copy is deleted. Numbered builds each candidate name and SameBytes
 * does the comparison.
 */
#include "plugin/profile/FinalName.h"

#include <cstring>

#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/FileSystem.h"

CString FinalName::Give(const CString& path, const CString& finalName)
{
    for (int number = 1; number <= MaxSuffix; ++number) {
        // Number 1 is the plain name; number 2 turns "reports/X_005.rep" into
        // "reports/X_005-2.rep".
        const CString name = number == 1 ? finalName : Numbered(finalName, number);
        if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) {
            if (SameBytes(path, name)) {
                DeleteFileA(path);
                return name;
            }
            // A different file holds this name, so it is kept and the next number is tried.
            continue;
        }
        try {
            CFile::Rename(path, name);
            return name;
        } catch (const CFileException& error) {
            // Taken between the look and the rename: try the next number.
            if (error.m_lOsError != ERROR_ALREADY_EXISTS)
                throw;
        }
    }
    // Every name up to MaxSuffix is held by a different file, so this rename onto the existing
    // plain name reports that failure to the caller.
    CFile::Rename(path, finalName);
    return finalName;
}

CString FinalName::Numbered(const CString& finalName, int number)
{
    const int slash = finalName.ReverseFind('/');
    const int dot = finalName.ReverseFind('.');
    // A dot counts as the extension only when it lies after the last slash, so "a.b/name" becomes
    // "a.b/name-3".
    const int at = dot > slash ? dot : finalName.GetLength();
    CString suffix;
    suffix.Format("-%d", number);
    return finalName.Left(at) + suffix + finalName.Mid(at);
}

bool FinalName::SameBytes(const CString& first, const CString& second)
{
    CFile a;
    CFile b;
    // A file that cannot be opened counts as different, so Give keeps looking instead of deleting
    // anything.
    if (!a.Open(first, CFile::modeRead | CFile::typeBinary) || !b.Open(second, CFile::modeRead | CFile::typeBinary))
        return false;
    try {
        if (a.GetLength() != b.GetLength())
            return false;
        char left[64 * 1024];
        char right[64 * 1024];
        for (;;) {
            // The lengths are equal, so it is enough to read the first file in chunks of up to 64
            // KiB and ask the second file for the same count. A short read of the second file
            // means the files differ.
            const UINT got = a.Read(left, sizeof left);
            if (got == 0)
                return true;
            if (b.Read(right, got) != got || std::memcmp(left, right, got) != 0)
                return false;
        }
    } catch (const CFileException&) {
        return false;
    }
}
