// The mailbox check end to end, as the host sees it: the plug-in is loaded through its exports
// with a test host window, a game of connection type SMTP/POP3 checks a real POP3 mailbox, and
// its reports and letters land in their folders under their names.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "plugin/Exports.h"
#include "plugin/connectivity/ConnectionEvents.h"
#include "plugin/mail/CMailCheck.h"
#include "plugin/mail/CSocketStream.h"
#include "plugin/profile/CGameProfile.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/mail/RealServers.h"
#include "tests/mail/ScriptedServer.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds the bytes the decoded uuencoded report is compared against: every byte value from 0 to
// 255 in order, four times over, then "tail", 4 × 256 + 4 = 1028 bytes. The cut-off report test
// compares against a prefix of it.
std::string Payload()
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
    return bytes + "tail";
}

// Each test gets a fresh host, a temporary root with reports and letters folders, and a map for
// saved settings. SetUp shortens the idle step and loads the plug-in against the host window.
// TearDown prints what the host saw if the test failed, shuts the plug-in down, and puts back the
// static timings that the tests change.
class MailCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RestoreGame passes these two paths as the Reports and Letters settings, so both folders
        // exist before any check runs.
        std::filesystem::create_directory(root / "reports");
        std::filesystem::create_directory(root / "letters");
        // IdleMs is a static shared by every check. At 100 ms the repeated idle steps the tests
        // wait for (retries, repeated status lines) come quickly, and TearDown sets it back to
        // 2000.
        CMailCheck::IdleMs = 100;
        // Every "status", "state", "received" and "query" line the tests read comes back through
        // the callback handed over here.
        OnLoad(host.Window(), TestHost::Message);
    }
    void TearDown() override
    {
        // Each line is cut to 200 characters so that a whole letter body does not flood the
        // failure log.
        if (HasFailure()) {
            for (const std::string& line : host.Lines())
                std::fprintf(stderr, "host saw: %s\n", line.substr(0, 200).c_str());
        }
        // PrepareExit runs first. The last test relies on it returning in bounded time even while
        // a check thread is held by a server that never answers.
        PrepareExit();
        // IdleMs was shortened in SetUp, and CheckStopLimitMs is lowered by the stop test; both
        // are statics, so a change would otherwise leak into later tests.
        CMailCheck::IdleMs = 2000;
        CGameProfile::CheckStopLimitMs = 30000;
    }

    // Sets up game Galaxy with a POP3 mailbox at server:port, password "secret", and the fixture's
    // folders. The Game value Galaxy/North is what every filed name starts with, as Galaxy_North_.
    // Entries in `extra` are written after the defaults, so they override them, as {"Letters", ""}
    // or {"PswdPOP3", "wrong"} do, or they add remembered state such as N.0 and V.0.*.
    void RestoreGame(const std::string& server, int port, const std::string& user,
                     std::initializer_list<std::pair<const char*, const char*>> extra = {})
    {
        CMapStringToString settings;
        settings["TRNMode"] = "1";
        settings["Game"] = "Galaxy/North";
        settings["SrvPOP3"] = server.c_str();
        settings["PortPOP3"] = std::to_string(port).c_str();
        settings["UsrPOP3"] = user.c_str();
        settings["PswdPOP3"] = "secret";
        settings["Reports"] = Reports().c_str();
        settings["Letters"] = Letters().c_str();
        for (const auto& [key, value] : extra)
            settings[key] = value;
        CString game("Galaxy"), tag("SK");
        DWORD version = 100;
        OnRestore(game, settings, tag, version);
    }
    // Clears the member map and has the plug-in write Galaxy's current settings into it, so each
    // call shows the profile at that moment. It returns the member itself, so a later saved[...]
    // reads the same snapshot without another save.
    CMapStringToString& Saved()
    {
        saved.RemoveAll();
        CString game("Galaxy"), tag;
        DWORD version = 0;
        OnSave(game, saved, tag, version);
        return saved;
    }

    std::string Reports() const { return root / "reports"; }
    std::string Letters() const { return root / "letters"; }

    // Until `folder` holds `count` files, none of them still under a temporary "mt" name.
    bool PumpUntilFiled(const std::string& folder, size_t count, DWORD timeoutMs = 15000)
    {
        // A name starting with "mt" makes the predicate false at once, so a half-written file is
        // never counted. With count 4, three final names plus one "mt" file keep waiting; four
        // final names end the wait, and so would five, since the test is >=.
        return host.PumpUntil(
            [&] {
                const std::vector<std::string> files = FilesIn(folder);
                for (const std::string& file : files)
                    if (file.rfind("mt", 0) == 0)
                        return false;
                return files.size() >= count;
            },
            timeoutMs);
    }
    // Keeps matching host lines in the order the host saw them; rfind(prefix, 0) == 0 is a
    // starts-with test.
    std::vector<std::string> LinesStarting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : host.Lines())
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    // Returns the first "received " line that contains `part` anywhere, or "" when none does. The
    // tests compare with "", so an empty result means no such message was reported.
    std::string ReceivedWith(const std::string& part) const
    {
        for (const std::string& line : LinesStarting("received "))
            if (line.find(part) != std::string::npos)
                return line;
        return "";
    }

    TestHost host;
    TempDir root;
    CMapStringToString saved;
};

} // namespace

