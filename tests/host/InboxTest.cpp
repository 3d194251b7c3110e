// `zelp inbox` and `zelp show`: what arrived, from the folders and the archive, read in UTF-8.
#include <filesystem>
#include <regex>
#include <set>

#include "ZelpTestSupport.h"
#include "tests/mail/RealServers.h"

namespace {

using InboxTest = ZelpBinaryTest;

// The UTF-8 text that every code page case is expected to show as.
const std::string Russian = "Отчёт о ходе: флот готов, планета наша.\n";
// The test expects `zelp show` to turn each of these three byte strings into Russian, guessing the
// code page or told it with --from.
const std::string In1251 = "\xCE\xF2\xF7\xB8\xF2 \xEE \xF5\xEE\xE4\xE5: \xF4\xEB\xEE\xF2 \xE3\xEE\xF2\xEE\xE2, "
                           "\xEF\xEB\xE0\xED\xE5\xF2\xE0 \xED\xE0\xF8\xE0.\n";
const std::string InKoi8 = "\xEF\xD4\xDE\xA3\xD4 \xCF \xC8\xCF\xC4\xC5: \xC6\xCC\xCF\xD4 \xC7\xCF\xD4\xCF\xD7, "
                           "\xD0\xCC\xC1\xCE\xC5\xD4\xC1 \xCE\xC1\xDB\xC1.\n";
const std::string In866 = "\x8E\xE2\xE7\xF1\xE2 \xAE \xE5\xAE\xA4\xA5: \xE4\xAB\xAE\xE2 \xA3\xAE\xE2\xAE\xA2, "
                          "\xAF\xAB\xA0\xAD\xA5\xE2\xA0 \xAD\xA0\xE8\xA0.\n";

void Write(const std::string& path, const std::string& bytes)
{
    // Creates missing parent folders. Binary mode writes the bytes with no newline translation.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The inbox lines without their time, which the test cannot know for files it made.
std::vector<std::string> WithoutTimes(const std::string& out)
{
    std::vector<std::string> lines;
    // A trailing tab followed by "YYYY-MM-DD HH:MM:SS". Each line must end with it, or the EXPECT
    // names that line.
    static const std::regex time("\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    for (const std::string& line : ZelpBinaryTest::Lines(out)) {
        EXPECT_TRUE(std::regex_search(line, time)) << line;
        lines.push_back(std::regex_replace(line, time, ""));
    }
    return lines;
}

TEST_F(InboxTest, ShowConvertsEveryCodePageToUtf8)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* from;
    } cases[] = {
        {"win.txt", "Turn 12\r\n" + In1251, "1251"},
        {"koi.txt", "Turn 12\r\n" + InKoi8, "koi8-r"},
        {"dos.txt", "Turn 12\r\n" + In866, "866"},
        {"utf.txt", "Turn 12\r\n" + Russian, "utf-8"},
    };
    // Each file is shown twice, once detecting the code page and once told it. The file's CRLF
    // comes out as LF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder / c.name;
        Write(path, c.bytes);
        const auto detected = Zelp({"show", path});
        EXPECT_EQ(detected.exitStatus, 0) << detected.err;
        EXPECT_EQ(detected.out, "Turn 12\n" + Russian);
        EXPECT_EQ(Zelp({"show", "--from", c.from, path}).out, "Turn 12\n" + Russian);
    }
    // Told the wrong code page, zelp believes it.
    EXPECT_NE(Zelp({"show", "--from=koi8-r", m_folder / "win.txt"}).out, "Turn 12\n" + Russian);
    // Usage errors exit with 2, while a file that cannot be read exits with 1.
    ExpectError(Zelp({"show", "--from", "latin9", m_folder / "win.txt"}), 2, "--from takes 1251, koi8-r, 866 or utf-8");
    ExpectError(Zelp({"show", m_folder / "none.txt"}), 1, "cannot read");
    ExpectError(Zelp({"show"}), 2, "exactly one FILE or TURN");
}

