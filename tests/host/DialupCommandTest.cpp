// `zelp dialup` through the binary, checked against the remote-access library that reads the
// same file, and the state file zelp points the plug-in at.
#include <cstring>
#include <filesystem>

#include "ZelpTestSupport.h"
#include "ras/RasLine.h"
#include "ras/RasStateFile.h"

namespace {

using namespace std::chrono_literals;

class DialupCommandTest : public ZelpBinaryTest {
protected:
    // The file that zelp dialup writes and RasLine reads, inside the test's home.
    std::string StateFile() const { return Home() + "/ras-state"; }

    // The user and password the library hands a dialler for `entry`; empty texts when unknown.
    std::pair<std::string, std::string> Credentials(const std::string& entry) const
    {
        // Zero-initialised, so the bytes that strncpy leaves unwritten stay zero, and the size is
        // filled in as the parameter structure expects.
        RasDialParameters params{};
        params.Size = sizeof params;
        std::strncpy(params.EntryName, entry.c_str(), RasMaxEntryName);
        // A fresh RasLine reads the file as zelp left it; any nonzero return, such as for an
        // unknown entry, gives two empty texts.
        if (RasLine(RasStateFile(StateFile())).GetEntryDialParams(nullptr, &params, nullptr) != 0)
            return {};
        return {params.UserName, params.Password};
    }

