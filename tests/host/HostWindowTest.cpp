// The host window's printing and answers, driven in-process through the window message the
// plug-in sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>
#include <memory>
#include <sstream>

#include "tests/support/TempDir.h"
#include "host/GameStore.h"
#include "host/HostWindow.h"
#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "plugin/HostProtocol.h"

namespace {

// Each test gets a fresh temporary folder, home, game store and game map, and at most one window,
// which is built on first use.
class HostWindowTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, not in the order written here. m_folder must
    // come before m_home, which uses its path, and m_warnings must come before m_store, which is
    // handed it, so reordering the fields would pass unbuilt objects.
    HostWindowTest() : m_home(m_folder.Path(), true), m_store(m_home, m_warnings) {}

    // Starts from what GameStore::Create gives and replaces only its entries. Adding a name twice
    // replaces the earlier game in m_games.
    void AddGame(const std::string& name, std::map<std::string, std::string> entries)
    {
        GameStore::Game game = GameStore::Create(name);
        game.content.entries = std::move(entries);
        m_games[name] = game;
    }

    // The window is made lazily so a test can add games and hooks before it exists. m_out is
    // opened first so the window receives a live FILE to print to.
    HostWindow& Window()
    {
        if (!m_window) {
            m_out.reset(std::tmpfile());
            m_window = std::make_unique<HostWindow>(m_home, m_store, m_games, m_out.get());
        }
        return *m_window;
    }

    // Sent synchronously, so by the time it returns the window has handled the message. The
    // handler's result comes back as the LRESULT, which the report-turn tests read as the turn.
    LRESULT Notify(WPARAM code, LPARAM payload)
    {
        return SendMessageA(Window().Handle(), HostWindow::NotifyMessage, code, payload);
    }

    // The handler gets a pointer to a CString holding the game name and writes its answer into
    // that same object, so the returned text is the answer, not the question.
    std::string Ask(WPARAM code, const std::string& game)
    {
        CString text(game);
        Notify(code, reinterpret_cast<LPARAM>(&text));
        return text.Str();
    }

    // Everything printed so far.
    std::string Printed()
    {
        // Because it rewinds first, every call returns all output from the start, not only what
        // came since the last call.
        std::string text;
        std::rewind(m_out.get());
        for (int c = std::fgetc(m_out.get()); c != EOF; c = std::fgetc(m_out.get()))
            text += static_cast<char>(c);
        return text;
    }

    std::string Report(const std::string& folder, const std::string& text)
    {
        // One counter serves every folder, so a fixture's reports are named mt1.tmp, mt2.tmp and
        // so on in call order. The archive test relies on this for mt3 and mt4.
        const std::string path = folder + "/mt" + std::to_string(++m_reports) + ".tmp";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is returned.
        std::ofstream(path) << text;
        return path;
    }

    TempDir m_folder;
    ZelpHome m_home;
    std::ostringstream m_warnings;
    GameStore m_store;
    HostWindow::Games m_games;
    // unique_ptr never calls fclose on the initial null.
    std::unique_ptr<FILE, int (*)(FILE*)> m_out{nullptr, &std::fclose};
    // Declared after m_out, so it is destroyed first and the window never outlives the FILE it
    // prints to.
    std::unique_ptr<HostWindow> m_window;
    int m_reports = 0;
};

// Status and state take their payload differently: a pointer to a C string versus the number
// itself. Maps print their keys sorted (GameName, ID, Turn) whatever the insertion order. A ';'
// inside a value becomes \x3B because ';' separates the pairs, while '=' in a value is left alone.
// Unknown code 99 still prints one line.
TEST_F(HostWindowTest, NotificationsPrintOneLineEach)
{
    Notify(HostCode::NotifyStatus, reinterpret_cast<LPARAM>("two\nlines\\ and\x01"));
    Notify(HostCode::NotifyState, 12);
    CMapStringToString sent;
    sent[CString("Turn")] = CString("3");
    sent[CString("GameName")] = CString("G;1");
    sent[CString("ID")] = CString("a=b");
    Notify(HostCode::NotifySent, reinterpret_cast<LPARAM>(&sent));
    CMapStringToString received;
    received[CString("Body")] = CString("Dear player,\r\nhello");
    Notify(HostCode::NotifyReceived, reinterpret_cast<LPARAM>(&received));
    Notify(99, 0);
    EXPECT_EQ(Printed(), "status two\\nlines\\\\ and\\x01\n"
                         "state 12\n"
                         "sent GameName=G\\x3B1;ID=a=b;Turn=3\n"
                         "received Body=Dear player,\\r\\nhello\n"
                         "notification 99\n");
}