TEST_F(InboxTest, ListsTheFoldersAndTheArchiveAndShowsAReportByTurn)
{
    ASSERT_EQ(Zelp({"game", "set", "G", "Game=Race/G"}).exitStatus, 0);   // files begin with "Race_G"
    ASSERT_EQ(Zelp({"game", "set", "Other", "Race=x"}).exitStatus, 0);
    const std::string reports = Home() + "/reports/G";
    const std::string letters = Home() + "/letters/G";
    // Game G's prefix decides what is listed. Race_G_013-2.zip counts as report 13, and (01).trn
    // as listing 12. mt12AB.tmp and Elsewhere_014.rep are not listed, which leaves the 10 lines
    // checked below.
    Write(reports + "/Race_G_012.rep", In1251);
    Write(reports + "/Race_G_013-2.zip", "PK");
    Write(reports + "/Race_G_012(01).trn", "listing");
    Write(reports + "/mt12AB.tmp", "cut off");
    Write(reports + "/Elsewhere_014.rep", "not this game's");
    // The sender P_1 contains an underscore, and the turn is the last _NNN. The .inv files carry
    // no turn.
    Write(letters + "/Race_G_P_1_012.msg", "hello");
    Write(letters + "/Race_G_Orcs_007(02).wal", "to all");
    Write(letters + "/Race_G_Ghost_007.hyp", "far");
    Write(letters + "/Race_G.inv", "welcome");
    Write(letters + "/Race_G-2.inv", "welcome again");
    Write(Home() + "/reports/Other/Other_012.rep", In866);
    // The archive knows when report 12 and the letter arrived, and keeps reports 10 and 11, whose
    // files were removed since (or never were in a folder, as a Direct game's).
    Write(Home() + "/archive/G/Race_G_010.rep", InKoi8);
    Write(Home() + "/archive/G/Race_G_011.rep", InKoi8);
    // Fields are epoch seconds, game, kind, turn, sender and path, separated by tabs. The letter's
    // empty path is filled from the letters folder, and report 12 shows its folder file rather
    // than the archive copy.
    Write(Home() + "/archive/index",
          "999999999\tG\treport\t10\t\t" + Home() + "/archive/G/Race_G_010.rep\n"
          "1000000000\tG\treport\t11\t\t" + Home() + "/archive/G/Race_G_011.rep\n"
          "1000000100\tG\treport\t12\t\t" + Home() + "/archive/G/Race_G_012.rep\n"
          "1000000200\tG\tletter\t12\tP_1\t\n"
          "garbage line\n");

    const auto inbox = Zelp({"inbox", "G"});
    EXPECT_EQ(inbox.exitStatus, 0) << inbox.err;
    // A bad index line is a warning with its line number (5 here), not a failure.
    EXPECT_NE(inbox.err.find("archive/index:5: not a line zelp writes"), std::string::npos) << inbox.err;
    const std::vector<std::string> lines = WithoutTimes(inbox.out);
    ASSERT_EQ(lines.size(), 10u) << inbox.out;
    // The archive's items first, by their times.
    EXPECT_EQ(lines[0], "G\treport\t10\t\t" + Home() + "/archive/G/Race_G_010.rep");
    EXPECT_EQ(lines[1], "G\treport\t11\t\t" + Home() + "/archive/G/Race_G_011.rep");
    EXPECT_EQ(lines[2], "G\treport\t12\t\t" + reports + "/Race_G_012.rep");
    EXPECT_EQ(lines[3], "G\tletter\t12\tP_1\t" + letters + "/Race_G_P_1_012.msg");
    // The files made here, by their times (no order to rely on within a second).
    const std::set<std::string> rest(lines.begin() + 4, lines.end());
    EXPECT_EQ(rest, (std::set<std::string>{
                        "G\tlisting\t12\t\t" + reports + "/Race_G_012(01).trn",
                        "G\treport\t13\t\t" + reports + "/Race_G_013-2.zip",
                        "G\tinvitation\t\t\t" + letters + "/Race_G-2.inv",
                        "G\tinvitation\t\t\t" + letters + "/Race_G.inv",
                        "G\thypercast\t7\tGhost\t" + letters + "/Race_G_Ghost_007.hyp",
                        "G\tbroadcast\t7\tOrcs\t" + letters + "/Race_G_Orcs_007(02).wal",
                    }));
    // 999999999 is 2001-09-09 01:46:39 UTC, which can fall on the 8th or the 9th in local time, so
    // only "2001-09-0" is checked.
    EXPECT_NE(ZelpBinaryTest::Lines(inbox.out)[0].find("\t2001-09-0"), std::string::npos) << inbox.out;
    // Without a game name, the inbox lists every game: G's 10 lines plus Other's one report.
    EXPECT_EQ(WithoutTimes(Zelp({"inbox"}).out).size(), 11u);
    const std::string index = ReadFile(Home() + "/archive/index");
    // Cuts the garbage line so later commands run without the warning. The append further down
    // builds on this trimmed index.
    Write(Home() + "/archive/index", index.substr(0, index.find("garbage")));

    // A turn names the report; the copy stands in for a removed file.
    EXPECT_EQ(Zelp({"show", "--game", "G", "11"}).out, Russian);
    // The ambiguity exits with 2 and names both games, while a turn that no game has exits with 1.
    ExpectError(Zelp({"show", "12"}), 2, "games G, Other have a report of turn 12; choose one with --game GAME");
    EXPECT_EQ(Zelp({"show", "--game", "Other", "12"}).out, Russian);
    ExpectError(Zelp({"show", "99"}), 1, "no report of turn 99");
    ExpectError(Zelp({"inbox", "Nope"}), 1, "unknown game \"Nope\"");

    // A game whose reports are only in the archive (a Direct game's): every one is listed.
    ASSERT_EQ(Zelp({"game", "set", "D", "Race=x"}).exitStatus, 0);
    Write(Home() + "/archive/D/D_000.rep", "zero");
    Write(Home() + "/archive/D/D_001.rep", "one");
    Write(Home() + "/archive/index", ReadFile(Home() + "/archive/index") +
                                         "1000000300\tD\treport\t0\t\t" + Home() + "/archive/D/D_000.rep\n"
                                         "1000000400\tD\treport\t1\t\t" + Home() + "/archive/D/D_001.rep\n");
    const auto direct = Zelp({"inbox", "D"});
    EXPECT_EQ(direct.exitStatus, 0) << direct.err;
    EXPECT_EQ(WithoutTimes(direct.out), (std::vector<std::string>{"D\treport\t0\t\t" + Home() + "/archive/D/D_000.rep",
                                                                  "D\treport\t1\t\t" + Home() + "/archive/D/D_001.rep"}));
}

