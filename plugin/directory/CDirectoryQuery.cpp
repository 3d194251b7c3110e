/*
 * Splits a directory connection's byte stream into lines. DataDone appends each chunk to m_text
 * and hands every complete line to ProcessLine. ProcessLine passes the text of each announcement
 * to GameDirectory::AddEntry together with the name GetName gives.
 */
#include "plugin/directory/CDirectoryQuery.h"

#include <cstring>

#include "plugin/directory/GameDirectory.h"

CDirectoryQuery::CDirectoryQuery(GameDirectory& directory) : m_directory(directory) {}

CDirectoryQuery::~CDirectoryQuery()
{
    // The watch thread calls DataDone of this object: it must end before the members go.
    Disconnect();
}

void CDirectoryQuery::DataDone(BYTE* data, DWORD length)
{
    if (length == 0)
        return;
    const char* bytes = reinterpret_cast<const char*>(data);
    // Bytes after a zero byte in a chunk are dropped.
    const size_t used = strnlen(bytes, length);
    m_text += std::string_view(bytes, used);
    // Every CR is removed, not only those before an LF.
    m_text.Remove('\r');
    for (int end; (end = m_text.Find('\n')) >= 0;) {
        const CString line = m_text.Left(end);
        m_text = m_text.Mid(end + 1);
        // The first line end after an overflow closes the dropped line, and that remainder is not
        // processed.
        if (m_skipping)
            m_skipping = false;
        else
            ProcessLine(line);
    }
    // Checked after splitting, so only the unfinished tail counts. For example, 70000 bytes
    // without an LF are emptied, and the text up to the next LF is skipped.
    if (m_text.GetLength() > LineLimit) {
        m_text.Empty();
        m_skipping = true;
    }
}

void CDirectoryQuery::ProcessLine(const CString& line)
{
    // The prefix must include the space. The rest of the line, even if empty, is the entry.
    if (line.GetLength() < 3 || line.Left(3) != ">> ")
        return;
    CString name;
    GetName(name);
    m_directory.AddEntry(line.Mid(3), name);
}