// Seven fixtures go to a fresh mailbox on the real server, and one pass must file each under its
// derived name, hand the reports to the host first, and remember everything.
TEST_F(MailCheck, EveryKindArrivesInItsFolderUnderItsNameAndTheHostIsTold)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    for (const char* fixture : {"letter_koi8.eml", "letter_866.eml", "report_uu.eml", "letter_1251.eml", "listing.eml",
                                "invitation.eml", "report_plain.eml"})
        servers.Deliver(user, Fixture(fixture));
    // This is the host's answer to "query report-turn". Both reports are filed under turn 013,
    // while the listing's .trn keeps the 012 that comes from its own mail.
    host.ReportTurnAnswer = 13;
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);

    Check();
    // Seeing seven new messages first shows every fixture was read before the test waits for
    // files.
    ASSERT_TRUE(host.PumpUntilLine("status 7 new message(s) found."));
    ASSERT_TRUE(PumpUntilFiled(Letters(), 4));
    ASSERT_TRUE(PumpUntilFiled(Reports(), 3));
    // 300 ms covers about three idle steps at IdleMs 100, so a late or repeated filing would show
    // up in the lists below.
    host.PumpFor(300);   // a further idle step must change nothing

    EXPECT_EQ(FilesIn(Reports()),
              (std::vector<std::string>{"Galaxy_North_012.trn", "Galaxy_North_013.rep", "Galaxy_North_013.zip"}));
    EXPECT_EQ(FilesIn(Letters()), (std::vector<std::string>{"Galaxy_North.inv", "Galaxy_North_Orion_012.wal",
                                                            "Galaxy_North_Sirius_012.hyp", "Galaxy_North_Vega_012.msg"}));
    EXPECT_EQ(ReadWhole(Reports() + "/Galaxy_North_013.zip"), Payload());
    EXPECT_EQ(ReadWhole(Reports() + "/Galaxy_North_013.rep"),
              "\r\nGALAXY TURN 12\r\nPlanets: 7\r\n..a line that begins with two dots\r\n");
    // The letter file is the whole fixture, headers included, with its line ends turned into CRLF.
    // Letters are kept as whole messages, not only their bodies.
    EXPECT_EQ(ReadWhole(Letters() + "/Galaxy_North_Vega_012.msg"), WithCrlf(Fixture("letter_koi8.eml")));

    // Reports are fetched first, and each is handed to the host before it is filed.
    const std::vector<std::string> handed = LinesStarting("query report-turn " + Reports() + "/mt");
    // Both reports are handed over while still under a temporary "mt" name in the reports folder.
    ASSERT_EQ(handed.size(), 2u);
    // Only the first five characters are kept, which is enough to tell "query" from "recei". The
    // expected sequence puts both report queries before all five received lines.
    std::vector<std::string> order;
    for (const std::string& line : host.Lines())
        if (line.rfind("query report-turn", 0) == 0 || line.rfind("received ", 0) == 0)
            order.push_back(line.substr(0, 5));
    EXPECT_EQ(order, (std::vector<std::string>{"query", "query", "recei", "recei", "recei", "recei", "recei"}));

    const std::string hello = "\xCF\xF0\xE8\xE2\xE5\xF2";
    // Fields appear as Key=Value; in key order, so a whole run of them can be matched as one
    // substring.
    EXPECT_NE(ReceivedWith("Body=" + hello + ", North!\r\n;From=Vega;GameName=Galaxy/North;To=North;Turn=12;Type=1;"), "");
    EXPECT_NE(ReceivedWith("Body=" + hello + ", all!\r\n;From=Orion;GameName=Galaxy/North;To=You;Turn=12;Type=3;"), "");
    EXPECT_NE(ReceivedWith("From=Sirius;GameName=Galaxy/North;To=You;Turn=12;Type=2;"), "");
    EXPECT_NE(ReceivedWith("From=Server;GameName=Galaxy/North;To=You;Turn=12;Type=1;"), "");
    EXPECT_NE(ReceivedWith("From=GameMaster;GameName=Galaxy/North;"), "");
    EXPECT_NE(ReceivedWith("subject:=Galaxy hypercast from Sirius turn 12"), "");
    // No "status I/O" line means no file write failed during the pass.
    EXPECT_EQ(LinesStarting("status I/O").size(), 0u);

    // Everything is remembered as handled: a second pass finds nothing new, and nothing was
    // deleted on the server.
    host.Clear();
    // The host log is cleared first, so "No messages." here can only come from the second pass.
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status No messages."));
    Saved();
    CString kept;
    // Remembered ids are keyed from N.0, so seven messages end at N.6; an N.7 would mean an extra
    // entry.
    EXPECT_TRUE(saved.Lookup("N.6", kept) && !kept.IsEmpty());
    EXPECT_FALSE(saved.Lookup("N.7", kept));
}

