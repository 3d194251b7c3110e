// The install as a user gets it: the Debian package of this build, unpacked into a scratch root
// (dpkg -x, no root needed) and run from a folder of its own; the manual page and the bash
// completion that come with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "host/ChildCommand.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

ChildCommand::Result Execute(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = 120s,
                         const std::string& input = "")
{
    ChildCommand::Result result = ChildCommand::Run(arguments, input, limit);
    EXPECT_TRUE(result.started) << result.problem;
    EXPECT_FALSE(result.timedOut) << arguments[0];
    return result;
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::string Zelp() { return std::string(POSTRIDER_BUILD_DIR) + "/bin/zelp"; }

// The commands of `zelp --help`: the first word of each indented line below "Commands:".
std::set<std::string> HelpCommands()
{
    const std::string help = Execute({Zelp(), "--help"}).out;
    std::set<std::string> commands;
    std::istringstream lines(help.substr(help.find("\nCommands:\n") + 11));
    for (std::string line; std::getline(lines, line) && !line.empty();)
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && std::islower(static_cast<unsigned char>(line[2])))
            commands.insert(Words(line).front());
    return commands;
}

// One package per test program run, shared by its tests.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempDir();
        const ChildCommand::Result pack =
            Execute({CPACK_COMMAND, "-G", "DEB", "--config", std::string(POSTRIDER_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                 *s_folder / "package"},
                600s);
        ASSERT_EQ(pack.exitStatus, 0) << pack.out << pack.err;
        for (const auto& entry : std::filesystem::directory_iterator(*s_folder / "package"))
            if (entry.path().extension() == ".deb")
                s_deb = entry.path();
        ASSERT_FALSE(s_deb.empty()) << pack.out;
        ASSERT_EQ(Execute({"dpkg-deb", "-x", s_deb, *s_folder / "root"}).exitStatus, 0);
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::string Root() { return *s_folder / "root"; }

    static TempDir* s_folder;
    static std::string s_deb;
};
TempDir* InstallTest::s_folder = nullptr;
std::string InstallTest::s_deb;

TEST_F(InstallTest, ThePackageNamesItsDependenciesAndLaysOutTheFiles)
{
    ASSERT_FALSE(s_deb.empty());
    const std::string depends = Execute({"dpkg-deb", "-f", s_deb, "Depends"}).out;
    for (const char* library : {"libc6", "libcurl4", "libqt6widgets6", "libstdc++6"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    EXPECT_NE(Execute({"dpkg-deb", "-f", s_deb, "Recommends"}).out.find("libsecret-tools"), std::string::npos);
    for (const char* file : {"usr/bin/zelp", "usr/lib/postrider/libPostrider.so", "usr/lib/postrider/libPortwell.so",
                             "usr/lib/postrider/libplatform.so", "usr/lib/postrider/librasapi32.so",
                             "usr/share/man/man1/zelp.1.gz", "usr/share/bash-completion/completions/zelp"})
        EXPECT_TRUE(std::filesystem::exists(Root() + "/" + file)) << file;
    // The game server comes along where this build has one.
    if (std::filesystem::exists(std::string(POSTRIDER_BUILD_DIR) + "/bin/zelp-server")) {
        EXPECT_TRUE(std::filesystem::exists(Root() + "/usr/bin/zelp-server"));
        EXPECT_TRUE(std::filesystem::exists(Root() + "/usr/share/man/man1/zelp-server.1.gz"));
    }
    // Every library and program finds the next by a path relative to itself, none by the build's.
    for (const char* file : {"usr/bin/zelp", "usr/lib/postrider/libPostrider.so"}) {
        const std::string dynamic = Execute({"readelf", "-d", Root() + "/" + file}).out;
        EXPECT_NE(dynamic.find("$ORIGIN"), std::string::npos) << dynamic;
        EXPECT_EQ(dynamic.find(POSTRIDER_BUILD_DIR), std::string::npos) << dynamic;
    }
}

TEST_F(InstallTest, TheUnpackedZelpRunsFromAnyFolderWithItsOwnPlugin)
{
    const TempDir work;
    // A folder that is neither the build's nor the root's, and no variable pointing at the build.
    const std::string zelp = Root() + "/usr/bin/zelp";
    const std::vector<std::string> env = {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + work.Path(),
                                          "ZELP_HOME=" + work / "home", "ZELP_KEYRING=off"};
    auto with = [&env](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), env.begin(), env.end());
        return arguments;
    };
    const ChildCommand::Result help = Execute(with({zelp, "--help"}));
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: zelp", 0), 0u);

    ASSERT_EQ(Execute(with({zelp, "game", "set", "Galaxy", "TRNMode=web", "URL=http://127.0.0.1:9/", "Race=R",
                        "Password=p"})).exitStatus, 0);
    const ChildCommand::Result run = Execute(with({"sh", "-c", "cd / && exec \"$0\" run --for 1", zelp}));
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    // The plug-in it loaded answered: the game was handed over and written back with its tag.
    EXPECT_NE(ReadWhole(work / "home/games/Galaxy.game").find("@tag="), std::string::npos);
}

