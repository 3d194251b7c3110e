/*
 * Checks CGameProfile: decimal parsing of stored numbers, how Save writes the profile into a
 * string map and Restore reads it back, what the copy constructor takes, how ComposeCheckUrl
 * builds the query, and when Check starts a check thread. Handled items travel as numbered keys
 * such as N.i and V.i.type, section files as SF.i and turn flags as TLS.i, and Restore reads each
 * numbered run from 0 up to its first gap. The scheduling tests give the transfer threads a check
 * procedure that counts its starts and waits for the profile's stop event, so a started thread
 * lives until StopCheck.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <type_traits>
#include <variant>
#include <string>
#include <vector>

#include "platform/Wait.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/ProfileSettings.h"
#include "plugin/profile/SettingNumber.h"
#include "plugin/profile/TransferThreads.h"
#include "tests/plugin/ScopedTransferThreads.h"

namespace {

// Builds a handled item marked ok, with the given kind, name and locator.
CHandledItem Item(BYTE kind, const char* name, const char* locator)
{
    CHandledItem item;
    item.ok = 1;
    item.kind = kind;
    item.name = name;
    item.locator = locator;
    return item;
}

// Gives an empty optional when FindHandled has no record under that key.
std::optional<CHandledItem> Handled(const CGameProfile& profile, const char* key)
{
    CHandledItem item;
    if (!profile.Items.FindHandled(key, item))
        return std::nullopt;
    return item;
}

// Copies TurnFlags into a vector, so whole flag arrays can be compared in one expectation.
std::vector<DWORD> Flags(const CGameProfile& profile)
{
    std::vector<DWORD> flags;
    for (int i = 0; i < profile.TurnFlags.GetSize(); ++i)
        flags.push_back(profile.TurnFlags.GetAt(i));
    return flags;
}

} // namespace

TEST(SettingNumber, ReadsLikeDecimalConversion)
{
    // Values wrap modulo 2^32: "4294967296" is 2^32 and reads as 0, "4294967301" reads as 5, and
    // "-1" gives 0xFFFFFFFF. Leading blanks and a plus sign are accepted, and reading stops at the
    // first non-digit.
    const std::pair<const char*, DWORD> cases[] = {
        {"25", 25}, {"  42abc", 42}, {"+7", 7}, {"-1", 0xFFFFFFFFu}, {"abc", 0}, {"", 0},
        {"4294967296", 0}, {"4294967301", 5},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseSettingNumber(text), value) << text;
    EXPECT_STREQ(FormatSettingNumber(0xFFFFFFFFu), "4294967295");
}

TEST(GameProfile, DefaultsAndSavedEncoding)
{
    CGameProfile profile;
    EXPECT_FALSE(profile.Reports.IsEmpty());
    EXPECT_EQ(profile.Reports, profile.Letters);

    CMapStringToString settings;
    // A key the profile doesn't own must survive Save untouched.
    settings["N.7"] = "stale key left alone";
    profile.Save(settings);
    // Numbers are saved as decimal text, and these are the constructor's defaults.
    EXPECT_STREQ(settings["PortSMTP"], "25");
    EXPECT_STREQ(settings["PortPOP3"], "110");
    EXPECT_STREQ(settings["Days"], "1");
    EXPECT_STREQ(settings["Every"], "0");
    EXPECT_STREQ(settings["TRNMode"], "2");
    EXPECT_STREQ(settings["PortDirect"], "0");
    EXPECT_STREQ(settings["N.7"], "stale key left alone");
    EXPECT_EQ(settings.GetCount(), 25);   // the 24 single keys and the stale one
}

TEST(GameProfile, SaveAndRestoreRoundTrip)
{
    CGameProfile original;
    original.URL = "http://game.example/list";
    original.Game = "Zorg/Galaxy";
    original.Race = "Zorg";
    original.SubjPOP3 = "Report";
    original.PortSMTP = 2525;
    original.Every = 3;
    original.TRNMode = 1;
    // Handled items are keyed by free-form strings, and the kind, name and locator all have to
    // come back.
    original.Items.PutHandled("r|12", Item('r', "Galaxy12.rep", "7"));
    original.Items.PutHandled("p|Bob|3", Item('p', "letter", "http://game.example/m?3"));
    original.SectionFiles.AddTail("/reports/mt01.tmp");
    original.SectionFiles.AddTail("/reports/mt02.tmp");
    // SetAtGrow fills indexes 0-2 with 0, so four flags are saved.
    original.TurnFlags.SetAtGrow(3, 1);

    CMapStringToString settings;
    original.Save(settings);
    CGameProfile restored;
    restored.Restore(settings);

    EXPECT_EQ(restored.URL, original.URL);
    EXPECT_EQ(restored.Game, original.Game);
    // GameFileName comes out as Game with "/" replaced by "_".
    EXPECT_STREQ(restored.GameFileName, "Zorg_Galaxy");
    EXPECT_EQ(restored.SubjPOP3, original.SubjPOP3);
    EXPECT_EQ(restored.PortSMTP, 2525);
    EXPECT_EQ(restored.Every, 3u);
    EXPECT_EQ(restored.TRNMode, 1u);
    ASSERT_TRUE(Handled(restored, "p|Bob|3"));
    EXPECT_EQ(Handled(restored, "p|Bob|3")->kind, 'p');
    EXPECT_STREQ(Handled(restored, "p|Bob|3")->locator, "http://game.example/m?3");
    EXPECT_EQ(Handled(restored, "r|12")->ok, 1u);
    ASSERT_EQ(restored.SectionFiles.GetCount(), 2);
    EXPECT_STREQ(restored.SectionFiles.GetTail(), "/reports/mt02.tmp");
    EXPECT_EQ(Flags(restored), (std::vector<DWORD>{0, 0, 0, 1}));
}

// Every setting of the table takes the same road through a copy and a save and restore.
TEST(GameProfile, EverySettingSurvivesCopyAndSaveAndRestore)
{
    CGameProfile original;
    int n = 0;
    // Each table entry pairs a key with a member pointer. The visitor gives text members "<key>
    // value" and numeric members 1000 plus the entry's position, so each member gets a value of
    // its own.
    for (const ProfileSettings::Setting& setting : ProfileSettings::All()) {
        ++n;
        std::visit(
            [&](auto field) {
                using Field = std::remove_reference_t<decltype(original.*field)>;
                if constexpr (std::is_same_v<Field, CString>)
                    original.*field = CString(setting.key) + " value";
                else
                    original.*field = Field(1000 + n);
            },
            setting.member);
    }
    original.TRNMode = 7;   // no check thread for this profile
    // Going through the copy constructor as well checks that it carries every setting in the
    // table.
    CGameProfile copy(original);
    CMapStringToString settings;
    copy.Save(settings);
    CGameProfile restored;
    restored.Restore(settings);

    // The table must hold exactly 24 settings, the same count the defaults test relies on.
    EXPECT_EQ(n, 24);
    for (const ProfileSettings::Setting& setting : ProfileSettings::All()) {
        std::visit([&](auto field) { EXPECT_TRUE(restored.*field == original.*field) << setting.key; },
                   setting.member);
        // No setting may be saved as empty text.
        EXPECT_FALSE(settings[setting.key].IsEmpty()) << setting.key;
    }
}

TEST(GameProfile, RestoreEdgeCases)
{
    CMapStringToString settings;
    settings["N.0"] = "a";
    // The kind is stored as the decimal code of its character, so 114 restores as 'r'.
    settings["V.0.type"] = "114";
    settings["N.1"] = "b";
    // N.2 is missing, so reading stops there and N.3 is never read.
    settings["N.3"] = "never reached";
    settings["TLS.0"] = "1";
    settings["TLS.1"] = "0";
    settings["SF.0"] = "one";
    // SF.1 is missing, so only SF.0 is taken.
    settings["SF.2"] = "after a gap";
    settings["PortSMTP"] = "70000";
    // Read like a decimal conversion: the blank is skipped and digits are read up to the first
    // other character.
    settings["PortPOP3"] = " 995 and words";

    CGameProfile profile;
    profile.Items.PutHandled("kept", Item('t', "kept", "x"));
    // Restore overwrites "a" with a bare record but leaves "kept", which the map doesn't mention.
    profile.Items.PutHandled("a", Item('b', "replaced", "y"));
    profile.Restore(settings);

    EXPECT_EQ(profile.Items.HandledCount(), 3);   // a, b and the unmentioned "kept"
    EXPECT_EQ(Handled(profile, "a")->kind, 'r');
    // The restored "a" carries only what the map holds, so its name is empty.
    EXPECT_TRUE(Handled(profile, "a")->name.IsEmpty());
    EXPECT_EQ(Handled(profile, "kept")->kind, 't');
    EXPECT_FALSE(Handled(profile, "never reached"));
    EXPECT_EQ(Flags(profile), (std::vector<DWORD>{1, 0}));
    EXPECT_EQ(profile.SectionFiles.GetCount(), 1);
    // 70000 - 65536 = 4464.
    EXPECT_EQ(profile.PortSMTP, 4464);   // low 16 bits of 70000
    EXPECT_EQ(profile.PortPOP3, 995);
    EXPECT_EQ(profile.TRNMode, 0u);       // missing reads as 0 ...
    CString missing;
    EXPECT_TRUE(settings.Lookup("TRNMode", missing));   // ... and the look-up added the key
    EXPECT_TRUE(missing.IsEmpty());
}

TEST(GameProfile, CopyTakesSettingsItemsAndTurnsButNotSections)
{
    CGameProfile live;
    live.Game = "Zorg/Galaxy";
    // Set to a value the copy is expected to replace with one derived from Game.
    live.GameFileName = "Zorg/Galaxy";
    live.Password = "pw";
    live.Items.PutHandled("r|1", Item('r', "n", "l"));
    // A pending item, which the copy is expected to drop.
    live.Items.PutPending("r|2", Item('r', "n", "l"));
    live.SectionFiles.AddTail("part");
    live.TurnFlags.SetAtGrow(1, 1);
    live.CheckUrl = "runtime";

    CGameProfile copy(live);
    EXPECT_EQ(copy.Password, live.Password);
    EXPECT_STREQ(copy.GameFileName, "Zorg_Galaxy");
    ASSERT_TRUE(Handled(copy, "r|1"));
    // Changing the copy's record leaves the live one as it was, so the handled items are not
    // shared.
    copy.Items.PutHandled("r|1", Item('r', "changed", "l"));   // a record of its own
    EXPECT_STREQ(Handled(live, "r|1")->name, "n");
    EXPECT_EQ(copy.Items.PendingCount(), 0);
    EXPECT_TRUE(copy.SectionFiles.IsEmpty());
    EXPECT_TRUE(copy.CheckUrl.IsEmpty());
    // Turn flags come along, unlike section files, pending items and the runtime CheckUrl.
    EXPECT_EQ(Flags(copy), (std::vector<DWORD>{0, 1}));
}

TEST(GameProfile, CheckUrlComposition)
{
    struct Case {
        const char* game;
        const char* race;
        const char* password;
        DWORD days;
        const char* suffix;
        const char* url;
    };
    // A "/" in Game splits it at its first slash into racename and gamename, and Race is then
    // ignored ("a/b/c" gives a and b/c). Otherwise gamename, racename, password, date and suffix
    // follow in that order, each only when non-empty or non-zero, joined by "&" with the values as
    // given. The "?" is added even when nothing follows.
    const Case cases[] = {
        {"Zorg/Galaxy", "Ignored", "", 0, "", "http://g/l?racename=Zorg&gamename=Galaxy"},
        {"Galaxy", "", "", 0, "", "http://g/l?gamename=Galaxy"},
        {"", "", "", 0, "", "http://g/l?"},
        {"Galaxy", "Zorg", "p&w d", 2, "lang=ru", "http://g/l?gamename=Galaxy&racename=Zorg&password=p&w d&date=2&lang=ru"},
        {"", "Zorg", "", 1, "", "http://g/l?racename=Zorg&date=1"},
        {"a/b/c", "", "", 0, "", "http://g/l?racename=a&gamename=b/c"},
    };
    for (const Case& c : cases) {
        CGameProfile profile;
        profile.URL = "http://g/l";
        profile.Game = c.game;
        profile.Race = c.race;
        profile.Password = c.password;
        profile.Days = c.days;
        profile.Suffix = c.suffix;
        EXPECT_STREQ(profile.ComposeCheckUrl(), c.url) << c.game << "|" << c.race;
    }
}

namespace {

std::atomic<int> g_checkStarts{0};

// Counts each start, then holds the thread until StopCheck signals the profile's stop event, so a
// running check shows as a non-null CheckThread.
DWORD CountingCheckProc(LPVOID param)
{
    auto* profile = static_cast<CGameProfile*>(param);
    ++g_checkStarts;
    WaitForSingleObject(profile->StopCheckEvent, INFINITE);
    return 1;
}

class ScheduledProfile : public ::testing::Test {
protected:
    void SetUp() override { g_checkStarts = 0; }
    // ModeWeb profiles in these tests run CountingCheckProc as their check procedure.
    ScopedTransferThreads web{ModeWeb, &CountingCheckProc, nullptr};
};

} // namespace

TEST_F(ScheduledProfile, TimedChecksComeEveryEveryPlusOneQuietMinutes)
{
    CGameProfile profile;
    profile.TRNMode = ModeWeb;
    profile.Every = 2;
    std::vector<int> checkedOn;
    // Each pass stands for one timed minute, and StopCheck ends any thread before the next pass.
    // With Every 2, a check is followed by two quiet minutes, so checks fall on minutes 1, 4 and
    // 7.
    for (int minute = 1; minute <= 9; ++minute) {
        profile.Check(true);
        if (profile.CheckThread != nullptr)
            checkedOn.push_back(minute);
        profile.StopCheck();
    }
    EXPECT_EQ(checkedOn, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(g_checkStarts, 3);
}

TEST_F(ScheduledProfile, EveryZeroChecksOnlyWhenAsked)
{
    CGameProfile profile;
    profile.TRNMode = ModeWeb;
    profile.URL = "http://g/l";
    profile.Check(true);
    // With Every 0, a timed call starts nothing.
    EXPECT_EQ(profile.CheckThread, nullptr);
    profile.Check(false);
    EXPECT_NE(profile.CheckThread, nullptr);
    // The default Days of 1 adds date=1; no game, race or password is set.
    EXPECT_STREQ(profile.CheckUrl, "http://g/l?date=1");
    profile.Check(false);   // restarts the thread: the old one ended on its stop event
    profile.StopCheck();
    // Two starts, one for each explicit Check.
    EXPECT_EQ(g_checkStarts, 2);
}

TEST_F(ScheduledProfile, DirectWithoutServerStartsNoThread)
{
    ScopedTransferThreads direct(ModeDirect, &CountingCheckProc, nullptr);
    CGameProfile profile;   // TRNMode 2 by default, no direct server
    // With no Direct address set, no thread starts; address and port together allow one.
    profile.Check(false);
    EXPECT_EQ(profile.CheckThread, nullptr);
    profile.Direct = "127.0.0.1";
    profile.PortDirect = 4000;
    profile.Check(false);
    EXPECT_NE(profile.CheckThread, nullptr);
    profile.StopCheck();
}
