// `zelp game ...` and the command line, driven through the binary.
#include <filesystem>

#include "ZelpTestSupport.h"
#include "host/TextEscape.h"

namespace {

using GameCommandTest = ZelpBinaryTest;

TEST_F(GameCommandTest, OddNamesAndValuesRoundTrip)
{
    const std::vector<std::string> names = {
        "Demo", "two words", "a/b", "..", ".", "it's \"quoted\"", "\xC3\x9C" "ber", "line\nbreak\tand\x01",
        "-dash", "100%",
    };
    for (const std::string& name : names) {
        const auto set = Zelp({"game", "set", "--", name, "Plain=x", "Eq=a=b=c", "Empty=", "Blank=  both ends  "});
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        EXPECT_EQ(set.err, "");
        ASSERT_EQ(Zelp({"game", "set", "--", name, "Plain=y"}).exitStatus, 0);
        const auto show = Zelp({"game", "show", "--", name});
        EXPECT_EQ(show.exitStatus, 0) << show.err;
        EXPECT_EQ(show.out, "Blank=  both ends  \nEmpty=\nEq=a=b=c\nPlain=y\n") << TextEscape::Escape(name);
    }

    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string expected;
    for (const std::string& name : sorted)
        expected += TextEscape::Escape(name) + "\n";
    EXPECT_EQ(Zelp({"game", "list"}).out, expected);

    // No name reaches the file system as it is.
    for (const auto& entry : std::filesystem::directory_iterator(Home() + "/games")) {
        const std::string file = entry.path().filename().string();
        EXPECT_EQ(file.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-%"),
                  std::string::npos) << file;
        EXPECT_TRUE(entry.is_regular_file()) << file;
    }

    for (const std::string& name : names)
        EXPECT_EQ(Zelp({"game", "remove", "--", name}).exitStatus, 0);
    EXPECT_EQ(Zelp({"game", "list"}).out, "");
    ExpectError(Zelp({"game", "show", "Demo"}), 1, "unknown game");
}

TEST_F(GameCommandTest, EveryValueByteSurvivesSetAndShow)
{
    std::string value;
    for (int b = 1; b < 256; ++b)   // an argument cannot hold a zero byte
        value += static_cast<char>(b);
    ASSERT_EQ(Zelp({"game", "set", "G", "Key=" + value}).exitStatus, 0);
    const auto show = Zelp({"game", "show", "G"});
    ASSERT_EQ(Lines(show.out).size(), 1u);
    std::string shown;
    std::string reason;
    ASSERT_TRUE(TextEscape::Unescape(Lines(show.out)[0].substr(4), shown, reason)) << reason;
    EXPECT_EQ(shown, value);
}

TEST_F(GameCommandTest, ErrorsAreOneLineWithAStatus)
{
    ASSERT_EQ(Zelp({"game", "set", "Demo", "A=1"}).exitStatus, 0);
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* fragment;
    } cases[] = {
        {{"game", "show", "Nope"}, 1, "unknown game \"Nope\""},
        {{"game", "remove", "Nope"}, 1, "unknown game"},
        {{"game", "set", "Demo", "novalue"}, 2, "not KEY=VALUE"},
        {{"game", "set", "Demo", "=x"}, 2, "empty key"},
        {{"game", "set", "Demo"}, 2, "KEY=VALUE"},
        {{"game", "set", "", "A=1"}, 2, "must not be empty"},
        {{"game", "set", std::string(300, 'x'), "A=1"}, 2, "too long"},
        {{"game", "show"}, 2, "exactly one NAME"},
        {{"game", "frob"}, 2, "unknown action"},
        {{"game", "show", "-x"}, 2, "unknown option"},
        {{"frob"}, 2, "unknown command"},
        {{"--colour"}, 2, "unknown option"},
        {{}, 2, "no command"},
        {{"run", "--for", "-1"}, 2, "--for"},
        {{"run", "--for", "soon"}, 2, "--for"},
        {{"run", "--for"}, 2, "needs a value"},
        {{"run", "--later"}, 2, "unexpected argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        ExpectError(Zelp(c.arguments), c.status, c.fragment);
    }
    // A refused command changed nothing.
    EXPECT_EQ(Zelp({"game", "show", "Demo"}).out, "A=1\n");
}

TEST_F(GameCommandTest, AHomeThatIsNoFolderIsAClearError)
{
    std::ofstream(Home()) << "not a folder";
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"game", "list"}, {"game", "show", "Demo"}, {"game", "set", "Demo", "A=1"}, {"run", "--for", "0"}}) {
        SCOPED_TRACE(arguments.front() + " " + arguments[1]);
        ExpectError(Zelp(arguments), 1, "cannot use home " + Home() + ": not a folder");
    }
}

