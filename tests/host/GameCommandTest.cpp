// `zelp game ...` and the command line, driven through the binary.
#include <filesystem>

#include "ZelpTestSupport.h"
#include "host/GameKeys.h"
#include "host/TextEscape.h"

namespace {

using GameCommandTest = ZelpBinaryTest;

// The names hold blanks, a slash, dot names, quotes, non-ASCII and control bytes, a leading dash
// and "%"; "--" ends the options, so "-dash" is read as a name.
TEST_F(GameCommandTest, OddNamesAndValuesRoundTrip)
{
    const std::vector<std::string> names = {
        "Demo", "two words", "a/b", "..", ".", "it's \"quoted\"", "\xC3\x9C" "ber", "line\nbreak\tand\x01",
        "-dash", "100%",
    };
    for (const std::string& name : names) {
        // Plain, Eq, Empty and Blank are not known game keys, so --force is needed to store them;
        // the value keeps every "=" after the first one, may be empty, and keeps blanks at both
        // ends.
        const auto set = Zelp({"game", "set", "--force", "--", name, "Plain=x", "Eq=a=b=c", "Empty=", "Blank=  both ends  "});
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        EXPECT_EQ(set.err, "");
        // A second set merges into the stored game: only Plain changes and the other keys stay.
        ASSERT_EQ(Zelp({"game", "set", "--force", "--", name, "Plain=y"}).exitStatus, 0);
        const auto show = Zelp({"game", "show", "--", name});
        EXPECT_EQ(show.exitStatus, 0) << show.err;
        // show prints the keys in sorted order, one KEY=VALUE per line; the name is streamed
        // escaped so a failure message stays readable.
        EXPECT_EQ(show.out, "Blank=  both ends  \nEmpty=\nEq=a=b=c\nPlain=y\n") << TextEscape::Escape(name);
    }

    // game list prints every name through TextEscape::Escape, in the byte order that std::sort
    // gives.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string expected;
    for (const std::string& name : sorted)
        expected += TextEscape::Escape(name) + "\n";
    EXPECT_EQ(Zelp({"game", "list"}).out, expected);

    // No name reaches the file system as it is.
    for (const auto& entry : std::filesystem::directory_iterator(Home() + "/games")) {
        const std::string file = entry.path().filename().string();
        // Every file in HOME/games uses only the characters GameFileName stems are made of, and
        // none is a folder, so names such as "a/b" and ".." created no paths of their own.
        EXPECT_EQ(file.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-%"),
                  std::string::npos) << file;
        EXPECT_TRUE(entry.is_regular_file()) << file;
    }

    // Removing each name empties the list, and showing a removed game then fails with status 1.
    for (const std::string& name : names)
        EXPECT_EQ(Zelp({"game", "remove", "--", name}).exitStatus, 0);
    EXPECT_EQ(Zelp({"game", "list"}).out, "");
    ExpectError(Zelp({"game", "show", "Demo"}), 1, "unknown game");
}

// A value with every byte from 1 to 255 must come back from show as one line that
// TextEscape::Unescape turns back into the same bytes.
TEST_F(GameCommandTest, EveryValueByteSurvivesSetAndShow)
{
    std::string value;
    for (int b = 1; b < 256; ++b)   // an argument cannot hold a zero byte
        value += static_cast<char>(b);
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "Key=" + value}).exitStatus, 0);
    const auto show = Zelp({"game", "show", "G"});
    // Line breaks and other control bytes inside the value are escaped, so show prints exactly one
    // line.
    ASSERT_EQ(Lines(show.out).size(), 1u);
    std::string shown;
    std::string reason;
    // substr(4) drops the "Key=" prefix and leaves only the escaped value.
    ASSERT_TRUE(TextEscape::Unescape(Lines(show.out)[0].substr(4), shown, reason)) << reason;
    EXPECT_EQ(shown, value);
}