TEST_F(MailCheck, FiltersSkipMessagesAndKnownItemsAreNotNew)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    // Six deliveries: Orion's letter counts as known through the N.0 id, and the second id-less
    // copy as a duplicate. Of the four left, the filters pass two and skip two, which gives the
    // two status lines below.
    for (const char* fixture : {"report_plain.eml", "letter_koi8.eml", "letter_866.eml", "letter_1251.eml"})
        servers.Deliver(user, Fixture(fixture));
    // Two messages without a Message-ID and with the same headers are one message: only the first
    // is new.
    for (int i = 0; i < 2; ++i)
        servers.Deliver(user, "From: vega@galaxy.test\nSubject: Galaxy private message from Vega turn 30\n\nno id\n");
    // Orion's letter was fetched in an earlier session.
    RestoreGame("127.0.0.1", servers.Pop3Port(), user,
                {{"FrmPOP3", "orion@galaxy.test vega@galaxy.test"}, {"SubjPOP3", "Galaxy private;Galaxy broadcast"},
                 {"N.0", "<letter-866@galaxy.test>"}, {"V.0.type", "98"}, {"V.0.name", "<letter-866@galaxy.test>"},
                 {"V.0.url", "2"}});

    Check();
    ASSERT_TRUE(host.PumpUntilLine("status 2 new message(s) found."));
    ASSERT_TRUE(host.PumpUntilLine("status 2 message(s) was skipped."));
    ASSERT_TRUE(PumpUntilFiled(Letters(), 2));
    // Both letters are Vega's: turn 12 from the fixture, and turn 30 from the id-less message.
    EXPECT_EQ(FilesIn(Letters()), (std::vector<std::string>{"Galaxy_North_Vega_012.msg", "Galaxy_North_Vega_030.msg"}));
    // The report was stopped by the sender and subject filters, so nothing reaches the reports
    // folder.
    EXPECT_TRUE(FilesIn(Reports()).empty());
    EXPECT_STREQ(Saved()["FrmPOP3"], "orion@galaxy.test,vega@galaxy.test");
    EXPECT_STREQ(saved["SubjPOP3"], "Galaxy private,Galaxy broadcast");
}

