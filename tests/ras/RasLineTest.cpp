/*
 * Tests the RAS call layer against a state file named by POSTRIDER_RAS_STATE. Each test writes
 * phone-book entries, connections and a queue of dial outcomes as text, then calls the Ras
 * functions. It reads the file back with RasStateFile to check the connections left behind and the
 * log line each call appends. The cases cover buffer-size negotiation, entry lookups, queued dial
 * results, a malformed file, a missing file, a dial ended by stopping its thread, and two
 * processes sharing one file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "ras/RasApi.h"
#include "ras/RasStateFile.h"
#include "tests/support/TempDir.h"

// environ is passed to posix_spawn so the writer children inherit POSTRIDER_RAS_STATE and use the
// same file.
extern char** environ;

namespace {

// The helper programs are built beside the test program.
std::string ProgramFolder()
{
    char buffer[4096];
    // readlink does not end the text with a NUL, so the path is built from the returned length; on
    // failure the current folder is used.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    const std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// Every test has its own state file, named by the environment as the library expects.
class RasLineTest : public ::testing::Test {
protected:
    // The variable is set before every test and removed after it, so no test sees another test's
    // file.
    void SetUp() override { setenv("POSTRIDER_RAS_STATE", path.c_str(), 1); }
    void TearDown() override { unsetenv("POSTRIDER_RAS_STATE"); }

    void Write(const std::string& text) { dir.Write("rasstate", text); }

    RasState Read()
    {
        RasState state;
        std::string error;
        // A read failure fails the test with the parser's message, but whatever state was read is
        // still returned.
        EXPECT_EQ(RasStateFile(path).Read(state, &error), 0u) << error;
        return state;
    }

    std::vector<std::string> Log()
    {
        const RasState state = Read();
        return std::vector<std::string>(state.Log.begin(), state.Log.end());
    }

    static RasDialParameters Params(const char* entry, const char* user = "", const char* password = "")
    {
        // Zero-filling first leaves every field not set here, such as Domain, empty.
        RasDialParameters params {};
        params.Size = sizeof params;
        std::strcpy(params.EntryName, entry);
        std::strcpy(params.UserName, user);
        std::strcpy(params.Password, password);
        return params;
    }

    TempDir dir;
    std::string path = dir / "rasstate";
};

} // namespace

TEST_F(RasLineTest, EnumerationsAskForTheBufferTheyNeed)
{
    Write("entry name=Home\nentry name=My%20ISP\nup handle=3 entry=Home\nup handle=5 entry=My%20ISP\n"
          "partial handle=6 entry=Home\n");

    RasConnectionEntry connections[2] {};
    connections[0].Size = sizeof(RasConnectionEntry);
    DWORD size = sizeof(RasConnectionEntry), count = 0;
    // The buffer has room for one element but two connections are up, so the call fails yet
    // reports the size and count it needs; the second call supplies exactly that size.
    EXPECT_EQ(RasEnumConnectionsA(connections, &size, &count), ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2 * sizeof(RasConnectionEntry));
    EXPECT_EQ(count, 2u);   // the half-made connection is not listed
    EXPECT_EQ(RasEnumConnectionsA(connections, &size, &count), 0u);
    EXPECT_EQ(connections[1].Connection, 5u);
    EXPECT_STREQ(connections[1].EntryName, "My ISP");
    EXPECT_EQ(connections[1].Size, sizeof(RasConnectionEntry));
    // Each element's Size must match the structure, and any other value is refused.
    connections[0].Size = 400;
    EXPECT_EQ(RasEnumConnectionsA(connections, &size, &count), ERROR_INVALID_SIZE);

    RasPhoneBookEntry entries[2] {};
    entries[0].Size = sizeof(RasPhoneBookEntry);
    size = sizeof(RasPhoneBookEntry);
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, entries, &size, &count), ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2 * sizeof(RasPhoneBookEntry));
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, entries, &size, &count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(entries[1].EntryName, "My ISP");
    EXPECT_EQ(RasEnumEntriesA(nullptr, "/other.pbk", entries, &size, &count), ERROR_CANNOT_OPEN_PHONEBOOK);

    // Every call logs the caller's buffer size and its result, and a successful call also logs the
    // count; the second buffer is twice the first because it is the size the first call asked for.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "RasEnumConnectionsA buffer=412 -> 603 count=2",
                         "RasEnumConnectionsA buffer=824 -> 0 count=2",
                         "RasEnumConnectionsA buffer=824 -> 632",
                         "RasEnumEntriesA buffer=264 -> 603 count=2",
                         "RasEnumEntriesA buffer=528 -> 0 count=2",
                         "RasEnumEntriesA buffer=528 -> 621",
                     }));
}

TEST_F(RasLineTest, EntryDetailsComeFromThePhoneBook)
{
    Write("entry name=Home user=joe password=secret phone=5551234 domain=NET\n");

    RasDialParameters params = Params("Home");
    BOOL stored = FALSE;
    ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &params, &stored), 0u);
    EXPECT_STREQ(params.UserName, "joe");
    EXPECT_STREQ(params.Password, "secret");
    EXPECT_STREQ(params.Domain, "NET");
    EXPECT_TRUE(stored);
    RasDialParameters unknown = Params("Away");
    EXPECT_EQ(RasGetEntryDialParamsA(nullptr, &unknown, &stored), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);

    DWORD size = 0;
    EXPECT_EQ(RasGetEntryPropertiesA(nullptr, "Away", nullptr, &size, nullptr, nullptr),
              ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
    EXPECT_EQ(size, 0u);   // an unknown entry asks for no buffer
    EXPECT_EQ(RasGetEntryPropertiesA(nullptr, "Home", nullptr, &size, nullptr, nullptr), ERROR_BUFFER_TOO_SMALL);
    ASSERT_EQ(size, sizeof(RasEntryProperties));
    RasEntryProperties properties {};
    properties.Size = sizeof properties;
    // deviceInfoSize starts at 99 to show that the call writes 0 back rather than leaving it
    // unchanged.
    DWORD deviceInfoSize = 99;
    ASSERT_EQ(RasGetEntryPropertiesA(nullptr, "Home", &properties, &size, nullptr, &deviceInfoSize), 0u);
    EXPECT_STREQ(properties.LocalPhoneNumber, "5551234");
    EXPECT_EQ(deviceInfoSize, 0u);

    // The password must reach the caller but must never be written to the log.
    for (const std::string& line : Log())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(RasLineTest, DialsFollowTheQueueAndLeaveHalfMadeLinesToHangUp)
{
    // The queue holds a failed dial first, then a success that takes 50 ms, which stays the
    // outcome of every later dial.
    Write("entry name=Home user=joe password=pw\ndial result=678\ndial result=0 time=50\n");

    RasDialParameters params = Params("Home", "joe", "pw");
    HRASCONN failed = 0;
    // A failed dial still hands back a handle for a connection that is not up, and the caller must
    // hang it up; a second hang-up of that handle finds nothing.
    EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 0, nullptr, &failed), ERROR_NO_ANSWER);
    ASSERT_NE(failed, 0u);
    ASSERT_EQ(Read().Connections.size(), 1u);
    EXPECT_FALSE(Read().Connections[0].Up);
    EXPECT_EQ(RasHangUpA(failed), 0u);
    EXPECT_EQ(RasHangUpA(failed), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    const auto start = std::chrono::steady_clock::now();
    HRASCONN made = 0;
    EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 0, nullptr, &made), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    HRASCONN second = 0;
    EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 0, nullptr, &second), 0u);   // the last outcome stays
    EXPECT_NE(made, failed);
    EXPECT_NE(second, made);

    RasDialParameters wrong = Params("Home", "joe", "guess");
    HRASCONN refused = 0;
    // A password other than the entry's is refused but, like a failed dial, leaves a handle and a
    // half-made connection.
    EXPECT_EQ(RasDialA(nullptr, nullptr, &wrong, 0, nullptr, &refused), ERROR_AUTHENTICATION_FAILURE);
    EXPECT_NE(refused, 0u);
    RasDialParameters away = Params("Away");
    HRASCONN none = 0;
    // An unknown entry fails before any handle is given, so none stays 0.
    EXPECT_EQ(RasDialA(nullptr, nullptr, &away, 0, nullptr, &none), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
    EXPECT_EQ(none, 0u);
    int notifier = 0;
    EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 0, &notifier, &none), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    const RasState state = Read();
    ASSERT_EQ(state.Connections.size(), 3u);
    EXPECT_TRUE(state.Connections[0].Up);
    EXPECT_TRUE(state.Connections[1].Up);
    EXPECT_FALSE(state.Connections[2].Up);
    EXPECT_EQ(state.Connections[2].Handle, refused);
    const std::vector<std::string> log(state.Log.begin(), state.Log.end());
    // Eight calls were logged, in order: the failed dial, two hang-ups, four dials, and the call
    // refused for its notifier; reading the file logs nothing.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0], "RasDialA entry=Home phone= user=joe -> 678 handle=" + std::to_string(failed));
    EXPECT_EQ(log[1], "RasHangUpA handle=" + std::to_string(failed) + " -> 0");
    EXPECT_EQ(log[2], "RasHangUpA handle=" + std::to_string(failed) + " -> 6");
    EXPECT_EQ(log[6], "RasDialA entry=Away phone= user= -> 623");
}

TEST_F(RasLineTest, MalformedFileFailsEveryCallAndStaysAsItIs)
{
    const std::string text = "entry name=Home\nup entry=Home pasword=x\n";
    Write(text);
    DWORD size = sizeof(RasConnectionEntry), count = 0;
    RasConnectionEntry connection {};
    connection.Size = sizeof connection;
    EXPECT_EQ(RasEnumConnectionsA(&connection, &size, &count), ERROR_CANNOT_LOAD_PHONEBOOK);
    EXPECT_EQ(RasHangUpA(1), ERROR_CANNOT_LOAD_PHONEBOOK);
    // A failing call must not rewrite the file, so its text stays exactly as written.
    EXPECT_EQ(dir.Read("rasstate"), text);

    RasState state;
    std::string error;
    EXPECT_EQ(RasStateFile(path).Read(state, &error), ERROR_CANNOT_LOAD_PHONEBOOK);
    EXPECT_NE(error.find("line 2: unknown field 'pasword'"), std::string::npos) << error;
}

TEST_F(RasLineTest, MissingFileIsAnEmptyPhoneBookCreatedByTheFirstCall)
{
    const std::string nested = dir / "new/folder/rasstate";
    // Points the library at a file inside folders that do not exist yet; the first call must
    // create both the folders and the file.
    setenv("POSTRIDER_RAS_STATE", nested.c_str(), 1);
    DWORD size = sizeof(RasConnectionEntry), count = 7;
    RasConnectionEntry connection {};
    connection.Size = sizeof connection;
    EXPECT_EQ(RasEnumConnectionsA(&connection, &size, &count), 0u);
    EXPECT_EQ(count, 0u);
    RasState state;
    ASSERT_EQ(RasStateFile(nested).Read(state), 0u);
    ASSERT_EQ(state.Log.size(), 1u);
    EXPECT_EQ(state.Log[0], "RasEnumConnectionsA buffer=412 -> 0 count=0");
}

namespace {

DWORD g_cancelledDialResult = 0;

DWORD LongDial(LPVOID)
{
    RasDialParameters params {};
    params.Size = sizeof params;
    std::strcpy(params.EntryName, "Home");
    HRASCONN connection = 0;
    // The result goes into a global so the test can check it after the thread has ended.
    g_cancelledDialResult = RasDialA(nullptr, nullptr, &params, 0, nullptr, &connection);
    return 0;
}

} // namespace

TEST_F(RasLineTest, StoppedThreadEndsItsDialPromptly)
{
    Write("entry name=Home\ndial time=60000\n");
    HANDLE thread = CreateThread(nullptr, 0, &LongDial, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Wait until the line is being taken, then stop the thread as the plug-in's bounded stop does.
    for (int i = 0; i < 500 && Read().Connections.empty(); ++i)
        Sleep(10);
    ASSERT_EQ(Read().Connections.size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    // The test requires that terminating the thread ends the dial's wait, so RasDialA still
    // returns and records its result and the connection is left not up.
    ASSERT_TRUE(TerminateThread(thread, 9));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    CloseHandle(thread);
    EXPECT_EQ(g_cancelledDialResult, static_cast<DWORD>(ERROR_USER_DISCONNECTION));
    EXPECT_FALSE(Read().Connections.at(0).Up);
}

TEST_F(RasLineTest, TwoProcessesShareTheFileWithoutLosingAChange)
{
    Write("entry name=Home user=joe\n");
    const std::string writer = ProgramFolder() + "/ras_state_writer";
    constexpr int Cycles = 40;
    const std::string cycles = std::to_string(Cycles);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        // Each writer gets the cycle count, the entry name and the user name as its arguments.
        char* argv[] = {const_cast<char*>(writer.c_str()), const_cast<char*>(cycles.c_str()),
                        const_cast<char*>("Home"), const_cast<char*>("joe"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, argv, environ), 0) << writer;
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    const RasState state = Read();
    EXPECT_TRUE(state.Connections.empty());
    // Two processes of Cycles cycles each, with four log lines per cycle in all, means two lines
    // per cycle per process, so no line one process appended was lost to the other's write.
    ASSERT_EQ(state.Log.size(), 4u * Cycles);
    std::set<std::string> handles;
    for (const std::string& line : state.Log)
        if (line.rfind("RasDialA ", 0) == 0)
            handles.insert(line.substr(line.find("handle=")));
    EXPECT_EQ(handles.size(), 2u * Cycles);   // no two dials were given one handle
    // With no handles in the starting file, 80 dials must leave the counter at 81 when each dial
    // advances it by one.
    EXPECT_EQ(state.NextHandle, 2u * Cycles + 1);
}