// In these cases status 1 marks a game that does not exist and status 2 a malformed command line;
// a 300-byte name is refused as too long.
TEST_F(GameCommandTest, ErrorsAreOneLineWithAStatus)
{
    // Race is a known key, so no --force is needed; the final show checks that none of the refused
    // commands changed it.
    ASSERT_EQ(Zelp({"game", "set", "Demo", "Race=Orcs"}).exitStatus, 0);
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
        {{"game", "set", "", "Race=1"}, 2, "must not be empty"},
        {{"game", "set", std::string(300, 'x'), "Race=1"}, 2, "too long"},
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
    EXPECT_EQ(Zelp({"game", "show", "Demo"}).out, "Race=Orcs\n");
}

TEST_F(GameCommandTest, AHomeThatIsNoFolderIsAClearError)
{
    // The home path becomes a regular file holding text, so each command must fail on it with
    // status 1 and name the path.
    std::ofstream(Home()) << "not a folder";
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"game", "list"}, {"game", "show", "Demo"}, {"game", "set", "Demo", "Race=1"}, {"run", "--for", "0"}}) {
        // The trace uses the first two arguments, and each case has at least two.
        SCOPED_TRACE(arguments.front() + " " + arguments[1]);
        ExpectError(Zelp(arguments), 1, "cannot use home " + Home() + ": not a folder");
    }
}