// A uuencoded report cut off in transit is not a report: it is fetched again, and only after
// several tries kept as it came, under a name that says so.
TEST_F(MailCheck, AReportCutOffInTransitIsFetchedAgainThenKeptAsIncomplete)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    std::string cut = Fixture("report_uu.eml");
    cut = cut.substr(0, cut.find("ML;*SM"));   // the last lines and "end" never came
    servers.Deliver(user, cut);
    host.ReportTurnAnswer = 13;
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);
    Check();
    const std::string kept = Reports() + "/Galaxy_North_incomplete.zip";
    // The status names the three attempts and the final path; the name uses "incomplete" in place
    // of a turn number.
    ASSERT_TRUE(host.PumpUntilLine("status The report arrived incomplete 3 times; kept as " + kept + "."));
    ASSERT_TRUE(PumpUntilFiled(Reports(), 1));
    EXPECT_EQ(FilesIn(Reports()), std::vector<std::string>{"Galaxy_North_incomplete.zip"});
    // ReportTurnAnswer is set, yet the host is never asked, so an incomplete report is not treated
    // as a report.
    EXPECT_EQ(LinesStarting("query report-turn").size(), 0u);
    // Whatever was decoded before the cut must match the start of the full payload; how long it is
    // may vary.
    EXPECT_EQ(ReadWhole(kept), Payload().substr(0, ReadWhole(kept).size()));
    host.Clear();
    // The kept file counts as handled, so the next pass finds nothing new.
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status No messages."));
}

TEST_F(MailCheck, MessagesWithoutAMessageIdAreToldApartByTheirHeaders)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    // The two messages differ only in the Date minute (10:30 and 10:31) and the subject's turn.
    // That is enough for them to be told apart as two new letters, and to be recognised again on
    // the second pass.
    for (const char* turn : {"30", "31"})
        servers.Deliver(user, std::string("From: vega@galaxy.test\nDate: Mon, 7 Dec 2026 10:") + turn +
                                  ":00 +0000\nSubject: Galaxy private message from Vega turn " + turn + "\n\nno id\n");
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status 2 new message(s) found."));
    ASSERT_TRUE(PumpUntilFiled(Letters(), 2));
    EXPECT_EQ(FilesIn(Letters()), (std::vector<std::string>{"Galaxy_North_Vega_030.msg", "Galaxy_North_Vega_031.msg"}));
    host.Clear();
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status No messages."));
}

TEST_F(MailCheck, AThreeSectionReportArrivingAsTwoThreeOneIsJoinedOnceComplete)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    host.ReportTurnAnswer = 14;
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);

    // After the n-th delivery the pending sections are expected under SF.0 to SF.(n-1), so the
    // newest one is SF.(arrived - 1).
    int arrived = 0;
    for (const int part : {2, 3, 1}) {
        servers.Deliver(user, Fixture("section_" + std::to_string(part) + ".eml"));
        ++arrived;
        host.Clear();
        Check();
        ASSERT_TRUE(host.PumpUntilLine("status 1 new message(s) found."));
        // The section waits as a retrieved message until its set is complete.
        ASSERT_TRUE(host.PumpUntil([&] { return !Saved()["SF." + CString(std::to_string(arrived - 1).c_str())].IsEmpty() ||
                                                part == 1; }));
        // The host log is cleared each round, so this count covers only the current pass. An
        // incomplete set is never handed to the host.
        if (part != 1) {
            EXPECT_EQ(LinesStarting("query report-turn").size(), 0u);
        }
    }
    // The joined report is filed as .txt under turn 014, the host's answer, and must match the
    // expected joined text exactly.
    ASSERT_TRUE(host.PumpUntil([&] { return FilesIn(Reports()) == std::vector<std::string>{"Galaxy_North_014.txt"}; }));
    EXPECT_EQ(ReadWhole(Reports() + "/Galaxy_North_014.txt"), Fixture("section_expected.txt"));
    CString none;
    // Once joined, no section is left pending: SF.0 is either gone or empty.
    EXPECT_FALSE(Saved().Lookup("SF.0", none) && !none.IsEmpty());
}

