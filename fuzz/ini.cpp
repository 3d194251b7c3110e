// The plug-in's ini file (the catalogue of games), read from a file as the plug-in reads it at
// start-up; every section it lists must be found again, with lower-case keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "plugin/CGameRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchDir dir;
    const std::string path = dir / "libpostrider.ini";
    fuzz::WriteFile(path, {reinterpret_cast<const char*>(data), size});

    CGameRegistry games;
    games.Read(path.c_str());
    CStringList names;
    games.SectionNames(names);
    if (names.GetCount() != games.GetCount())
        fuzz::Fail("section count and names differ");
    for (POSITION pos = names.GetHeadPosition(); pos != nullptr;) {
        const CString name = names.GetNext(pos);
        const CMapStringToString* section = games.Lookup(name);
        if (section == nullptr || name.IsEmpty())
            fuzz::Fail("a listed section is not found", name.Str());
        CString key;
        CString value;
        for (POSITION at = section->GetStartPosition(); at != nullptr;) {
            section->GetNextAssoc(at, key, value);
            CString lower = key;
            lower.MakeLower();
            if (key.IsEmpty() || lower != key)
                fuzz::Fail("a key is empty or not lower-case", key.Str());
        }
    }
    return 0;
}