// The whole way: a real mailbox, the plug-in files a report and a letter, zelp keeps a copy of
// the report and lists and shows both.
TEST_F(InboxTest, WhatTheRealMailboxDeliveredIsListedArchivedAndShown)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    servers.Deliver(user, "From: server@galaxy.test\nSubject: Galaxy report for North\nMessage-ID: <r11@galaxy.test>\n\n"
                          "GALAXY TURN 11\n" + In1251);
    servers.Deliver(user, "From: p1@galaxy.test\nSubject: Galaxy private message from Orcs turn 11\n"
                          "Message-ID: <l11@galaxy.test>\n\n" + In866);
    // The inbox below expects only the two Galaxy items, so this message, whose subject lacks the
    // filter word, is not filed.
    servers.Deliver(user, "From: x@other.test\nSubject: Other report\nMessage-ID: <o1@other.test>\n\nturn 3\n");
    const auto set = Zelp({"game", "set", "Galaxy", "TRNMode=mail", "SrvPOP3=127.0.0.1",
                           "PortPOP3=" + std::to_string(servers.Pop3Port()), "UsrPOP3=" + user, "PswdPOP3=secret",
                           "SubjPOP3=Galaxy"});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.err, "");   // a subject filter: no warning

    const auto run = Zelp({"run", "--check", "--for", "8"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string reports = Home() + "/reports/Galaxy";
    const std::string letters = Home() + "/letters/Galaxy";
    // With no Game setting, the file is named from the game name and the turn.
    ASSERT_TRUE(std::filesystem::exists(reports + "/Galaxy_011.rep")) << run.out;

    const std::vector<std::string> lines = WithoutTimes(Zelp({"inbox"}).out);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{"Galaxy\treport\t11\t\t" + reports + "/Galaxy_011.rep",
                                     "Galaxy\tletter\t11\tOrcs\t" + letters + "/Galaxy_Orcs_011.msg"}));
    // The archive copy is byte for byte the filed report.
    EXPECT_EQ(ReadFile(Home() + "/archive/Galaxy/Galaxy_011.rep"), ReadFile(reports + "/Galaxy_011.rep"));
    EXPECT_EQ(Lines(ReadFile(Home() + "/archive/index")).size(), 2u);

    EXPECT_NE(Zelp({"show", "11"}).out.find(Russian), std::string::npos);
    EXPECT_NE(Zelp({"show", letters + "/Galaxy_Orcs_011.msg"}).out.find(Russian), std::string::npos);
}

} // namespace
