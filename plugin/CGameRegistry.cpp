/*
 * Builds a catalogue from an ini file: section names map to heap-allocated maps of lower-cased key
 * to value. Read walks the file line by line; a header line picks the current section through
 * SectionFor, which creates the section on first use, and each key line is stored into that
 * section. m_sections holds the sections as void pointers, so RemoveAll must delete each map
 * before clearing, and the destructor relies on it. Lookup and SectionNames only read what Read
 * built.
 */
#include "plugin/CGameRegistry.h"

#include "platform/CFileException.h"
#include "platform/CStdioFile.h"

CGameRegistry::CGameRegistry() : m_sections(10) {}

CGameRegistry::~CGameRegistry() { RemoveAll(); }

void CGameRegistry::RemoveAll()
{
    CString name;
    void* section = nullptr;
    for (POSITION pos = m_sections.GetStartPosition(); pos != nullptr;) {
        m_sections.GetNextAssoc(pos, name, section);
        // CMapStringToPtr stores bare pointers and does not destroy them, so each section map is
        // deleted here before the table is cleared.
        delete static_cast<CMapStringToString*>(section);
    }
    m_sections.RemoveAll();
}

CString CGameRegistry::IniPathForModule(const CString& modulePath)
{
    // Only the file name is lower-cased: folders on Linux are case-sensitive.
    const int slash = modulePath.ReverseFind('/');
    // ReverseFind gives -1 without a '/', so the folder is empty and the whole path is the file
    // name. Example: "/opt/p/LibFoo.SO" gives folder "/opt/p/" and file "libfoo.so", which becomes
    // "libfoo.ini".
    CString folder = modulePath.Left(slash + 1);
    CString file = modulePath.Mid(slash + 1);
    file.MakeLower();
    // The length check keeps Right(3) meaningful for names shorter than the suffix.
    if (file.GetLength() >= 3 && file.Right(3) == ".so")
        file = file.Left(file.GetLength() - 3) + ".ini";
    else if (file.Replace(".dll", ".ini") == 0)
        file += ".ini";   // never read the module itself as its ini file
    return folder + file;
}

CMapStringToString& CGameRegistry::SectionFor(const CString& name)
{
    void* section = nullptr;
    // A repeated header, or a second Read, returns the existing map, so sections merge and a later
    // value for the same key overwrites the earlier one.
    if (!m_sections.Lookup(name, section)) {
        section = new CMapStringToString(10);
        m_sections.SetAt(name, section);
    }
    return *static_cast<CMapStringToString*>(section);
}

void CGameRegistry::Read(const char* path)
{
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return;
    CMapStringToString* current = nullptr;
    try {
        CString line;
        while (file.ReadString(line)) {
            line.Trim();
            if (line.IsEmpty())
                continue;
            // After Trim and the empty check the line has at least one character, so both indexes
            // are in range. Example: "[Game A]" gives the section "Game A".
            if (line[0] == '[' && line[line.GetLength() - 1] == ']' && line.GetLength() >= 2) {
                const CString name = line.Mid(1, line.GetLength() - 2);
                // An empty header switches keys off until the next header.
                current = name.IsEmpty() ? nullptr : &SectionFor(name);
                continue;
            }
            const int equals = line.Find('=');
            // Skips lines without '=', lines starting with '=' (empty key), and keys before any
            // usable header. Neither side of '=' is trimmed, so "k = v" stores key "k " with value
            // " v".
            if (equals <= 0 || current == nullptr)
                continue;
            CString key = line.Left(equals);
            key.MakeLower();
            (*current)[key] = line.Mid(equals + 1);
        }
    } catch (const CFileException&) {
        // What was read stays; the rest of a damaged file is ignored.
    }
    // Also reached after a caught read error, so the file is closed on both paths.
    file.Abort();
}

const CMapStringToString* CGameRegistry::Lookup(const CString& section) const
{
    void* found = nullptr;
    if (!m_sections.Lookup(section, found))
        return nullptr;
    // The map stays owned by the registry and is valid until RemoveAll.
    return static_cast<const CMapStringToString*>(found);
}

void CGameRegistry::SectionNames(CStringList& names) const
{
    CString name;
    void* section = nullptr;
    for (POSITION pos = m_sections.GetStartPosition(); pos != nullptr;) {
        m_sections.GetNextAssoc(pos, name, section);
        // Appends to the caller's list without clearing it, in the map's iteration order.
        names.AddTail(name);
    }
}