// `man zelp` with the unpacked package's pages.
TEST_F(InstallTest, ManShowsTheOverviewAndEveryCommandsHelp)
{
    const ChildCommand::Result man = Execute({"env", "MANWIDTH=100", "MAN_KEEP_FORMATTING=0", "man", "--no-hyphenation",
                                              "-P", "cat", "-M", Root() + "/usr/share/man", "zelp"});
    ASSERT_EQ(man.exitStatus, 0) << man.err;
    std::string text;
    for (char c : man.out)   // without the overstrike of bold and underlined letters
        if (c == '\b' && !text.empty())
            text.pop_back();
        else
            text += c;
    EXPECT_NE(text.find("zelp - the reference host of the Postrider transport plug-in"), std::string::npos) << text;
    for (const std::string& command : HelpCommands())
        EXPECT_NE(text.find(command), std::string::npos) << command;
    // A line of a command's own help, and one of the overview's options.
    EXPECT_NE(text.find("PswdPOP3Command=CMD"), std::string::npos);
    EXPECT_NE(text.find("--plugin"), std::string::npos);
}

// The completion script of the source tree, sourced by a non-interactive bash that asks it as
// the shell would at a TAB.
class Completion : public ::testing::Test {
protected:
    std::vector<std::string> Complete(const std::string& line)
    {
        const std::string script = std::string(POSTRIDER_SOURCE) + "/dist/zelp.bash";
        const std::string program = "source \"$1\"; COMP_WORDS=($2); COMP_CWORD=${#COMP_WORDS[@]};"
                                    "[[ $2 == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
                                    "_zelp; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const ChildCommand::Result result =
            Execute({"env", "ZELP_HOME=" + m_home, "bash", "-c", program, "bash", script, Zelp() + " " + line});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return Words(result.out);
    }
    void SetUp() override
    {
        for (const char* game : {"Galaxy", "Gamma", "Other"})
            ASSERT_EQ(Execute({Zelp(), "--home", m_home, "game", "set", game, "Race=R"}).exitStatus, 0);
    }
    TempDir m_folder;
    std::string m_home = m_folder / "home";
};

TEST_F(Completion, OffersEveryCommandOfTheHelp)
{
    const std::vector<std::string> offered = Complete("");
    const std::set<std::string> commands = HelpCommands();
    EXPECT_GE(commands.size(), 10u);
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), commands);
}

TEST_F(Completion, OffersSubcommandsOptionsAndGameNames)
{
    const std::vector<std::string> none;
    const struct {
        std::string line;
        std::vector<std::string> expected;
    } cases[] = {
        {"game ", {"keys", "list", "remove", "set", "show", "unset"}},
        {"game s", {"set", "show"}},
        {"game show G", {"Galaxy", "Gamma"}},
        {"game set --force ", {"Galaxy", "Gamma", "Other"}},
        {"game set Galaxy ", none},
        {"inbox ", {"Galaxy", "Gamma", "Other"}},
        {"settings O", {"Other"}},
        {"show --game Ga", {"Galaxy", "Gamma"}},
        {"modem ", {"add", "list", "remove", "test"}},
        {"run --ch", {"--check"}},
        {"--ho", {"--home"}},
        {"help ou", {"outbox"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> offered = Complete(c.line);
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, c.expected) << c.line;
    }
    // The home of --home on the line, not ZELP_HOME's.
    const TempDir other;
    ASSERT_EQ(Execute({Zelp(), "--home", other.Path(), "game", "set", "Elsewhere", "Race=R"}).exitStatus, 0);
    EXPECT_EQ(Complete("--home " + other.Path() + " game show "), std::vector<std::string>{"Elsewhere"});
}

} // namespace
