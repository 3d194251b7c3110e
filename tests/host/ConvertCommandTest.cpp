// `zelp menu` and `zelp convert` against the real plug-in.
#include <filesystem>

#include "ZelpTestSupport.h"

namespace {

using namespace std::chrono_literals;

class ConvertCommandTest : public ZelpBinaryTest {
protected:
    // Runs zelp with the test's home, writes the input and closes standard input so a reader that
    // reads to the end can finish, then waits up to 60 s.
    ZelpProcess::Result Convert(const std::vector<std::string>& arguments, const std::string& input)
    {
        ZelpProcess process(WithHome(arguments), {{}, true});
        process.Write(input);   // a zelp that refuses its arguments reads nothing
        process.CloseInput();
        return process.Finish(60s);
    }
};

TEST_F(ConvertCommandTest, MenuPrintsOneEntryPerLineWithTheEmptyOneAsAnEmptyLine)
{
    const auto menu = Zelp({"menu"});
    EXPECT_EQ(menu.exitStatus, 0);
    EXPECT_EQ(menu.err, "");
    // The empty menu entry comes out as the blank line between "Manual..." and "KOI-8".
    EXPECT_EQ(menu.out, "Manual...\n\nKOI-8\nDOS (866)\nWIN (1251)\n");
    // The plug-in was not started (no "status Ready"), and the home was not touched.
    EXPECT_FALSE(std::filesystem::exists(Home()));
}

TEST_F(ConvertCommandTest, DosEntryConvertsToWindowsCyrillicAndTheOthersPassEveryByteThrough)
{
    // IBM866 "Привет", CR LF, a zero byte, Ё ё, А п and р after the zero byte, then ASCII.
    const std::string dos = std::string("\x8F\xE0\xA8\xA2\xA5\xE2\r\n\0\xF0\xF1\x80\xAF\xE0", 14) + " turn 5\\x";
    // CR, LF, the zero byte and the ASCII tail stay in place; the explicit length 14 keeps the
    // embedded zero byte, which would otherwise end the literal.
    const std::string windows = std::string("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\0\xA8\xB8\xC0\xEF\xF0", 14) + " turn 5\\x";
    std::string everyByte;
    // All 256 byte values, zero included, for the pass-through cases.
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);

    // Only "DOS (866)" changes bytes, and it leaves the first 128 byte values and empty input as
    // they are; every other entry, the empty one included, copies its input byte for byte.
    const struct {
        std::string entry;
        std::string input;
        std::string output;
    } cases[] = {
        {"DOS (866)", dos, windows},
        {"DOS (866)", "", ""},
        {"DOS (866)", everyByte.substr(0, 128), everyByte.substr(0, 128)},
        {"KOI-8", dos, dos},
        {"WIN (1251)", everyByte, everyByte},
        {"Manual...", everyByte, everyByte},
        {"", dos, dos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // "--" ends the options, so the entry text is taken exactly as given.
        const auto result = Convert({"convert", "--", c.entry}, c.input);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.output);
    }
}

TEST_F(ConvertCommandTest, AnEntryNotInTheMenuOrAPlugInWithoutTheExportsIsAClearError)
{
    const std::string plugin = ZelpProcess::BinDir() + "/libPostrider.so";
    // Usage errors exit with 2 and an unusable plug-in with 1; entries must match exactly, so a
    // case difference or a trailing blank is refused.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string fragment;
    } cases[] = {
        {{"convert", "dos (866)"}, 2, "convert: \"dos (866)\" is not an entry of the conversion menu"},
        {{"convert", "DOS (866) "}, 2, "is not an entry"},
        {{"convert"}, 2, "needs exactly one ENTRY"},
        {{"convert", "KOI-8", "DOS (866)"}, 2, "needs exactly one ENTRY"},
        {{"convert", "-x"}, 2, "convert: unknown option \"-x\""},
        {{"menu", "extra"}, 2, "menu: takes no arguments"},
        {{"--plugin", m_folder / "missing.so", "menu"}, 1, "plug-in not found"},
        {{"--plugin", ProbePath(), "convert", "KOI-8"}, 1,
         "has no export \"OnMakeConvertMenu\" (_Z17OnMakeConvertMenuR11CStringList)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        // "text" is still written, and Convert's comment covers a zelp that reads none of it.
        ExpectError(Convert(c.arguments, "text"), c.status, c.fragment);
    }
}

} // namespace