// A host may save a game while it handles a check thread's notification. The thread holds none
// of the profile's locks then, so the save (which takes them all) never waits for that handler.
TEST_F(MailCheck, TheHostMaySaveTheGameWhileItHandlesAReceivedMessageOrAReport)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    for (const char* fixture : {"letter_koi8.eml", "report_uu.eml", "section_1.eml", "section_2.eml", "section_3.eml"})
        servers.Deliver(user, Fixture(fixture));
    host.ReportTurnAnswer = 14;
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);

    // `saves` counts notifications whose save finished within 5 s; `blocked` counts those whose
    // save did not.
    int saves = 0;
    int blocked = 0;
    std::vector<std::thread> savers;   // a blocked one ends only once its handler has returned
    // Runs inside the host's handling of a notification. Only "received" and "query report-turn"
    // lines start a save; every other line returns at once.
    host.DuringNotification = [&] {
        const std::string line = host.Lines().back();
        if (line.rfind("received ", 0) != 0 && line.rfind("query report-turn ", 0) != 0)
            return;
        // The save runs on its own thread so this handler can give up after a deadline instead of
        // hanging. The flag is shared-owned because a blocked saver may still write it after the
        // handler has returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        savers.emplace_back([done] {
            CMapStringToString settings;
            CString game("Galaxy"), tag;
            DWORD version = 0;
            OnSave(game, settings, tag, version);
            *done = true;
        });
        // Polls every 5 ms for at most 5 s; the wait ends early as soon as the save finishes.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!*done && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The conditional picks which counter to increment.
        ++(*done ? saves : blocked);
    };

    Check();
    const bool found = host.PumpUntilLine("status 5 new message(s) found.");
    // Short-circuits: if "5 new" never appears, the folder waits are skipped.
    const bool filed = found && PumpUntilFiled(Letters(), 1) && PumpUntilFiled(Reports(), 2);
    // The callback is cleared before the joins, so no new saver is added to the vector while it is
    // being walked. The short pump lets any handler still running return.
    host.DuringNotification = nullptr;
    host.PumpFor(100);
    for (std::thread& saver : savers)
        saver.join();
    // Asserted only after every thread is joined; leaving the test with a joinable std::thread
    // would end the program with std::terminate.
    ASSERT_TRUE(filed);
    // The uuencoded report and the joined sections are both filed under turn 014, the host's
    // answer.
    EXPECT_EQ(FilesIn(Reports()), (std::vector<std::string>{"Galaxy_North_014.txt", "Galaxy_North_014.zip"}));
    EXPECT_EQ(blocked, 0);
    EXPECT_EQ(saves, 3);   // the letter, the single report and the joined one
}

// A different file under the final name is never overwritten, and the new message is not left
// behind under a temporary name either: it gets the name with "-2".
TEST_F(MailCheck, AnExistingFinalNameKeepsBothFilesEachUnderAFinalName)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    servers.Deliver(user, Fixture("letter_koi8.eml"));
    { std::ofstream(Letters() + "/Galaxy_North_Vega_012.msg") << "earlier letter"; }
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);

    Check();
    // Two files are expected: the earlier one and the new letter.
    ASSERT_TRUE(PumpUntilFiled(Letters(), 2));
    // The suffix goes before the extension: Galaxy_North_Vega_012 becomes
    // Galaxy_North_Vega_012-2.msg.
    EXPECT_EQ(FilesIn(Letters()), (std::vector<std::string>{"Galaxy_North_Vega_012-2.msg", "Galaxy_North_Vega_012.msg"}));
    EXPECT_EQ(ReadWhole(Letters() + "/Galaxy_North_Vega_012.msg"), "earlier letter");
    EXPECT_EQ(ReadWhole(Letters() + "/Galaxy_North_Vega_012-2.msg"), WithCrlf(Fixture("letter_koi8.eml")));
    // The name clash must not be reported as a write failure.
    EXPECT_EQ(LinesStarting("status I/O error").size(), 0u);
    host.Clear();
    // The "-2" copy counts as handled, so the next pass finds nothing new.
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status No messages."));
}

TEST_F(MailCheck, AnEmptyFolderSettingIsReportedAtEveryIdleStep)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    servers.Deliver(user, Fixture("letter_koi8.eml"));
    // The empty Letters value overrides the default folder set by RestoreGame.
    RestoreGame("127.0.0.1", servers.Pop3Port(), user, {{"Letters", ""}});
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status 1 new message(s) found."));
    // With IdleMs at 100 the status repeats at each idle step; reaching three shows it is
    // repeated, not said only once.
    ASSERT_TRUE(host.PumpUntil([&] { return host.Count("status Empty reports or mail directory.") >= 3; }));
    // The letter is not diverted into the reports folder.
    EXPECT_TRUE(FilesIn(Reports()).empty());
}