// The hook receives the raw bytes and the printed line receives them escaped, so this test checks
// both views of one WM_COPYDATA.
TEST_F(HostWindowTest, GameEntriesPrintTheirIndexAndExactBytesEscaped)
{
    std::vector<std::pair<ULONG_PTR, std::string>> seen;
    HostWindow::Hooks hooks;
    hooks.game = [&](ULONG_PTR index, const std::string& text) { seen.emplace_back(index, text); };
    Window().SetHooks(hooks);
    // cbData counts the bytes; nothing after them belongs to the entry, and no zero ends it.
    const char bytes[] = "G\n?k=v&x=\\yTRAILING";
    // dwData 7 becomes the printed index. cbData 11 covers "G", newline, "?k=v&x=", one backslash
    // and "y", which is exactly 11 bytes, so TRAILING is never read.
    COPYDATASTRUCT data{7, 11, const_cast<char*>(bytes)};
    SendMessageA(Window().Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(Printed(), "game 7 G\\n?k=v&x=\\\\y\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::pair<ULONG_PTR, std::string>{7, "G\n?k=v&x=\\y"}));
}

// An unknown game answers an empty string and raises no error. The password is answered in clear
// but printed as *****.
TEST_F(HostWindowTest, QueriesAnswerFromTheSettingsOrTheDefaults)
{
    AddGame("Known", {{"Race", "Orcs"}, {"Password", "secret"}, {"Letters", "/somewhere/letters"},
                      {"Direct", "kelmar.local"}, {"PortDirect", "3000x"}});
    AddGame("Bare", {{"Race", ""}});
    EXPECT_EQ(Ask(HostCode::QueryRace, "Known"), "Orcs");
    EXPECT_EQ(Ask(HostCode::QueryRace, "Bare"), "");
    EXPECT_EQ(Ask(HostCode::QueryRace, "Unknown"), "");
    EXPECT_EQ(Ask(HostCode::QueryPassword, "Known"), "secret");
    EXPECT_EQ(Ask(HostCode::QueryLettersFolder, "Known"), "/somewhere/letters");
    EXPECT_EQ(Ask(HostCode::QueryReportsFolder, "Bare"), m_home.ReportsOf("Bare"));
    // Asking for the default reports folder also creates it.
    EXPECT_TRUE(std::filesystem::is_directory(m_home.ReportsOf("Bare")));

    // The payload is an array of four pointers: the count first, then game, host and port. The
    // handler overwrites host and port in place.
    auto askDirect = [this](const char* game, const char* server, DWORD port) {
        DWORD count = DirectServerQueryCount;
        CString name(game);
        CString host(server);
        void* payload[4] = {&count, &name, &host, &port};
        Notify(HostCode::QueryDirectServer, reinterpret_cast<LPARAM>(payload));
        return host.Str() + ":" + std::to_string(port);
    };
    // PortDirect "3000x" gives 3000, so trailing non-digits are dropped.
    EXPECT_EQ(askDirect("Known", "", 0), "kelmar.local:3000");
    // With no Direct setting, the values passed in come back unchanged.
    EXPECT_EQ(askDirect("Bare", "kept.local", 7), "kept.local:7");   // the host knows none

    EXPECT_EQ(Printed(), "query race Known -> Orcs\n"
                         "query race Bare -> \n"
                         "query race Unknown -> \n"
                         "query password Known -> *****\n"
                         "query letters Known -> /somewhere/letters\n"
                         "query reports Bare -> " + m_home.ReportsOf("Bare") + "\n"
                         "query direct Known -> kelmar.local:3000\n"
                         "query direct Bare -> kept.local:7\n");
}

TEST_F(HostWindowTest, ReportTurnFromTheFileElseNextForTheGameThatOwnsTheFolder)
{
    const std::string own = m_folder / "own";
    std::filesystem::create_directory(own);
    std::filesystem::create_directory(m_home.Reports());
    AddGame("Own", {{"Reports", own}});
    AddGame("Shared1", {});
    AddGame("Shared2", {{"Reports", ""}});
    auto turnOf = [this](const std::string& path) {
        return Notify(HostCode::QueryReportTurn, reinterpret_cast<LPARAM>(path.c_str()));
    };

    // A number in the file wins and is recorded as the game's last turn.
    EXPECT_EQ(turnOf(Report(own, "Galaxy report\nfor turn 7\n")), 7);
    EXPECT_EQ(m_store.LastTurn("Own"), 7u);
    // With no number, the turn is the last turn plus one: 7 + 1 = 8, and that 8 is recorded too.
    EXPECT_EQ(turnOf(Report(own, "no number here\n")), 8);
    // An older turn is returned as is but does not lower the last turn, so the next numberless
    // report is 8 + 1 = 9.
    EXPECT_EQ(turnOf(Report(own, "turn 3\n")), 3);                 // an older report
    EXPECT_EQ(turnOf(Report(own, "")), 9);                         // counts on from the highest
    EXPECT_EQ(m_store.LastTurn("Own"), 9u);

    // A folder that no single game owns: a file without a turn cannot be placed.
    EXPECT_EQ(turnOf(Report(m_home.Reports(), "nothing\n")), -1);
    // A number read from the file is still accepted in a shared folder, and "TURN:" matches
    // despite case and colon, but no game's last turn is set.
    EXPECT_EQ(turnOf(Report(m_home.Reports(), "TURN: 4\n")), 4);
    EXPECT_FALSE(m_store.LastTurn("Shared1").has_value());
    // An unreadable file gives -1.
    EXPECT_EQ(turnOf(m_folder / "missing/mt.tmp"), -1);

    // A game's first report without a number is turn 0.
    const std::string fresh = m_folder / "fresh";
    std::filesystem::create_directory(fresh);
    // The trailing slash in Reports does not stop the folder from matching its game.
    AddGame("Fresh", {{"Reports", fresh + "/"}});
    EXPECT_EQ(turnOf(Report(fresh, "x\n")), 0);
    EXPECT_EQ(turnOf(Report(fresh, "x\n")), 1);
}

TEST_F(HostWindowTest, EveryHandedReportIsArchivedOrRefused)
{
    const std::string own = m_folder / "own";
    std::filesystem::create_directory(own);
    std::filesystem::create_directory(m_home.Reports());
    AddGame("Own", {{"Reports", own}, {"Game", "Orcs/Own"}});
    AddGame("Other", {});
    AddGame("Another", {{"Reports", ""}});
    auto turnOf = [this](const std::string& path) {
        return Notify(HostCode::QueryReportTurn, reinterpret_cast<LPARAM>(path.c_str()));
    };
    // The file name comes from the Game setting "Orcs/Own" with '/' turned into '_', followed by
    // the turn padded to three digits (7 becomes 007).
    const std::string kept = m_home.Archive() + "/Own/Orcs_Own_007.rep";

    EXPECT_EQ(turnOf(Report(own, "turn 7\n")), 7);
    EXPECT_EQ(ReadWhole(kept), "turn 7\n");
    // The same bytes again are the same copy; a report of no single game goes to @unsorted.
    EXPECT_EQ(turnOf(Report(own, "turn 7\n")), 7);
    // The third report of this fixture keeps its stem mt3 under @unsorted, with the extension
    // changed to .rep.
    EXPECT_EQ(turnOf(Report(m_home.Reports(), "nothing\n")), -1);
    const std::string unsorted = m_home.Archive() + "/@unsorted/mt3.rep";
    EXPECT_EQ(ReadWhole(unsorted), "nothing\n");

    // A copy that cannot be made refuses the report.
    std::filesystem::remove_all(m_home.Archive() + "/Own");
    // A plain file where the game's archive folder should be makes the copy fail.
    std::ofstream(m_home.Archive() + "/Own") << "in the way";
    EXPECT_EQ(turnOf(Report(own, "turn 8\n")), -1);
    // The refused turn 8 is not recorded.
    EXPECT_EQ(m_store.LastTurn("Own"), 7u);

    const std::string printed = Printed();
    size_t copies = 0;
    // Searching again from at + 1 counts every occurrence, including repeats of the same line.
    for (size_t at = printed.find("archived " + kept + "\n"); at != std::string::npos;
         at = printed.find("archived " + kept + "\n", at + 1))
        ++copies;
    EXPECT_EQ(copies, 2u) << printed;
    // An identical report reuses the copy instead of adding a numbered variant.
    EXPECT_FALSE(std::filesystem::exists(m_home.Archive() + "/Own/Orcs_Own_007-2.rep"));
    EXPECT_NE(printed.find("archived " + unsorted + "\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("mt4.tmp -> -1\n"), std::string::npos) << printed;
}

} // namespace
