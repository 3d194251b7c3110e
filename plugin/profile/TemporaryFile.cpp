/*
 * Deletes the file it names when it goes, unless the path is empty or Keep() was called.
 */
#include "plugin/profile/TemporaryFile.h"

#include "platform/FileSystem.h"

TemporaryFile::~TemporaryFile()
{
    if (!m_kept && !m_path.IsEmpty())
        DeleteFileA(m_path);
}
