/*
 * Checks the code-page helpers of the plug-in: the conversion menu that OnMakeConvertMenu extends,
 * ConvertMessage, which rewrites the text only for the exact entry "DOS (866)", the OEM/ANSI
 * buffer conversions, and LetterIdTable, whose per-page letter ids tie the same letter together
 * across IBM866, Windows-1251 and KOI8-R bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "plugin/Exports.h"
#include "plugin/codepage/LetterIdTable.h"

TEST(ConversionMenu, AppendsFiveEntriesAfterWhatTheListHeld)
{
    CStringList items;
    items.AddTail("one");
    items.AddTail("two");
    OnMakeConvertMenu(items);
    std::vector<std::string> texts;
    for (POSITION pos = items.GetHeadPosition(); pos != nullptr;)
        texts.push_back(items.GetNext(pos).Str());
    // The empty string is the second appended entry, between "Manual..." and the three page names,
    // and the two prefilled items stay first.
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "Manual...", "", "KOI-8", "DOS (866)", "WIN (1251)"}));
}

TEST(ConversionMenu, OnlyDosEntryConverts)
{
    const std::string dosGreeting = "\x8F\xE0\xA8\xA2\xA5\xE2 123";
    const std::string winGreeting = "\xCF\xF0\xE8\xE2\xE5\xF2 123";
    const std::pair<const char*, std::string> cases[] = {
        {"DOS (866)", winGreeting}, {"KOI-8", dosGreeting}, {"WIN (1251)", dosGreeting},
        {"dos (866)", dosGreeting}, {"Manual...", dosGreeting},
    };
    for (const auto& [entry, expected] : cases) {
        CString name(entry);
        CString text(dosGreeting.data(), static_cast<int>(dosGreeting.size()));
        // Every entry returns 1, also the four that leave the text as it was; "dos (866)" shows
        // that the entry name is matched case-sensitively.
        EXPECT_EQ(ConvertMessage(name, text), 1);
        EXPECT_EQ(text.Str(), expected) << entry;
    }
}

TEST(CodePage, DosAndWindowsLettersRoundTrip)
{
    // Every Russian letter of one page has its place in the other.
    for (int b = 0x80; b < 0x100; ++b) {
        // An id of 0 marks a byte that is no letter on that page, so only letter bytes are
        // round-tripped and compared by id.
        if (LetterIdTable::IdOf(LetterIdTable::Ibm866, BYTE(b)) == 0)
            continue;
        char oem = char(b), ansi = 0, back = 0;
        OemToCharBuffA(&oem, &ansi, 1);
        CharToOemBuffA(&ansi, &back, 1);
        EXPECT_EQ(BYTE(back), b);
        EXPECT_EQ(LetterIdTable::IdOf(LetterIdTable::Windows1251, BYTE(ansi)),
                  LetterIdTable::IdOf(LetterIdTable::Ibm866, BYTE(b)));
    }
    // An OEM box-drawing byte with no Windows-1251 counterpart comes out as '?'.
    char boxDrawing = char(0xC4), converted = 0;
    OemToCharBuffA(&boxDrawing, &converted, 1);
    EXPECT_EQ(converted, '?');
}

TEST(LetterIdTable, Koi8ToWindows)
{
    const std::pair<BYTE, BYTE> cases[] = {
        {0xC1, 0xE0},   // а
        {0xB3, 0xA8},   // Ё
        {0xA3, 0xB8},   // ё
        {0xAA, 0xD8},   // the table's own Ш
        {0xAC, 0xD9},   // and Щ
        {0xFF, 0xDA},   // Ъ
        {0x80, 0x80},   // box drawing: unchanged
        {0x41, 0x41},
    };
    for (const auto& [koi, win] : cases)
        EXPECT_EQ(LetterIdTable::Koi8ToWindows1251(koi), win) << int(koi);
    EXPECT_EQ(LetterIdTable::Combined()[0x80 + 0x41], 101);   // KOI8-R 0xC1 in the combined view
    EXPECT_EQ(LetterIdTable::Combined()[0x60], 101);          // Windows-1251 0xE0
    // Row(row) walks every page the table holds, and only the high half 0x80-0xFF of each is
    // scanned.
    for (int row = 0; row < LetterIdTable::RowCount; ++row) {   // no letter has the id 7 or 107
        for (int b = 0x80; b < 0x100; ++b) {
            const BYTE id = LetterIdTable::IdOf(LetterIdTable::Row(row), BYTE(b));
            EXPECT_TRUE(id != 7 && id != 107) << row << " " << b;
        }
    }
}
