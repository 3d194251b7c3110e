// The catalogue of known games, read from the plug-in's ini file beside the library.
//
// Section name (case kept, compared exactly) -> map of lower-cased key -> value. Filled once at
// start-up and only read afterwards, so it takes no lock.
#pragma once

#include "platform/CMapStringToPtr.h"
#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/CStringList.h"

class CGameRegistry {
public:
    CGameRegistry();
    ~CGameRegistry();
    CGameRegistry(const CGameRegistry&) = delete;
    CGameRegistry& operator=(const CGameRegistry&) = delete;

    // The ini file of a module: same folder, the file name lower-cased, its ".so" suffix (or any
    // ".dll" in it) replaced by ".ini"; ".ini" appended when it has neither.
    static CString IniPathForModule(const CString& modulePath);

    // Adds the sections of the ini file at `path`. An unopenable file, or a read error part way,
    // ends reading silently; what was read stays.
    void Read(const char* path);

    // The key/value map of a section, or null.
    const CMapStringToString* Lookup(const CString& section) const;
    void SectionNames(CStringList& names) const;
    int GetCount() const { return m_sections.GetCount(); }
    void RemoveAll();

private:
    CMapStringToString& SectionFor(const CString& name);

    CMapStringToPtr m_sections;   // owns its CMapStringToString values
};