TEST_F(MailCheck, TextFromTheServerCannotPutAFileOutsideTheFoldersAndAMissingTurnIsZero)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    // The subject puts a path climb, 200 letters and a control byte into the sender part that
    // names the letter file.
    servers.Deliver(user, "From: x@galaxy.test\nSubject: Galaxy private message from ../../../" + std::string(200, 'a') +
                              "\x01/x turn 4\nMessage-ID: <hostile-1@x>\n\nhi\n");
    servers.Deliver(user, "From: x@galaxy.test\nSubject: Galaxy turn 4 report for North\nMessage-ID: <hostile-2@x>\n\n"
                          "begin 644 ../../../escape./../../x\n#0V%T\nend\n");
    // A listing without "turn " in its subject is named with turn 000.
    servers.Deliver(user, "From: server@galaxy.test\nSubject: Galaxy order translation listing for North\n"
                          "Message-ID: <hostile-3@x>\n\nmove A1 B2: accepted\n");
    host.ReportTurnAnswer = 4;
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);
    Check();
    ASSERT_TRUE(PumpUntilFiled(Letters(), 1));
    ASSERT_TRUE(PumpUntilFiled(Reports(), 2));
    host.PumpFor(300);

    // The root holds only its two folders, so no name from the server climbed out of them.
    EXPECT_EQ(FilesIn(root.Path()), (std::vector<std::string>{"letters", "reports"}));
    // The listing has no "turn " in its subject and gets 000. The report is named from the host's
    // answer of 4, not from the file name on its begin line.
    EXPECT_EQ(FilesIn(Reports()), (std::vector<std::string>{"Galaxy_North_000.trn", "Galaxy_North_004.rep"}));
    EXPECT_EQ(ReadWhole(Reports() + "/Galaxy_North_004.rep"), "Cat");
    const std::vector<std::string> letters = FilesIn(Letters());
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].rfind("Galaxy_North_", 0), 0u);
    EXPECT_EQ(letters[0].substr(letters[0].size() - 8), "_004.msg");
    // "Galaxy_North_" is 13 characters and "_004.msg" is 8, so the sender part taken from the
    // subject may keep at most 64 of its more than 200 characters.
    EXPECT_LE(letters[0].size(), 13u + 64u + 8u);
    EXPECT_EQ(letters[0].find(".."), std::string::npos);
}

TEST_F(MailCheck, AFailedCopyIsReportedLeavesNoFileAndKeepsTheItemPending)
{
    ScriptedServer server;
    // The first three replies are the greeting and the answers to the two log-in commands.
    const std::vector<ScriptedServer::Step> login = {"+OK ready\r\n", "+OK\r\n", "+OK in\r\n"};
    std::vector<ScriptedServer::Step> pass = login;
    pass.insert(pass.end(), {"+OK 1 100\r\n",
                             "+OK\r\nFrom: vega@galaxy.test\r\nSubject: Galaxy private message from Vega turn 3\r\n"
                             "Message-ID: <m1@x>\r\n\r\n.\r\n",
                             "+OK bye\r\n"});
    std::vector<ScriptedServer::Step> fetch = login;
    // The reply promises 100 octets, then the connection closes after a few bytes.
    fetch.insert(fetch.end(), {"+OK 100 octets\r\nFrom: vega@galaxy.test\r\npartial"});   // then closes
    server.Queue(pass);
    server.Queue(fetch);
    RestoreGame("127.0.0.1", server.Port(), "north");

    Check();
    ASSERT_TRUE(host.PumpUntilLine("status 1 new message(s) found."));
    ASSERT_TRUE(host.PumpUntilLine("status Unspecified POP3 error"));
    const std::vector<std::string> lines = host.Lines();
    // The generic error is followed by the specific cause with host and port, and then by "state
    // 12".
    const auto error = std::find(lines.begin(), lines.end(), "status Unspecified POP3 error");
    ASSERT_GE(std::distance(error, lines.end()), 3);
    EXPECT_TRUE(SameFailure(error[1], "status Cannot retrieve message 1 from 127.0.0.1:" + server.PortText() +
                                          ": the server closed the connection."))
        << error[1];
    EXPECT_EQ(error[2], "state 12");
    // A third connection shows the message stayed pending and the fetch was tried again.
    ASSERT_TRUE(host.PumpUntil([&] { return server.Connections() >= 3; }));   // tried again
    EXPECT_TRUE(FilesIn(Letters()).empty());
    // Commands are recorded across connections. The first session has five replies after its
    // greeting (0–4), and the fetch session's two log-in commands take 5 and 6, so its RETR is at
    // index 7.
    EXPECT_EQ(server.Commands()[7], "RETR 1\r\n");
}

