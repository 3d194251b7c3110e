#include "plugin/profile/FinalName.h"

#include <cstring>

#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/FileSystem.h"

void FinalName::Give(const CString& path, const CString& finalName)
{
    if (GetFileAttributesA(finalName) != INVALID_FILE_ATTRIBUTES && SameBytes(path, finalName)) {
        DeleteFileA(path);
        return;
    }
    CFile::Rename(path, finalName);
}

bool FinalName::SameBytes(const CString& first, const CString& second)
{
    CFile a;
    CFile b;
    if (!a.Open(first, CFile::modeRead | CFile::typeBinary) || !b.Open(second, CFile::modeRead | CFile::typeBinary))
        return false;
    try {
        if (a.GetLength() != b.GetLength())
            return false;
        char left[64 * 1024];
        char right[64 * 1024];
        for (;;) {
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
