/*
 * Drives GameDirectory::Login against a ScriptedServer that plays a game server's prompts, and
 * checks which answers reach the server, what the call returns in its result and its server, port
 * and password outputs, and how long it waits. Before each test the fixture makes an EntryWindow
 * the thread's main window and sets a 1500 ms login limit. ListGame puts one entry pointing at the
 * fixture's server into the table. Login fills the outputs with sentinel values, so a test can
 * tell an untouched output from a cleared one. Each test queues its server script before calling
 * Login, and TearDown ends the directory and clears the main window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/CStringList.h"
#include "platform/CWinThread.h"
#include "plugin/directory/GameDirectory.h"
#include "tests/directory/DirectoryTestSupport.h"
#include "tests/mail/ScriptedServer.h"
#include "tests/support/FreePort.h"

namespace {

using Clock = std::chrono::steady_clock;
using Step = ScriptedServer::Step;

// The test thread's main window is the entry window, as a host's would be its own.
class SuspendedLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Login depends on this window: without it nothing is connected, and while the call waits
        // it dispatches the window's messages.
        AfxGetThread()->m_pMainWnd = &window.Wnd;
        // A short limit keeps each case with a silent but open server to about a second and a
        // half; tests that need a close to end the wait raise it to 20000 ms.
        directory.LoginLimitMs = 1500;
    }
    void TearDown() override
    {
        // Cleared so the thread object does not keep pointing at this fixture's window after the
        // test.
        AfxGetThread()->m_pMainWnd = nullptr;
        directory.End();
    }

    // Entry 0 of the table: game G at the scripted server.
    void ListGame(const char* game = "G")
    {
        GameEntry entry = ParseEntry(CString(game) + " open:1", CString("TCP/IP 127.0.0.1:") + server.PortText().c_str());
        // The entry is both first in the table and numbered 0, the index the tests pass to Login.
        entry.Index = 0;
        directory.GameEntries.push_back(entry);
    }

    // The result and the three outputs, copied into standard strings so they can still be compared
    // after the CStrings are gone.
    struct Outcome {
        int result;
        std::string server;
        unsigned int port;
        std::string password;
    };
    // The default password holds backslash, tilde, percent, caret and backtick, so an exact echo
    // shows it was passed through without any escaping.
    Outcome Login(int index, const char* game = "G", const char* player = "North", const char* password = "p@ss\\w~rd%1^2`")
    {
        // "untouched" and 7 are sentinels: a call that never starts leaves them, and a failed
        // dialogue clears them to "" and 0.
        CString g(game), p(player), w(password), s("untouched");
        unsigned int port = 7;
        const int result = directory.Login(index, g, p, w, s, port);
        return {result, s.Str(), port, w.Str()};
    }

    EntryWindow window;
    GameDirectory directory;
    ScriptedServer server;
};

const char Password[] = "p@ss\\w~rd%1^2`";

} // namespace

TEST_F(SuspendedLogin, TheServersWelcomeJoinsWithTheAnswersGivenExactly)
{
    ListGame();
    // The opening text ends in the first prompt and each later step is played in turn; Hold keeps
    // the connection open after the welcome.
    server.Queue({Step("zelp-server\r\n>> G open:1\r\nGame:"), Step("player:"), Step("password:"),
                  Step("\r\n*** Welcome to G ***\r\nRace North, turn 0.\r\nrequest:")},
                 ScriptedServer::End::Hold);
    // A line end inside an answer would answer the next prompt: it is left out.
    const Outcome outcome = Login(0, "G", "Nor\r\nth");
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.server, "127.0.0.1");
    EXPECT_EQ(outcome.port, static_cast<unsigned>(server.Port()));
    // On success the password output becomes the player text exactly as given, line end included,
    // then an underscore, then the password.
    EXPECT_EQ(outcome.password, std::string("Nor\r\nth_") + Password);
    // Each answer is sent with CR LF; the player went out as "North" because its embedded line end
    // was removed.
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"G\r\n", "North\r\n", std::string(Password) + "\r\n"}));
}

// Each dialogue ends the call with the result shown; the failures leave the server empty and
// the port 0, and the password as given.
TEST_F(SuspendedLogin, DialoguesEndInSuccessOrACleanFailure)
{
    // Each case holds a script, how the server ends it, the expected result and the answers the
    // server must have received.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        ScriptedServer::End end;
        int result;
        std::vector<std::string> answers;
    };
    // The last two cases show that a prompt is answered only when it ends what was received and
    // stands alone on its line; otherwise the call waits out its limit without answering.
    const std::vector<Case> cases = {
        {"refused", {Step("game:"), Step("player:"), Step("password:"), Step("Authentication failed...\r\n")},
         ScriptedServer::End::Hold, 0, {"G\r\n", "North\r\n", std::string(Password) + "\r\n"}},
        {"both texts count as success", {Step("authentication failed... welcome to G\r\n")},
         ScriptedServer::End::Hold, 1, {}},
        {"closed after the first answer", {Step("game:"), Step("player:")}, ScriptedServer::End::Close, 0, {"G\r\n"}},
        {"closed right after a prompt", {Step("game:")}, ScriptedServer::End::Close, 0, {}},
        {"silent", {Step("")}, ScriptedServer::End::Hold, 0, {}},
        {"a prompt followed by a blank", {Step("game: ")}, ScriptedServer::End::Hold, 0, {}},
        {"a prompt after other text on its line", {Step("hello game:")}, ScriptedServer::End::Hold, 0, {}},
    };
    ListGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case keeps each script's connection and commands apart, and the entry
        // is pointed at its port.
        ScriptedServer fresh;
        directory.GameEntries[0].Port = static_cast<UINT>(fresh.Port());
        fresh.Queue(c.steps, c.end);
        const auto start = Clock::now();
        const Outcome outcome = Login(0);
        const auto took = Clock::now() - start;
        // Even a server that holds the connection must not keep the call much past LoginLimitMs;
        // the 3000 ms allows for connecting and scheduling.
        EXPECT_LT(took, std::chrono::milliseconds(directory.LoginLimitMs + 3000));
        // Only a server that stays open makes the call wait for its limit.
        if (c.end == ScriptedServer::End::Close)
            EXPECT_LT(took, std::chrono::milliseconds(directory.LoginLimitMs));
        EXPECT_EQ(outcome.result, c.result);
        // Every failure clears the server and port but hands the password back unchanged.
        if (c.result == 0) {
            EXPECT_EQ(outcome.server, "");
            EXPECT_EQ(outcome.port, 0u);
            EXPECT_EQ(outcome.password, Password);
        }
        // Waits up to 2000 ms for the expected number of answers, so answers still in flight when
        // Login returns are counted.
        fresh.WaitForCommands(c.answers.size(), 2000);
        EXPECT_EQ(fresh.Commands(), c.answers);
    }
}

TEST_F(SuspendedLogin, AClosedConnectionEndsTheWaitAtOnce)
{
    ListGame();
    // The 20 s limit lies beyond the 10 s bound below, so passing shows the close ended the wait,
    // not the limit.
    directory.LoginLimitMs = 20000;
    server.Queue({Step("game:"), Step("")}, ScriptedServer::End::Close);
    const auto start = Clock::now();
    EXPECT_EQ(Login(0).result, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(10000));
}

TEST_F(SuspendedLogin, TheMainWindowsMessagesAreDispatchedWhileWaiting)
{
    ListGame();
    server.Queue({Step("")}, ScriptedServer::End::Hold);
    // The server stays silent, so Login waits its whole limit; the WM_USER posted beforehand must
    // reach the window exactly once in that time.
    PostMessageA(window.Handle(), WM_USER, 0, 0);
    EXPECT_EQ(Login(0).result, 0);
    EXPECT_EQ(window.Posted, 1);
}

TEST_F(SuspendedLogin, AQuitEndsTheWaitAndStaysQueuedForTheApplication)
{
    ListGame();
    directory.LoginLimitMs = 20000;
    server.Queue({Step("")}, ScriptedServer::End::Hold);
    // Queues WM_QUIT with exit code 3 on this thread before Login starts waiting.
    PostQuitMessage(3);
    const auto start = Clock::now();
    EXPECT_EQ(Login(0).result, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(10000));
    MSG message{};
    // The quit is still queued after Login returns, with its code, for the application's own
    // message loop.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(SuspendedLogin, CallsThatCannotStartLeaveTheOutputsAlone)
{
    ListGame();
    struct Case {
        const char* name;
        int index;
        const char* game;
    };
    // Indexes -1 and 1 fall outside a one-entry table, and "g" differs from the listed "G" only in
    // case, so the game name is compared case-sensitively.
    const Case cases[] = {{"negative index", -1, "G"}, {"index past the end", 1, "G"}, {"another game", 0, "g"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Login(c.index, c.game);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.server, "untouched");
        EXPECT_EQ(outcome.port, 7u);
        EXPECT_EQ(outcome.password, Password);
    }
    // None of these calls opened a connection.
    EXPECT_EQ(server.Connections(), 0);

    // A new access renews the table: the old index names nothing.
    CStringList none;
    // An empty list is passed, so entry 0 from ListGame no longer exists.
    directory.Begin(window.Handle(), none, static_cast<UINT>(FreePort()));
    EXPECT_EQ(Login(0).server, "untouched");
    directory.End();
}

TEST_F(SuspendedLogin, WithoutAMainWindowNothingIsConnected)
{
    ListGame();
    // Cleared after the entry is listed: unlike the calls that cannot start, this failure does
    // clear the server and port outputs.
    AfxGetThread()->m_pMainWnd = nullptr;
    const Outcome outcome = Login(0);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.server, "");
    EXPECT_EQ(outcome.port, 0u);
    EXPECT_EQ(server.Connections(), 0);
}