TEST_F(GameCommandTest, MalformedSettingsWarnKeepGoodLinesAndAreBackedUpBeforeARewrite)
{
    ASSERT_EQ(Zelp({"game", "set", "Demo", "Marker=1"}).exitStatus, 0);
    const std::string path = Home() + "/games/Demo.game";
    const std::string original =
        "@tag=SK\n"
        "Race=Orcs\n"
        "junk without equals\n"     // 3
        "Password=abc\\x4\n"        // 4: cut-short escape
        "Letters=/l\n"
        "Reports=/r";               // 6: the file ends inside the line
    { std::ofstream(path, std::ios::binary) << original; }

    const auto show = Zelp({"game", "show", "Demo"});
    EXPECT_EQ(show.exitStatus, 0);
    EXPECT_EQ(show.out, "Letters=/l\nRace=Orcs\nReports=/r\n");
    const std::vector<std::string> warnings = Lines(show.err);
    ASSERT_EQ(warnings.size(), 3u) << show.err;
    for (const char* line : {":3: ", ":4: ", ":6: "})
        EXPECT_NE(show.err.find("zelp: warning: " + path + line), std::string::npos) << line;
    EXPECT_EQ(ReadFile(path), original);   // reading never rewrites

    const auto set = Zelp({"game", "set", "Demo", "New=1"});
    EXPECT_EQ(set.exitStatus, 0);
    EXPECT_NE(set.err.find(path + ".bak"), std::string::npos) << set.err;
    EXPECT_EQ(ReadFile(path + ".bak"), original);
    const auto again = Zelp({"game", "show", "Demo"});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out, "Letters=/l\nNew=1\nRace=Orcs\nReports=/r\n");

    // A second bad rewrite keeps the first backup and adds another.
    { std::ofstream(path, std::ios::app) << "more junk\n"; }
    EXPECT_EQ(Zelp({"game", "set", "Demo", "New=2"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(path + ".bak"), original);
    EXPECT_NE(ReadFile(path + ".bak.1").find("more junk"), std::string::npos);
}

TEST_F(GameCommandTest, HelpDescribesEveryCommand)
{
    const struct {
        std::vector<std::string> arguments;
        std::vector<const char*> fragments;
    } cases[] = {
        {{"--help"}, {"game set NAME KEY=VALUE", "game show", "game remove", "game list", "run [--for SECONDS]", "--home",
                      "--plugin", "send GAME --id ID", "outbox [list]", "outbox show ID", "outbox remove ID", "menu",
                      "convert ENTRY", "dialup list|add|remove|lines|next|log"}},
        {{"help"}, {"Usage: zelp"}},
        {{"game", "--help"}, {"game set NAME", "first \"=\"", "FILE.bak"}},
        {{"game", "set", "--help"}, {"game set NAME"}},
        {{"run", "--help"}, {"--check", "SIGINT", "status TEXT", "query report-turn PATH -> N", "word \"turn\"", "first 200 lines"}},
        {{"help", "run"}, {"word \"turn\""}},
        {{"run", "--help"}, {"Commands on the standard input", "cancel", "quit", "end of the standard input",
                             "handed GameName=GAME;ID=ID;Turn=T", "outbox", "Every"}},
        {{"send", "--help"}, {"--body-file", "--timeout", "default 120", "waits in the outbox", "byte for byte"}},
        {{"send", "G", "--id", "1", "--body", "x", "--help"}, {"--timeout"}},
        {{"outbox", "--help"}, {"outbox show ID", "outbox remove ID", "oldest first"}},
        {{"help", "outbox"}, {"outbox remove ID"}},
        {{"menu", "--help"}, {"convert ENTRY", "empty entry as an empty line", "DOS (866)"}},
        {{"convert", "--help"}, {"convert ENTRY", "byte for byte"}},
        {{"dialup", "--help"}, {"dialup add NAME", "--password -", "dialup lines", "dialup next [OUTCOME...]",
                                "no-answer (678)", "dialup log", "HOME/ras-state", "POSTRIDER_RAS_STATE"}},
        {{"dialup", "add", "x", "--user", "u", "--help"}, {"dialup add NAME"}},
    };
    for (const auto& c : cases) {
        const auto help = Zelp(c.arguments);
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_EQ(help.err, "");
        for (const char* fragment : c.fragments)
            EXPECT_NE(help.out.find(fragment), std::string::npos) << c.arguments.front() << ": " << fragment;
    }
}

} // namespace