// A write that fails part-way, as on a full disk, leaves nothing behind however often the step is
// tried again. The process's file size limit stands in for the full disk.
TEST_F(MailCheck, AWriteThatFailsPartWayLeavesNoFileAtAnyRetry)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    // The body is over 300 KiB (300 × 1024 = 307200 bytes), well past the 64 KiB limit set below,
    // so the write fails part-way.
    servers.Deliver(user, "From: vega@galaxy.test\nSubject: Galaxy private message from Vega turn 3\n"
                          "Message-ID: <big@galaxy.test>\n\n" + std::string(200, 'x') + "\n" +
                          std::string(300 * 1024, 'y') + "\n");
    RestoreGame("127.0.0.1", servers.Pop3Port(), user);
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status 1 new message(s) found."));

    // Lowers the soft file-size limit to 64 KiB and ignores SIGXFSZ, so an oversized write fails
    // with an error instead of the signal ending the process. The destructor puts both back.
    struct FileSizeLimit {
        rlimit saved{};
        void (*handler)(int) = nullptr;
        FileSizeLimit()
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    {
        FileSizeLimit full;
        // At least three I/O errors show the step was tried again and failed each time under the
        // limit.
        EXPECT_TRUE(host.PumpUntil([&] { return LinesStarting("status I/O error (").size() >= 3; }));
    }
    // The limit is lifted once the block ends; the pump then gives the retries time to run before
    // no "mt" file is allowed to be left.
    host.PumpFor(300);
    std::vector<std::string> left;
    for (const std::string& file : FilesIn(Letters()))
        if (file.rfind("mt", 0) == 0)
            left.push_back(file);
    EXPECT_TRUE(left.empty());
    // With room again the letter arrives.
    ASSERT_TRUE(PumpUntilFiled(Letters(), 1));
    EXPECT_EQ(FilesIn(Letters()), std::vector<std::string>{"Galaxy_North_Vega_003.msg"});
}

TEST_F(MailCheck, ACheckThatCannotOpenTheMailboxSaysWhyAndFails)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    // Nothing listens on this port, so connecting is refused.
    const int closed = FreePort();
    ScriptedServer silent;
    // After its greeting the server keeps the connection open and never answers.
    silent.Queue({"+OK ready\r\n"}, ScriptedServer::End::Hold);   // USER is never answered
    struct Case {
        int port;
        const char* password;
        std::string cause;
    } cases[] = {
        {servers.Pop3Port(), "wrong", "Cannot log in to 127.0.0.1:" + std::to_string(servers.Pop3Port()) +
                                          ": -ERR [AUTH] Authentication failed."},
        {closed, "secret", "Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": connection refused."},
        {silent.Port(), "secret", "Cannot log in to 127.0.0.1:" + silent.PortText() + ": no answer within 300 ms."},
    };
    for (const Case& c : cases) {
        // Short for the server that never answers only: the real one delays a refused log-in.
        CSocketStream::DefaultIdleTimeoutMs = c.port == silent.Port() ? 300 : 60000;
        RestoreGame("127.0.0.1", c.port, user, {{"PswdPOP3", c.password}});
        host.Clear();
        Check();
        ASSERT_TRUE(host.PumpUntilLine("status " + c.cause)) << c.cause;
        host.PumpFor(100);
        // The whole log is compared, so the cause must appear exactly once and no other line may
        // slip in.
        EXPECT_EQ(host.Lines(), (std::vector<std::string>{"state 1", "status Checking...", "state 3", "status " + c.cause,
                                                          "state 12", "state 12"}));
    }
    CSocketStream::DefaultIdleTimeoutMs = 60000;
}

