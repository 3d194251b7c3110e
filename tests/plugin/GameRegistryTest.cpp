/*
 * Checks how CGameRegistry parses an ini file into named sections of key/value maps, and where it
 * looks for that file beside the plug-in module. ReadIni writes the text into a temporary
 * directory, reads it back and flattens every section into nested std::maps, so a whole result
 * compares in one EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "plugin/CGameRegistry.h"
#include "tests/support/TempDir.h"

namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

Sections ReadIni(const std::string& text)
{
    TempDir dir;
    CGameRegistry registry;
    registry.Read(dir.Write("libpostrider.ini", text).c_str());
    Sections sections;
    CStringList names;
    registry.SectionNames(names);
    for (POSITION pos = names.GetHeadPosition(); pos != nullptr;) {
        const CString name = names.GetNext(pos);
        auto& keys = sections[name.Str()];
        const CMapStringToString* map = registry.Lookup(name);
        CString key, value;
        for (POSITION p = map->GetStartPosition(); p != nullptr;) {
            map->GetNextAssoc(p, key, value);
            keys[key.Str()] = value.Str();
        }
    }
    return sections;
}

} // namespace

TEST(GameRegistry, ReadsTheIniRules)
{
    // Lines before the first header and after an empty header "[]" are dropped, as are lines
    // without "=" or starting with "=". Keys are lowercased but section names keep their case. A
    // repeated section merges, with later values winning. The value is everything after the first
    // "=", and both CRLF and LF line ends work.
    const std::string ini =
        "url=before any header is ignored\r\n"
        "[Alpha]\r\n"
        "URL=http://a.example/list\r\n"
        "  Game = Alpha One  \r\n"       // trimmed line; blanks around "=" kept
        "=starts with equals\r\n"
        "no equals sign here\r\n"
        "date=\r\n"
        "\r\n"
        "[]\r\n"
        "lost=after an empty header\r\n"
        "[Beta]\n"
        "race=Zorg\n"
        "[Alpha]\n"
        "password=secret\n"
        "url=http://a.example/replaced\n"
        "[alpha]\n"
        "x=y=z";                           // last line without a line end
    const Sections expected = {
        {"Alpha", {{"url", "http://a.example/replaced"}, {"game ", " Alpha One"}, {"date", ""}, {"password", "secret"}}},
        {"Beta", {{"race", "Zorg"}}},
        {"alpha", {{"x", "y=z"}}},
    };
    EXPECT_EQ(ReadIni(ini), expected);
}

TEST(GameRegistry, MissingOrBinaryFileLeavesNothingOrWhatParsed)
{
    CGameRegistry registry;
    registry.Read("/nonexistent/folder/libpostrider.ini");
    EXPECT_EQ(registry.GetCount(), 0);

    using namespace std::string_literals;
    const std::string junk = "[G]\nk=v\n\x01\x02\xff\xfe garbage \0 more\n[H\n"s;
    // What was read before the binary bytes is kept, so section G still holds k=v.
    const Sections sections = ReadIni(junk);
    ASSERT_EQ(sections.count("G"), 1u);
    EXPECT_EQ(sections.at("G").at("k"), "v");
}

TEST(GameRegistry, IniPathLiesBesideTheModule)
{
    // The file name is lowercased and its extension replaced by .ini, or .ini is appended when
    // there is none; the directory keeps its case.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/Zelp/Plugins/libPostrider.so", "/opt/Zelp/Plugins/libpostrider.ini"},
        {"/opt/Zelp/LIBPOSTRIDER.SO", "/opt/Zelp/libpostrider.ini"},
        {"/opt/Zelp/Postrider.DLL", "/opt/Zelp/postrider.ini"},
        {"libPostrider.so", "libpostrider.ini"},
        {"/usr/bin/Postrider", "/usr/bin/postrider.ini"},
    };
    for (const auto& [module, ini] : cases)
        EXPECT_STREQ(CGameRegistry::IniPathForModule(module), ini) << module;
}
