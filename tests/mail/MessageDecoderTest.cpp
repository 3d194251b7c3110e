// Body decoding: letters in three code pages, uuencoded and plain reports, multi-part reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/CMutex.h"
#include "platform/CSingleLock.h"
#include "platform/FileSystem.h"
#include "plugin/HostNotifier.h"
#include "plugin/mail/CMessageDecoder.h"
#include "plugin/profile/CGameProfile.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"

namespace {

const std::string Hello1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";   // the six-letter greeting in Windows-1251

// Builds a CMessageDecoder over a profile whose reports folder is a fresh TempDir and a
// HostNotifier wired to a TestHost, so that both the files written and the host's queries can be
// checked.
class Decoding : public ::testing::Test {
protected:
    // Members are built in declaration order, so configLock and configGame exist before notifier
    // takes them, and decoder, declared last, finds profile and notifier already built.
    Decoding() : notifier(configLock, configGame)
    {
        notifier.SetHost(host.Window(), TestHost::Message);
        profile.Reports = reports.Path().c_str();
        profile.Game = "Galaxy/North";
        // GameFileName supplies the stem of a joined report's name, as in Galaxy_North_014.txt.
        profile.GameFileName = "Galaxy_North";
    }

    // A retrieved message as the fetch step leaves it: in the reports folder, with CRLF.
    std::string Retrieved(const std::string& name, const std::string& text)
    {
        return reports.Write(name, WithCrlf(text));
    }
    std::vector<std::string> SectionFiles()
    {
        std::vector<std::string> files;
        // GetNext returns the item at `pos` and moves `pos` on; `pos` becomes null after the last
        // item, which ends the loop.
        for (POSITION pos = profile.SectionFiles.GetHeadPosition(); pos != nullptr;)
            files.push_back(profile.SectionFiles.GetNext(pos).Str());
        return files;
    }
    int ReportQueries() const
    {
        int count = 0;
        for (const std::string& line : host.Lines())
            count += line.rfind("query report-turn ", 0) == 0;
        return count;
    }
    CString Field(const char* key)
    {
        CString value;
        // A missing key leaves `value` empty, so an absent field compares equal to "".
        profile.MessageFields.Lookup(key, value);
        return value;
    }

    TestHost host;
    CMutex configLock;
    CString configGame;
    HostNotifier notifier;
    TempDir reports;
    CGameProfile profile;
    CMessageDecoder decoder{profile, notifier};
};

} // namespace

TEST_F(Decoding, ParseMessageConvertsTheTextByItsContentTypeAndReadsTheSubject)
{
    struct Case {
        const char* fixture;
        std::string body;
        const char* from;
        const char* to;
    } cases[] = {
        {"letter_koi8.eml", Hello1251 + ", North!\r\n", "Vega", "North"},   // no type: KOI8-R
        {"letter_866.eml", Hello1251 + ", all!\r\n", "Orion", ""},
        {"letter_1251.eml", Hello1251 + ", galaxy!\r\n", "Sirius", ""},
    };
    // Every case writes to the same name "letter", so each case overwrites the previous file.
    for (const Case& c : cases) {
        const std::string path = Retrieved("letter", Fixture(c.fixture));
        // ParseMessage returns 1 on success and leaves its results in profile.MessageFields, which
        // Field reads.
        ASSERT_EQ(decoder.ParseMessage(path.c_str()), 1) << c.fixture;
        EXPECT_EQ(Field("Body").Str(), c.body) << c.fixture;
        EXPECT_STREQ(Field("From"), c.from) << c.fixture;
        EXPECT_STREQ(Field("To"), c.to) << c.fixture;
        EXPECT_STREQ(Field("Turn"), "12") << c.fixture;
        // Header keys are stored lowercased with their colon, as the "subject:" key shows.
        EXPECT_FALSE(Field("subject:").IsEmpty()) << c.fixture;
    }
}