TEST_F(MailCheck, AFetchThatCannotLogInSaysWhyOnceNotAtEveryRetry)
{
    ScriptedServer server;
    server.Queue({"+OK ready\r\n", "+OK\r\n", "+OK in\r\n", "+OK 1 100\r\n",
                  "+OK\r\nFrom: vega@galaxy.test\r\nSubject: Galaxy private message from Vega turn 3\r\n"
                  "Message-ID: <m1@x>\r\n\r\n.\r\n",
                  "+OK bye\r\n"});
    // Four sessions refuse the log-in, one for each fetch attempt after the first session has
    // found the message.
    for (int i = 0; i < 4; ++i)
        server.Queue({"+OK ready\r\n", "+OK\r\n", "-ERR [IN-USE] Mailbox is locked.\r\n"});
    RestoreGame("127.0.0.1", server.Port(), "north");
    Check();
    ASSERT_TRUE(host.PumpUntilLine("status 1 new message(s) found."));
    // Five connections: the check itself, then four fetch attempts that all fail.
    ASSERT_TRUE(host.PumpUntil([&] { return server.Connections() >= 5; }));
    host.PumpFor(100);
    // The cause is reported once, though the fetch failed at every retry.
    EXPECT_EQ(host.Count("status Cannot log in to 127.0.0.1:" + server.PortText() + ": -ERR [IN-USE] Mailbox is locked."), 1);
    EXPECT_TRUE(FilesIn(Letters()).empty());
}

TEST_F(MailCheck, AMessageCountTheServerCannotBackUpEndsThePassWhenTheLinkGoes)
{
    ScriptedServer server;
    // 4000000000 is above the signed 32-bit maximum of 2147483647 but still fits unsigned 32 bits,
    // and the server closes after claiming it.
    server.Queue({"+OK ready\r\n", "+OK\r\n", "+OK in\r\n", "+OK 4000000000 1\r\n"});   // then closes
    RestoreGame("127.0.0.1", server.Port(), "north");
    const auto start = Clock::now();
    Check();
    ASSERT_TRUE(host.PumpUntilLine("state 12", 5000));
    // The pass must end within 5 s instead of walking through billions of message numbers.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
    // The pass counts what it saw, then says why it saw no more.
    const std::vector<std::string> lines = host.Lines();
    // "No messages." comes first; the next line names message 1's header as where reading stopped.
    const auto counted = std::find(lines.begin(), lines.end(), "status No messages.");
    ASSERT_GE(std::distance(counted, lines.end()), 2);
    EXPECT_TRUE(SameFailure(counted[1], "status Cannot read the header of message 1 on 127.0.0.1:" +
                                            server.PortText() + ": the server closed the connection."))
        << counted[1];
}

TEST(MailCheckThread, AStopEndsTheWaitForTheNetworkAtOnce)
{
    ResetConnectionEvents();   // no dial-up thread runs here: the network is never granted
    CGameProfile profile;
    profile.TRNMode = 1;
    // The thread is given the profile directly, without OnLoad or a host; the profile must outlive
    // it, which the wait below ensures.
    HANDLE thread = CreateThread(nullptr, 0, &MailCheckThreadProc, &profile, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Starts a pass; the thread then asks for the network, which is never granted here.
    profile.CheckNowEvent.SetEvent();
    ASSERT_EQ(WaitForSingleObject(ConnectRequestEvent, 5000), WAIT_OBJECT_0);   // it asks, and waits
    const auto start = Clock::now();
    profile.StopCheckEvent.SetEvent();
    // The thread must end within the 2 s wait, and the measured time must stay under 1 s.
    EXPECT_EQ(WaitForSingleObject(thread, 2000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // The test expects a thread stopped during this wait to end with code 1.
    EXPECT_EQ(code, 1u);
    // A zero wait is enough: the release must already be signalled when the thread has ended.
    EXPECT_EQ(WaitForSingleObject(ConnectReleaseEvent, 0), WAIT_OBJECT_0);   // and gives it back
    CloseHandle(thread);
    // Resetting again leaves the connection events cleared for the tests that follow.
    ResetConnectionEvents();
}

TEST_F(MailCheck, AStopCancelsACheckThreadHeldByAServerThatStoppedAnswering)
{
    // TearDown puts this back to 30000.
    CGameProfile::CheckStopLimitMs = 300;
    ScriptedServer server;
    server.Queue({"+OK ready\r\n"}, ScriptedServer::End::Hold);
    RestoreGame("127.0.0.1", server.Port(), "north");
    Check();
    // Waits until the server has received a command, so the check thread is blocked reading the
    // reply that never comes.
    ASSERT_TRUE(host.PumpUntil([&] { return !server.Commands().empty(); }));   // USER sent, never answered
    const auto start = Clock::now();
    PrepareExit();
    // The 2500 ms bound leaves room for the 300 ms stop limit and shows the shutdown did not wait
    // for the server to answer.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2500);
}