TEST_F(GameCommandTest, MalformedSettingsWarnKeepGoodLinesAndAreBackedUpBeforeARewrite)
{
    // The set creates games/Demo.game; the file is then overwritten by hand, so Marker=1 is gone.
    ASSERT_EQ(Zelp({"game", "set", "--force", "Demo", "Marker=1"}).exitStatus, 0);
    const std::string path = Home() + "/games/Demo.game";
    // The third, fourth and last lines are bad; the last has no line end yet its entry is still
    // kept, as in SettingsFile::Parse.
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
    // Only the good entries are shown, sorted, and the "@tag" line is not listed.
    EXPECT_EQ(show.out, "Letters=/l\nRace=Orcs\nReports=/r\n");
    const std::vector<std::string> warnings = Lines(show.err);
    ASSERT_EQ(warnings.size(), 3u) << show.err;
    // Each warning names the file and the bad line, one warning per bad line.
    for (const char* line : {":3: ", ":4: ", ":6: "})
        EXPECT_NE(show.err.find("zelp: warning: " + path + line), std::string::npos) << line;
    EXPECT_EQ(ReadFile(path), original);   // reading never rewrites

    // Rewriting a file that had bad lines first copies it to Demo.game.bak and reports that path
    // on standard error.
    const auto set = Zelp({"game", "set", "--force", "Demo", "New=1"});
    EXPECT_EQ(set.exitStatus, 0);
    EXPECT_NE(set.err.find(path + ".bak"), std::string::npos) << set.err;
    EXPECT_EQ(ReadFile(path + ".bak"), original);
    // The rewrite kept only the good entries plus New, so reading the file again gives no
    // warnings.
    const auto again = Zelp({"game", "show", "Demo"});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out, "Letters=/l\nNew=1\nRace=Orcs\nReports=/r\n");

    // A second bad rewrite keeps the first backup and adds another.
    { std::ofstream(path, std::ios::app) << "more junk\n"; }
    // The appended junk makes this rewrite back up again; since Demo.game.bak already exists, the
    // copy goes to Demo.game.bak.1 and the first backup stays as it was.
    EXPECT_EQ(Zelp({"game", "set", "--force", "Demo", "New=2"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(path + ".bak"), original);
    EXPECT_NE(ReadFile(path + ".bak.1").find("more junk"), std::string::npos);
}

// Each help call must exit with 0, write nothing to standard error, and contain every fragment;
// "--help" after other arguments, as in the send and dialup add cases, still prints help instead
// of running the command.
TEST_F(GameCommandTest, HelpDescribesEveryCommand)
{
    const struct {
        std::vector<std::string> arguments;
        std::vector<const char*> fragments;
    } cases[] = {
        {{"--help"}, {"game set [--force] NAME KEY=VALUE", "game unset NAME KEY", "game keys", "--mail|--web|--direct",
                      "game show [--all]", "inbox [GAME]", "show [--from CODEPAGE] [--game GAME] FILE|TURN", "game remove", "game list", "run [--for SECONDS]", "--home",
                      "--plugin", "send GAME --id ID", "outbox [list]", "outbox show ID", "outbox remove ID", "menu",
                      "convert ENTRY", "dialup list|add|remove|lines|next|log"}},
        {{"help"}, {"Usage: zelp"}},
        {{"game", "--help"}, {"game set NAME", "first \"=\"", "FILE.bak"}},
        {{"game", "set", "--help"}, {"game set NAME", "--force", "nearest known one", "SubjPOP3", "--all", "*****",
                                      "HOME/reports/NAME", "game unset NAME KEY"}},
        {{"inbox", "--help"}, {"GAME  KIND  TURN  SENDER  FILE  WHEN", "HOME/archive"}},
        {{"show", "--help"}, {"--from koi8-r", "--game GAME", "UTF-8"}},
        {{"help", "show"}, {"Windows-1251"}},
        {{"run", "--help"}, {"--check", "SIGINT", "status TEXT", "query report-turn PATH -> N", "word \"turn\"", "first 200 lines"}},
        {{"help", "run"}, {"word \"turn\""}},
        {{"run", "--help"}, {"archived PATH", "HOME/archive/NAME/GAME_TTT.rep", "HOME/archive/@unsorted/FILE"}},
        {{"game", "--help"}, {"A Direct game talks", "TRNMode=direct Direct=127.0.0.1 PortDirect=3667"}},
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

TEST_F(GameCommandTest, SetChecksKeysAndValuesAndRefusesWithOneLine)
{
    ASSERT_EQ(Zelp({"game", "set", "G", "Race=Orcs"}).exitStatus, 0);
    // Near-miss keys get a suggestion of the closest known key, unknown keys name the listing
    // command and --force, numeric keys state their range, a leading "+" is refused, blanks around
    // the key are refused with the corrected form, and N.* and TLS.* keys are refused as the
    // plug-in's own.
    const struct {
        std::string assignment;
        const char* fragment;
    } refused[] = {
        {"Srvpop3=127.0.0.1", "unknown key \"Srvpop3\"; did you mean SrvPOP3?"},
        {"trnmode=1", "did you mean TRNMode?"},
        {"PswdPop=x", "did you mean PswdPOP3?"},
        {"Frobnicate=1", "unknown key \"Frobnicate\" (zelp game keys lists them; --force stores it anyway)"},
        {"PortPOP3=abc", "PortPOP3 must be a number from 1 to 65535, not \"abc\""},
        {"PortPOP3=", "PortPOP3 must be"},
        {"PortSMTP=0", "PortSMTP must be a number from 1 to 65535"},
        {"PortSMTP=65536", "PortSMTP must be"},
        {"PortSMTP=+25", "PortSMTP must be"},
        {"PortDirect=70000", "PortDirect must be a number from 0 to 65535"},
        {"Days=-1", "Days must be a number from 0 to 4294967295"},
        {"Every=4294967296", "Every must be"},
        {"TRNMode=7", "TRNMode must be 0 (web), 1 (mail) or 2 (Direct), not \"7\""},
        {"TRNMode=pop3", "TRNMode must be 0 (web), 1 (mail) or 2 (Direct)"},
        {"Race =Orcs", "the key \"Race \" has blanks around \"=\"; write Race=Orcs"},
        {" Race=Orcs", "write Race=Orcs"},
        {"N.0=<id>", "\"N.0\" is kept by the plug-in itself"},
        {"TLS.3=1", "kept by the plug-in itself"},
    };
    // UsrPOP3=me is valid, so status 2 and the unchanged show after the loop prove that the whole
    // command is refused, not only the bad argument.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.assignment);
        // One bad argument among good ones stores none of them.
        ExpectError(Zelp({"game", "set", "G", "UsrPOP3=me", c.assignment}), 2, c.fragment);
    }
    EXPECT_EQ(Zelp({"game", "show", "G"}).out, "Race=Orcs\n");

    // Accepted values are stored in the form the plug-in writes back.
    ASSERT_EQ(Zelp({"game", "set", "G", "TRNMode=mail", "PortPOP3=0110", "Days=4294967295", "PortDirect=0",
                    "SubjPOP3=Galaxy", "Suffix= keeps its blanks "})
                  .exitStatus,
              0);
    // TRNMode=mail is stored as 1 and PortPOP3=0110 as 110; Days at 4294967295 and PortDirect=0
    // are in range, and the blanks in Suffix are kept.
    EXPECT_EQ(Zelp({"game", "show", "G"}).out,
              "Days=4294967295\nPortDirect=0\nPortPOP3=110\nRace=Orcs\nSubjPOP3=Galaxy\nSuffix= keeps its blanks \n"
              "TRNMode=1\n");
    // Mode names match in any letter case: "web" gives 0 and "DIRECT" gives 2; mode[0] picks which
    // line to expect.
    for (const char* mode : {"web", "DIRECT"}) {
        ASSERT_EQ(Zelp({"game", "set", "G", std::string("TRNMode=") + mode}).exitStatus, 0);
        EXPECT_NE(Zelp({"game", "show", "G"}).out.find(mode[0] == 'w' ? "TRNMode=0\n" : "TRNMode=2\n"),
                  std::string::npos);
    }

    // --force stores what it is given, as it is.
    const auto forced = Zelp({"game", "set", "--force", "G", "PortPOP3=abc", "Srvpop3=x", "TRNMode=7", "Race =Elves"});
    // With --force, an unknown key, out-of-range values and a key with a blank before "=" are all
    // stored and shown exactly as given.
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    const std::string shown = Zelp({"game", "show", "G"}).out;
    for (const char* line : {"PortPOP3=abc\n", "Srvpop3=x\n", "TRNMode=7\n", "Race =Elves\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
}

TEST_F(GameCommandTest, UnsetRemovesKeysAndRefusesStrangers)
{
    ASSERT_EQ(Zelp({"game", "set", "G", "Race=Orcs", "Password=pw", "PortPOP3=995"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "Odd key=1"}).exitStatus, 0);
    // SrvSMTP is a known key the game does not hold, and unsetting it is still accepted; "Odd key"
    // was stored with --force and can be removed by its exact name.
    const auto unset = Zelp({"game", "unset", "G", "Password", "PortPOP3", "Odd key", "SrvSMTP"});
    EXPECT_EQ(unset.exitStatus, 0) << unset.err;
    EXPECT_EQ(Zelp({"game", "show", "G"}).out, "Race=Orcs\n");

    // A key the game does not hold and that is not a known key is refused with status 2 and a
    // suggestion from the game's keys; a game that does not exist gives status 1.
    ExpectError(Zelp({"game", "unset", "G", "Rase"}), 2, "game \"G\" has no key \"Rase\"; did you mean Race?");
    ExpectError(Zelp({"game", "unset", "G"}), 2, "needs NAME and at least one KEY");
    ExpectError(Zelp({"game", "unset", "Nope", "Race"}), 1, "unknown game \"Nope\"");
    EXPECT_EQ(Zelp({"game", "show", "G"}).out, "Race=Orcs\n");
}

TEST_F(GameCommandTest, ShowHidesThePlugInsOwnKeysAndMasksPasswords)
{
    // --force is needed because N.0 and TLS.0 are refused without it, as the previous test shows.
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "Password=pw", "PswdPOP3=secret", "Race=Orcs", "N.0=<id@x>",
                    "V.0.type=114", "V.0.name=<id@x>", "V.0.url=0", "SF.0=/tmp/part", "TLS.0=1", "Notes=N.1"})
                  .exitStatus,
              0);
    // The tag, version and Password2 lines are appended straight to the file, bypassing set.
    const std::string path = Home() + "/games/G.game";
    { std::ofstream(path, std::ios::app) << "@tag=SK\n@version=100\nPassword2=x\n"; }

    const auto show = Zelp({"game", "show", "G"});
    EXPECT_EQ(show.exitStatus, 0) << show.err;
    // By default the "@" lines and the N.*, V.*, SF.* and TLS.* keys are hidden, while "Notes=N.1"
    // stays because only the key is checked; Password and PswdPOP3 are masked as *****, but
    // Password2 is shown as it is.
    EXPECT_EQ(show.out, "Notes=N.1\nPassword=*****\nPassword2=x\nPswdPOP3=*****\nRace=Orcs\n");
    const auto all = Zelp({"game", "show", "--all", "G"});
    // --all adds the hidden lines into the same sorted order, and passwords are still masked.
    EXPECT_EQ(all.out,
              "@tag=SK\n@version=100\nN.0=<id@x>\nNotes=N.1\nPassword=*****\nPassword2=x\nPswdPOP3=*****\nRace=Orcs\n"
              "SF.0=/tmp/part\nTLS.0=1\nV.0.name=<id@x>\nV.0.type=114\nV.0.url=0\n");
    // An empty password is shown as empty: nothing to hide.
    ASSERT_EQ(Zelp({"game", "set", "G", "Password="}).exitStatus, 0);
    EXPECT_NE(Zelp({"game", "show", "G"}).out.find("Password=\n"), std::string::npos);
    // The error names the unknown option.
    ExpectError(Zelp({"game", "show", "--every", "G"}), 2, "unknown option \"--every\"");
}

TEST_F(GameCommandTest, TemplatesListWhatAConnectionTypeNeedsAndWhatIsMissing)
{
    // A new game: nothing stored yet, everything the type needs is missing.
    const auto fresh = Zelp({"game", "set", "G", "--mail"});
    EXPECT_EQ(fresh.exitStatus, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("A mail game (TRNMode=1) uses these keys:"), std::string::npos) << fresh.out;
    // "Still missing" is a ready command line: TRNMode=1 first, then each needed key with "..." as
    // its value.
    EXPECT_NE(fresh.out.find("Still missing: zelp game set G TRNMode=1 SrvSMTP=... SrvPOP3=... UsrPOP3=... "
                             "PswdPOP3=... FrmSMTP=... ToSMTP=...\n"),
              std::string::npos)
        << fresh.out;
    EXPECT_EQ(Zelp({"game", "list"}).out, "");   // listing stores nothing

    // Keys given with the template are stored first; passwords stay hidden; the subject filter
    // is warned about while it is empty.
    const auto partial = Zelp({"game", "set", "G", "--mail", "TRNMode=1", "SrvPOP3=127.0.0.1", "UsrPOP3=me",
                               "PswdPOP3=secret", "SrvSMTP=127.0.0.1", "FrmSMTP=me@x", "ToSMTP=server@x"});
    EXPECT_EQ(partial.exitStatus, 0);
    // The keys given with the template are stored before it is printed, so nothing needed is
    // missing.
    EXPECT_NE(partial.out.find("Nothing needed is missing.\n"), std::string::npos) << partial.out;
    EXPECT_EQ(partial.out.find("secret"), std::string::npos) << partial.out;
    EXPECT_NE(partial.out.find("set: *****"), std::string::npos) << partial.out;
    // The stored PswdPOP3 appears only as "set: *****", and PortPOP3, which was not given, shows
    // its default 110.
    EXPECT_NE(partial.out.find("default: 110"), std::string::npos) << partial.out;
    // The only warning is about the empty SubjPOP3 subject filter.
    ASSERT_EQ(Lines(partial.err).size(), 1u) << partial.err;
    EXPECT_NE(partial.err.find("zelp: warning: game \"G\" checks mail without a subject filter (SubjPOP3)"),
              std::string::npos);
    const auto filtered = Zelp({"game", "set", "G", "SubjPOP3=Galaxy"});
    // Once SubjPOP3 is set, the warning is gone.
    EXPECT_EQ(filtered.err, "");

    const auto direct = Zelp({"game", "set", "G", "--direct"});
    EXPECT_NE(direct.out.find("A Direct game (TRNMode=2) uses these keys:"), std::string::npos) << direct.out;
    // The game still stores TRNMode=1 from the mail step, so the Direct template lists TRNMode=2
    // as missing along with its own keys, and no mail key appears.
    EXPECT_NE(direct.out.find("Still missing: zelp game set G TRNMode=2 Race=... Password=... Direct=... PortDirect=...\n"), std::string::npos)
        << direct.out;
    EXPECT_EQ(direct.out.find("SrvPOP3"), std::string::npos) << direct.out;
    // TRNMode=web is accepted here, and the web template lists Days.
    const auto web = Zelp({"game", "set", "G", "--web", "TRNMode=web", "URL=http://x/", "BackURL=http://x/o",
                           "Race=Orcs", "Password=pw"});
    EXPECT_NE(web.out.find("Nothing needed is missing.\n"), std::string::npos) << web.out;
    EXPECT_NE(web.out.find("Days"), std::string::npos) << web.out;
}

TEST_F(GameCommandTest, KeysDocumentsEveryKeyWithItsTypeAndDefault)
{
    const auto keys = Zelp({"game", "keys"});
    EXPECT_EQ(keys.exitStatus, 0);
    // Each key's name is on its own line, followed by its meaning indented four spaces.
    for (const GameKeys::Key& key : GameKeys::All())
        EXPECT_NE(keys.out.find(std::string("\n") + key.name + "\n    " + key.meaning + "\n"), std::string::npos)
            << key.name;
    for (const char* fragment : {"type: port 1-65535; default: 110", "type: number 0-2; default: 2",
                                 "default: HOME/reports/NAME", "N.*, V.*, SF.*, TLS.*"})
        EXPECT_NE(keys.out.find(fragment), std::string::npos) << fragment;
    // Extra arguments to game keys are refused with status 2.
    ExpectError(Zelp({"game", "keys", "x"}), 2, "takes no arguments");
}

// A run gives every game its own folders and its name as Game; folders a game stored stay; a key
// removed after the plug-in saved the map gets the plug-in's default again.
TEST_F(GameCommandTest, ARunFillsSensibleDefaultsAndKeepsStoredFolders)
{
    // The custom folder lies under the test's own folder, outside HOME.
    const std::string custom = m_folder / "custom";
    ASSERT_EQ(Zelp({"game", "set", "New", "TRNMode=2"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"game", "set", "Old", "TRNMode=2", "Reports=" + custom, "Letters=" + custom}).exitStatus, 0);
    // A run of 0.2 seconds is enough for the stored games to gain their filled-in keys.
    ASSERT_EQ(Zelp({"run", "--for", "0.2"}).exitStatus, 0);

    const std::string fresh = Zelp({"game", "show", "New"}).out;
    // New gets its name as Game and per-game Reports and Letters paths under HOME, and the run
    // creates both folders.
    for (const std::string& line : {std::string("Game=New\n"), "Reports=" + Home() + "/reports/New\n",
                                    "Letters=" + Home() + "/letters/New\n"})
        EXPECT_NE(fresh.find(line), std::string::npos) << line << " in\n" << fresh;
    EXPECT_TRUE(std::filesystem::is_directory(Home() + "/reports/New"));
    EXPECT_TRUE(std::filesystem::is_directory(Home() + "/letters/New"));
    const std::string old = Zelp({"game", "show", "Old"}).out;
    // Old keeps the custom Reports path it stored but still gains Game.
    EXPECT_NE(old.find("Reports=" + custom + "\n"), std::string::npos) << old;
    EXPECT_NE(old.find("Game=Old\n"), std::string::npos) << old;

    ASSERT_EQ(Zelp({"game", "unset", "New", "PortPOP3", "Game"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"run", "--for", "0.2"}).exitStatus, 0);
    const std::string again = Zelp({"game", "show", "New"}).out;
    // PortPOP3 comes back as 110 and Game as New after the next run.
    EXPECT_NE(again.find("PortPOP3=110\n"), std::string::npos) << again;
    EXPECT_NE(again.find("Game=New\n"), std::string::npos) << again;
}

} // namespace