TEST_F(Decoding, ParseMessageTakesSenderAddresseeAndTurnFromTheSubject)
{
    struct Case {
        const char* subject;
        const char* from;
        const char* to;
        const char* turn;
    } cases[] = {
        {"Galaxy private message from Vega to North turn 7", "Vega", "North", "7"},
        {"Galaxy private message from Vega to North for Sirius", "Vega", "Sirius", ""},
        {"Galaxy private message From Vega TURN 9 extra", "", "", "9"},
        {"Galaxy private message from Vega", "Vega", "", ""},
    };
    // The outcomes show the subject grammar. "from X to Y turn N" gives all three fields. A later
    // "for Sirius" becomes the addressee. Capitalised "From" yields no sender while "TURN 9" still
    // yields the turn. A sender alone leaves the addressee and turn empty.
    for (const Case& c : cases) {
        const std::string path =
            Retrieved("letter", std::string("Subject: ") + c.subject + "\nContent-Type: text/plain; charset=1251\n\n\nHi\n");
        ASSERT_EQ(decoder.ParseMessage(path.c_str()), 1) << c.subject;
        EXPECT_STREQ(Field("From"), c.from) << c.subject;
        EXPECT_STREQ(Field("To"), c.to) << c.subject;
        EXPECT_STREQ(Field("Turn"), c.turn) << c.subject;
        EXPECT_STREQ(Field("Body"), "Hi\r\n") << c.subject;   // empty lines at its start skipped
    }
    // A message without a Subject header, and a path with no file, both give 0.
    EXPECT_EQ(decoder.ParseMessage(Retrieved("nosubject", "From: a@b\n\ntext\n").c_str()), 0);
    EXPECT_EQ(decoder.ParseMessage((reports / "missing").c_str()), 0);
}

TEST_F(Decoding, DecodeAttachmentDecodesTheUuencodedFileUnderItsExtension)
{
    // DecodeAttachment takes the path by reference and, on success, replaces it with the path of
    // the decoded file.
    CString path = Retrieved("mail", Fixture("report_uu.eml")).c_str();
    ASSERT_EQ(decoder.DecodeAttachment(path), 1);
    EXPECT_FALSE(decoder.WasSection());
    EXPECT_STREQ(path.Right(4), ".zip");
    // The decoded file lies in the reports folder under a name beginning "mt", with the extension
    // taken from the uuencoded file's name.
    EXPECT_STREQ(path.Left(int(reports.Path().size()) + 3), (reports.Path() + "/mt").c_str());
    // The fixture decodes to every byte value from 0 to 255 four times and then "tail": 1028 bytes
    // in all.
    std::string expected;
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b)
            expected += char(b);
    EXPECT_EQ(ReadWhole(path.Str()), expected + "tail");
    // Decoding an attachment also records the message's subject.
    EXPECT_STREQ(Field("subject:"), "Galaxy turn 13 report for North");
}

TEST_F(Decoding, ADecodedFileNeverReplacesAnEarlierOneOfTheSameNumber)
{
    // Temporary numbers are handed out in sequence: the next few ".zip" names are taken already
    // (a report the host refused earlier keeps such a name).
    char probe[MAX_PATH] = {};
    // With 0 as its number, GetTempFileNameA creates a file and returns its name, whose four hex
    // digits after "mt" reveal the next number in sequence. For a probe "mt1A2F.tmp", next is
    // 0x1A30 and the names taken are mt1A30.zip, mt1A31.zip and mt1A32.zip; the mask keeps four
    // hex digits across the wrap past FFFF.
    ASSERT_NE(GetTempFileNameA(reports.Path().c_str(), "mt", 0, probe), 0u);
    const unsigned next = unsigned(std::stoul(std::string(probe).substr(reports.Path().size() + 3, 4), nullptr, 16)) + 1;
    // The probe is deleted so that only the three ".zip" names stand in the decoder's way.
    DeleteFileA(probe);
    std::vector<std::string> taken;
    for (unsigned n = next; n < next + 3; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "mt%04X.zip", n & 0xFFFFu);
        taken.push_back(reports.Write(name, "an earlier report"));
    }
    CString path = Retrieved("mail", Fixture("report_uu.eml")).c_str();
    ASSERT_EQ(decoder.DecodeAttachment(path), 1);
    for (const std::string& earlier : taken) {
        EXPECT_STRNE(path, earlier.c_str());
        EXPECT_EQ(ReadWhole(earlier), "an earlier report");
    }
    // 4 × 256 + 4 = 1028 bytes shows that the new file holds the whole decoded attachment.
    EXPECT_EQ(ReadWhole(path.Str()).size(), 4u * 256u + 4u);
}

TEST_F(Decoding, DecodeAttachmentGivesAPlainReportItsBodyText)
{
    CString path = Retrieved("mail", Fixture("report_plain.eml")).c_str();
    ASSERT_EQ(decoder.DecodeAttachment(path), 1);
    // A report without a begin line is written as a ".tmp" file holding the body as it stands,
    // including its leading empty line and both dots of the dotted line.
    EXPECT_STREQ(path.Right(4), ".tmp");
    EXPECT_EQ(ReadWhole(path.Str()), "\r\nGALAXY TURN 12\r\nPlanets: 7\r\n..a line that begins with two dots\r\n");

    // With an empty body, DecodeAttachment returns 0 and leaves the path unchanged.
    CString empty = Retrieved("empty", "Subject: x report y\n\n").c_str();
    const CString before = empty;
    EXPECT_EQ(decoder.DecodeAttachment(empty), 0);
    EXPECT_STREQ(empty, before);
}