    DWORD Dial(const std::string& entry, const std::string& user, const std::string& password) const
    {
        RasDialParameters params{};
        params.Size = sizeof params;
        std::strncpy(params.EntryName, entry.c_str(), RasMaxEntryName);
        std::strncpy(params.UserName, user.c_str(), RasMaxUserName);
        std::strncpy(params.Password, password.c_str(), RasMaxPassword);
        HRASCONN connection = 0;
        // Returns the library's result for one dial attempt, which follows the outcomes queued
        // with "zelp dialup next".
        return RasLine(RasStateFile(StateFile())).Dial(nullptr, nullptr, &params, 0, nullptr, &connection);
    }
};

TEST_F(DialupCommandTest, WhatZelpSetsUpIsWhatTheLibraryDialsAndWhatItDidIsShown)
{
    // A name with non-ASCII bytes, a percent sign, an equals sign, blanks and a tab, all of which
    // the state file must keep intact.
    const std::string odd = "\xC3\x9C" "ber 100% = net\tline";
    ASSERT_EQ(Zelp({"dialup", "add", "My ISP", "--user", "joe", "--password", "s3cret p=%", "--phone", "5551234"})
                  .exitStatus,
              0);
    {
        // The password typed on the standard input never shows in the process list.
        ZelpProcess add(WithHome({"dialup", "add", "--domain", "WORK", "--password", "-", "--", odd}), {{}, true});
        // With "--password -" the password is read from standard input up to the first line end;
        // the CR LF and "not this" are left out, as Credentials shows below.
        ASSERT_TRUE(add.Write("typed secret\r\nnot this\n"));
        const auto result = add.Finish(60s);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    }
    // The columns are name, user, phone, domain and "password" when one is set; the tab in the
    // name is written as backslash-t, so each entry stays on one line.
    EXPECT_EQ(Zelp({"dialup", "list"}).out, "My ISP\tjoe\t5551234\t\tpassword\n"
                                            "\xC3\x9C" "ber 100% = net\\tline\t\t\tWORK\tpassword\n");
    EXPECT_EQ(Credentials("My ISP"), std::make_pair(std::string("joe"), std::string("s3cret p=%")));
    EXPECT_EQ(Credentials(odd), std::make_pair(std::string(), std::string("typed secret")));

    // Queues result 678 and then a connection after 5 ms for the next dials.
    ASSERT_EQ(Zelp({"dialup", "next", "no-answer", "connect/5"}).exitStatus, 0);
    EXPECT_EQ(Zelp({"dialup", "next"}).out, "no-answer\nconnect/5\n");
    // Each dial takes the first queued outcome; the failed one is used up, and connect/5 serves
    // the second dial.
    EXPECT_EQ(Dial("My ISP", "joe", "s3cret p=%"), 678u);
    EXPECT_EQ(Dial("My ISP", "joe", "s3cret p=%"), 0u);
    EXPECT_EQ(Zelp({"dialup", "next"}).out, "connect/5\n");   // the last outcome stays

    const std::vector<std::string> lines = Lines(Zelp({"dialup", "lines"}).out);
    // Each row is tab-separated and ends in the line's state.
    ASSERT_EQ(lines.size(), 2u);   // the half-made line of the failed dial, and the line up
    EXPECT_NE(lines[0].find("\tMy ISP\t"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t')), "\tpartial");
    EXPECT_EQ(lines[1].substr(lines[1].rfind('\t')), "\tup");
    const std::string log = Zelp({"dialup", "log"}).out;
    // The log keeps the user and the entry name, its blank written as %20, but never the password.
    EXPECT_NE(log.find("RasDialA entry=My%20ISP phone= user=joe -> 678"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;

    // A second add of the same name fails with 1 unless --replace is given; the replacement has no
    // password because none was given.
    ExpectError(Zelp({"dialup", "add", "My ISP", "--user", "ann"}), 1,
                "the phone book has an entry \"My ISP\" already (add --replace to replace it)");
    ASSERT_EQ(Zelp({"dialup", "add", "My ISP", "--user", "ann", "--replace"}).exitStatus, 0);
    EXPECT_EQ(Credentials("My ISP"), std::make_pair(std::string("ann"), std::string()));
    ASSERT_EQ(Zelp({"dialup", "remove", "--", odd}).exitStatus, 0);
    // Only "My ISP" remains, with user ann and no phone, domain or password.
    EXPECT_EQ(Zelp({"dialup", "list"}).out, "My ISP\tann\t\t\t\n");
    ExpectError(Zelp({"dialup", "remove", "--", odd}), 1, "no phone-book entry");
}

TEST_F(DialupCommandTest, BadArgumentsAndAMalformedFileAreClearErrorsThatChangeNothing)
{
    // Usage errors exit with 2 and a missing entry with 1; each length case is one byte over its
    // bound (name 256, password 256, phone 128, domain 15), and 4294967296 is one more than 32
    // bits can hold.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string fragment;
    } cases[] = {
        {{"dialup"}, 2, "dialup: needs list, add, remove, lines, next or log"},
        {{"dialup", "dial"}, 2, "dialup: unknown action \"dial\""},
        {{"dialup", "add"}, 2, "dialup add: needs exactly one NAME"},
        {{"dialup", "add", ""}, 2, "the entry name must not be empty"},
        {{"dialup", "add", std::string(257, 'n')}, 2, "the entry name is longer than 256 bytes"},
        {{"dialup", "add", "x", "--password", std::string(257, 'p')}, 2, "the password is longer than 256"},
        {{"dialup", "add", "x", "--phone", std::string(129, '1')}, 2, "the phone number is longer than 128"},
        {{"dialup", "add", "x", "--domain", std::string(16, 'd')}, 2, "the domain is longer than 15"},
        {{"dialup", "add", "x", "--modem", "y"}, 2, "dialup add: unknown option \"--modem\""},
        {{"dialup", "add", "x", "--user"}, 2, "--user needs a value"},
        {{"dialup", "next", "connect/soon"}, 2, "\"connect/soon\" is not RESULT or RESULT/MS"},
        {{"dialup", "next", "4294967296"}, 2, "is not RESULT"},
        {{"dialup", "remove"}, 2, "dialup remove: needs exactly one NAME"},
        {{"dialup", "list", "x"}, 2, "dialup list: takes no arguments"},
        {{"dialup", "remove", "nobody"}, 1, "no phone-book entry \"nobody\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        ExpectError(Zelp(c.arguments), c.status, c.fragment);
    }
    // None of the refused commands left an entry behind.
    EXPECT_EQ(Zelp({"dialup", "list"}).out, "");

    // A state file whose line has a field the library does not know.
    const std::string malformed = "entry name=A modem=1\n";
    m_folder.Write("home/ras-state", malformed);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"dialup", "list"}, {"dialup", "add", "B"}, {"dialup", "next", "busy"}}) {
        SCOPED_TRACE(arguments[1]);
        // Reading and writing actions alike refuse the file, naming the line and the library's
        // error code.
        ExpectError(Zelp(arguments), 1, "dial-up state: " + StateFile() + ": line 1: unknown field 'modem' (error 622)");
    }
    // The malformed file is left exactly as it was written.
    EXPECT_EQ(ReadFile(StateFile()), malformed);
}

TEST_F(DialupCommandTest, ThePlugInIsPointedAtTheHomesStateFileUnlessTheUserNamesOne)
{
    // A game must exist for run to load the probe plug-in, which logs the environment it was
    // given.
    ASSERT_EQ(Zelp({"game", "set", "--force", "G", "A=1"}).exitStatus, 0);
    ASSERT_EQ(Zelp(WithProbe({"run", "--for", "0"}), ProbeOptions()).exitStatus, 0);
    // By default the state file is the home's and the library is the one beside the binaries.
    EXPECT_NE(ReadFile(ProbeLog()).find("Environment POSTRIDER_RAS_STATE=" + StateFile() + " POSTRIDER_RASAPI32=" +
                                        ZelpProcess::BinDir() + "/librasapi32.so\n"),
              std::string::npos)
        << ReadFile(ProbeLog());

    const std::string elsewhere = m_folder / "elsewhere/state";
    ZelpProcess::Options options = ProbeOptions();
    // Values the user sets in the environment are passed on instead of the defaults.
    options.environment.push_back("POSTRIDER_RAS_STATE=" + elsewhere);
    options.environment.push_back("POSTRIDER_RASAPI32=/opt/ras/librasapi32.so");
    ASSERT_EQ(Zelp(WithProbe({"run", "--for", "0"}), options).exitStatus, 0);
    EXPECT_NE(ReadFile(ProbeLog()).find("Environment POSTRIDER_RAS_STATE=" + elsewhere +
                                        " POSTRIDER_RASAPI32=/opt/ras/librasapi32.so\n"),
              std::string::npos)
        << ReadFile(ProbeLog());
    // zelp dialup follows the same choice.
    ASSERT_EQ(Zelp({"dialup", "add", "Office"}, options).exitStatus, 0);
    // The dialup command writes the named file, creating its folder, and never creates the home's
    // file.
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
    EXPECT_FALSE(std::filesystem::exists(StateFile()));
}

} // namespace