TEST_F(Decoding, ServerTextInABeginOrSectionLineCannotEscapeTheFolderOrExhaustMemory)
{
    // Names with "..", "/" or a control byte: a name with a path in it falls back to ".tmp",
    // "report.z" keeps ".z", and a control byte cuts the extension short at ".ex".
    struct Case {
        const char* body;
        const char* suffix;   // of the result file's name
    } cases[] = {
        {"begin 644 ../../../../tmp/evil./../../x\n#0V%T\nend\n", ".tmp"},
        {"begin 644 report.z/../../x\n#0V%T\nend\n", ".tmp"},
        {"begin 644 report.z\n#0V%T\nend\n", ".z"},
        {"begin 644 name.ex\x01t\n#0V%T\nend\n", ".ex"},
    };
    for (const Case& c : cases) {
        CString path = Retrieved("mail", std::string("Subject: x report y\n\n") + c.body).c_str();
        ASSERT_EQ(decoder.DecodeAttachment(path), 1) << c.body;
        EXPECT_STREQ(path.Right(int(strlen(c.suffix))), c.suffix) << c.body;
        EXPECT_STREQ(path.Left(int(reports.Path().size()) + 1), (reports.Path() + "/").c_str());
        // No "/" after the folder prefix, so the result sits directly in the reports folder.
        EXPECT_EQ(path.Find('/', int(reports.Path().size()) + 1), -1) << path.Str();
        EXPECT_EQ(ReadWhole(path.Str()), "Cat");
    }

    // A section number far beyond any report is text, not a section to wait for.
    CString huge = Retrieved("huge", "Subject: x report y\n\nsection 2147483647 file big set\nbody\n").c_str();
    ASSERT_EQ(decoder.DecodeAttachment(huge), 1);
    EXPECT_FALSE(decoder.WasSection());
    EXPECT_TRUE(SectionFiles().empty());
}

TEST_F(Decoding, ASectionMessageIsRegisteredForJoining)
{
    const std::string retrieved = Retrieved("part2", Fixture("section_2.eml"));
    CString path = retrieved.c_str();
    // Part 2 of a set yields no file of its own: DecodeAttachment returns 0, WasSection is true,
    // the path stays as it was and the file joins SectionFiles.
    EXPECT_EQ(decoder.DecodeAttachment(path), 0);   // nothing before its "section" line
    EXPECT_TRUE(decoder.WasSection());
    EXPECT_STREQ(path, retrieved.c_str());
    EXPECT_EQ(SectionFiles(), std::vector<std::string>{retrieved});
}

TEST_F(Decoding, JoinSectionsJoinsASetOnlyWhenAllOfItHasArrived)
{
    // ReportTurnAnswer is the host's reply to the report-turn query; 14 gives the "_014" in the
    // joined report's name.
    host.ReportTurnAnswer = 14;
    // An empty list gives 0; once files wait, each call gives 1 whether or not the set could be
    // joined.
    EXPECT_EQ(decoder.JoinSections(), 0);   // nothing waits
    for (const int part : {2, 3, 1}) {
        CString path = Retrieved("part" + std::to_string(part), Fixture("section_" + std::to_string(part) + ".eml")).c_str();
        EXPECT_EQ(decoder.DecodeAttachment(path), 0);
        EXPECT_EQ(decoder.JoinSections(), 1);
        // After parts 2 and 3 the list holds 1 and then 2 files and the host is not asked. Part 1
        // completes the set, and then the join empties the list and leaves only the joined report
        // in the folder.
        if (part != 1) {
            EXPECT_EQ(SectionFiles().size(), part == 2 ? 1u : 2u);
            EXPECT_EQ(ReportQueries(), 0);
        }
    }
    EXPECT_TRUE(SectionFiles().empty());
    EXPECT_EQ(FilesIn(reports.Path()), std::vector<std::string>{"Galaxy_North_014.txt"});
    EXPECT_EQ(ReadWhole(reports / "Galaxy_North_014.txt"), Fixture("section_expected.txt"));
}

// A section that arrives twice (sent again by the server) leaves the list with its set.
TEST_F(Decoding, ASectionThatCameTwiceLeavesTheListWhenItsSetIsJoined)
{
    host.ReportTurnAnswer = 14;
    // "2 again" reads the section_2 fixture under another file name, so the same section arrives
    // in two files.
    for (const std::string part : {"2", "2 again", "1", "3"}) {
        CString path = Retrieved("part" + part, Fixture("section_" + part.substr(0, 1) + ".eml")).c_str();
        decoder.DecodeAttachment(path);
    }
    // Both copies of part 2 are registered; a single join removes all four entries.
    EXPECT_EQ(SectionFiles().size(), 4u);
    EXPECT_EQ(decoder.JoinSections(), 1);
    EXPECT_TRUE(SectionFiles().empty());
    EXPECT_EQ(FilesIn(reports.Path()), std::vector<std::string>{"Galaxy_North_014.txt"});
    EXPECT_EQ(ReadWhole(reports / "Galaxy_North_014.txt"), Fixture("section_expected.txt"));
}

TEST_F(Decoding, JoinSectionsNeverJoinsAnIncompleteOrUnnamedSet)
{
    host.ReportTurnAnswer = 14;
    // Parts 1 and 3 only, so part 2 is missing from the set.
    for (const int part : {1, 3}) {
        CString path = Retrieved("part" + std::to_string(part), Fixture("section_" + std::to_string(part) + ".eml")).c_str();
        decoder.DecodeAttachment(path);
    }
    // A set name with no blank behind it is not registered; a huge number is not honoured.
    const std::string unnamed = Retrieved("unnamed", "Subject: r\n\nsection 1 file lastword\nbegin 644 x.txt\nend\n");
    const std::string huge = Retrieved("huge", "Subject: r\n\nsection 2147483647 file huge set\n#0V%T\nend\n");
    // Added straight to the list, because decoding would not register either of them.
    profile.SectionFiles.AddTail(unnamed.c_str());
    profile.SectionFiles.AddTail(huge.c_str());
    // Each pass returns 1 yet joins nothing: all four entries stay and the host is never asked for
    // a turn.
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(decoder.JoinSections(), 1);
    EXPECT_EQ(SectionFiles().size(), 4u);
    EXPECT_EQ(ReportQueries(), 0);
}

TEST_F(Decoding, AnUnreadableSectionFileLeavesTheListAndHoldsUpNothing)
{
    host.ReportTurnAnswer = 14;
    // Listed first and never created, so the first join meets an unreadable file.
    profile.SectionFiles.AddTail((reports / "vanished").c_str());
    for (const int part : {1, 2, 3}) {
        CString path = Retrieved("part" + std::to_string(part), Fixture("section_" + std::to_string(part) + ".eml")).c_str();
        decoder.DecodeAttachment(path);
    }
    EXPECT_EQ(decoder.JoinSections(), 1);   // ends at the missing file and drops it
    EXPECT_EQ(SectionFiles().size(), 3u);
    // Without the missing entry, the second pass finds the whole set and joins it.
    EXPECT_EQ(decoder.JoinSections(), 1);
    EXPECT_TRUE(SectionFiles().empty());
    EXPECT_EQ(ReadWhole(reports / "Galaxy_North_014.txt"), Fixture("section_expected.txt"));
}

TEST_F(Decoding, AJoinedReportTheHostRefusesKeepsItsTemporaryName)
{
    // -1 is a refusal from the host, so the joined file keeps its temporary "mt" name with a
    // ".txt" extension.
    host.ReportTurnAnswer = -1;
    for (const int part : {1, 2, 3}) {
        CString path = Retrieved("part" + std::to_string(part), Fixture("section_" + std::to_string(part) + ".eml")).c_str();
        decoder.DecodeAttachment(path);
    }
    EXPECT_EQ(decoder.JoinSections(), 1);
    const std::vector<std::string> files = FilesIn(reports.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(0, 2), "mt");
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".txt");
    EXPECT_EQ(ReadWhole(reports / files[0]), Fixture("section_expected.txt"));
}

TEST_F(Decoding, JoinSectionsGivesUpWhenTheSectionLockStaysTaken)
{
    // A nonexistent path: an unreadable entry is dropped whenever a join runs, so a list still
    // holding it shows that JoinSections left it alone.
    profile.SectionFiles.AddTail("/nowhere/part");
    std::atomic<bool> held{false}, release{false};
    // The holder keeps SectionLock until it is told to release it, which happens only after
    // JoinSections returns; JoinSections must therefore stop waiting on its own, or the test
    // hangs.
    std::thread holder([&] {
        CSingleLock lock(&profile.SectionLock, TRUE);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Waiting for `held` ensures the lock is taken before JoinSections runs.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(decoder.JoinSections(), 0);
    release = true;
    holder.join();
    EXPECT_EQ(SectionFiles().size(), 1u);
}
