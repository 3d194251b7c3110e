// A Direct game through the plug-in's exports against zelp-server on loopback: every missing
// turn fetched (a block of exactly 4096 bytes, a one-byte report, several blocks, a turn announced
// during the run), the turn flags saved so that the next run fetches nothing, an order stored
// byte for byte, a refused login; and against a scripted server, one that goes away and comes
// back on the same port.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/Registry.h"
#include "plugin/Exports.h"
#include "plugin/HostProtocol.h"
#include "plugin/direct/DirectCheck.h"
#include "tests/direct/DirectPeer.h"
#include "tests/direct/DirectStream.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZelpServer.h"

namespace {

using Settings = std::map<std::string, std::string>;

// The plug-in loaded with a test host window; what it hands over is read while the call lasts.
class LoadedPlugin {
public:
    // Opens, or creates, the registry key the plug-in is loaded with.
    LoadedPlugin()
    {
        DWORD disposition = 0;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\PostriderDirectTest\\Host", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &m_key, &disposition);
        // Reports are copied while the "query report-turn" call lasts, because the reports folder
        // is expected to be empty afterwards.
        host.DuringNotification = [this] {
            const std::string last = host.Lines().back();
            const std::string prefix = "query report-turn ";
            if (last.rfind(prefix, 0) == 0)
                handed.push_back(ReadWhole(last.substr(prefix.size())));
        };
        OnLoadEx(host.Frame(), TestHost::Message, m_key);
    }
    ~LoadedPlugin()
    {
        // The plug-in is told to exit before the key it was loaded with is closed.
        PrepareExit();
        RegCloseKey(m_key);
    }

    void Restore(const std::string& game, const Settings& settings)
    {
        CMapStringToString map;
        // Defaults come first, so entries in settings assigned after them override these.
        map["TRNMode"] = "2";
        map["Every"] = "0";
        map["Game"] = game.c_str();
        for (const auto& [key, value] : settings)
            map[key.c_str()] = value.c_str();
        CString name(game.c_str()), tag("SK");
        DWORD version = 100;
        OnRestore(name, map, tag, version);
    }
    // Collects everything OnSave put in the map as std strings, such as the "TLS.N" turn flags
    // checked below.
    Settings Save(const std::string& game)
    {
        CMapStringToString map;
        CString name(game.c_str()), tag;
        DWORD version = 0;
        OnSave(name, map, tag, version);
        Settings settings;
        CString key, value;
        for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
            map.GetNextAssoc(pos, key, value);
            settings[key.Str()] = value.Str();
        }
        return settings;
    }
    void Send(const std::string& game, const std::string& id, const std::string& turn, const std::string& body)
    {
        CMapStringToString message;
        message["GameName"] = game.c_str();
        message["ID"] = id.c_str();
        message["Turn"] = turn.c_str();
        // Built with an explicit length, so a zero byte inside the body is kept.
        message["Body"] = CString(body.data(), int(body.size()));
        ::Send(message);
    }

    TestHost host;
    std::vector<std::string> handed;

private:
    HKEY m_key = nullptr;
};

class DirectGame : public ::testing::Test {
protected:
    // IdleMs is lowered to 200 for these tests and put back to 2000 afterwards.
    DirectGame() { DirectCheck::IdleMs = 200; }
    ~DirectGame() override { DirectCheck::IdleMs = 2000; }

    Settings GameSettings(int port) const
    {
        return {{"Game", "Orcs/Galaxy"},      {"Race", "Orcs"},
                {"Password", "secret"},       {"Direct", "127.0.0.1"},
                {"PortDirect", std::to_string(port)}, {"Reports", reports.Path()}};
    }
    // The game Galaxy of zelp-server at `turn`, with `race` and `password` and the reports given.
    void WriteGame(unsigned turn, const std::string& race, const std::string& password,
                   const std::vector<std::string>& turns)
    {
        // Lays out what the server reads: the game file with its turn, a players line
        // "race<TAB>password", and reports/N/race for each given turn.
        const std::filesystem::path game = std::filesystem::path(games.Path()) / "Galaxy";
        std::filesystem::create_directories(game);
        WriteWhole(game / "game", "turn=" + std::to_string(turn) + "\n");
        WriteWhole(game / "players", race + "\t" + password + "\n");
        for (unsigned number = 0; number < turns.size(); ++number)
            WriteReport(number, race, turns[number]);
    }
    void WriteReport(unsigned turn, const std::string& race, const std::string& bytes)
    {
        const std::filesystem::path folder = std::filesystem::path(games.Path()) / "Galaxy" / "reports" / std::to_string(turn);
        std::filesystem::create_directories(folder);
        WriteWhole(folder / race, bytes);
    }

    TempDir reports;
    TempDir games;
};

TEST_F(DirectGame, FetchesEveryMissingTurnOnceAndRemembersThem)
{
    // Turn 0 is exactly one full 4096-byte block and turn 1 a single byte. Turn 2's 9000 bytes
    // make three blocks (4096, 4096, 808). Turn 3 holds CR LF and high bytes. With the game at
    // turn 3 there are four reports to fetch.
    const std::vector<std::string> turns = {DirectStream::Noise(4096, 1), "x", DirectStream::Noise(9000, 2),
                                            "Turn 3\r\n\xC0\xFF report text\n"};
    WriteGame(3, "Orcs", "secret", turns);
    ZelpServer server(games.Path());
    Settings saved;
    {
        LoadedPlugin plugin;
        plugin.Restore("Galaxy", GameSettings(server.DirectPort()));
        ASSERT_TRUE(plugin.host.PumpUntil([&] { return plugin.handed.size() == 4; }, 30000))
            << ::testing::PrintToString(plugin.host.Lines());
        EXPECT_EQ(plugin.handed, turns);
        // A turn announced while the game is connected is fetched at once.
        WriteReport(4, "Orcs", "the fifth report");
        EXPECT_EQ(server.Command("new-turn Galaxy"), "new-turn Galaxy 4");
        ASSERT_TRUE(plugin.host.PumpUntil([&] { return plugin.handed.size() == 5; }, 30000))
            << ::testing::PrintToString(plugin.host.Lines());
        EXPECT_EQ(plugin.handed[4], "the fifth report");
        saved = plugin.Save("Galaxy");
        EXPECT_EQ(plugin.host.Count("status Login complete..."), 1);
    }
    // Every fetched turn, 0 to 4, is saved as flag "1".
    for (int turn = 0; turn < 5; ++turn)
        EXPECT_EQ(saved["TLS." + std::to_string(turn)], "1") << turn;
    EXPECT_TRUE(std::filesystem::is_empty(reports.Path()));   // the host kept them; no file is left

    // The next run logs in, asks for the information and fetches nothing.
    const auto count = [](const std::string& text, const std::string& word) {
        // Counts every occurrence, each search starting one past the last find.
        size_t found = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++found;
        return found;
    };
    // A snapshot of the log, so only the second run's entries are compared.
    const std::string before = server.Log();
    LoadedPlugin plugin;
    plugin.Restore("Galaxy", saved);
    // After the second run's information request appears, another second of pumping gives any
    // report request time to show up in the log.
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return count(server.Log(), "info (turn 4)") > count(before, "info (turn 4)"); },
                                      20000))
        << server.Log();
    plugin.host.PumpFor(1000);
    EXPECT_TRUE(plugin.handed.empty());
    EXPECT_EQ(count(server.Log(), "report "), count(before, "report ")) << server.Log();
    // The first run asked for exactly five reports, one per turn.
    EXPECT_EQ(count(before, "report "), 5u) << before;
}

TEST_F(DirectGame, AServerThatWentAwayIsHeardAgainWhenItIsBack)
{
    // The peer serves turn 0. After Stop, turn 1 is added, and 500 ms of pumping lets the plug-in
    // meet the dead server. After Restart, "info" reports turn 1, so a second login must fetch it,
    // and the peer counts two logins.
    DirectPeer peer("Galaxy", "Orcs", "secret");
    peer.SetReport(0, "first");
    LoadedPlugin plugin;
    plugin.Restore("Galaxy", GameSettings(peer.Port()));
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return plugin.handed.size() == 1; }, 30000));
    peer.Stop();
    peer.SetReport(1, "after the restart");
    plugin.host.PumpFor(500);
    peer.Restart();
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return plugin.handed.size() == 2; }, 30000))
        << ::testing::PrintToString(plugin.host.Lines());
    EXPECT_EQ(plugin.handed[1], "after the restart");
    EXPECT_EQ(peer.Logins(), 2);
}

TEST_F(DirectGame, AnOrderReachesTheServerByteForByte)
{
    // Login values with the device script's special characters go out as they are, too.
    const std::string race = "Orcs~`^", password = "p%1@5#x\\m";
    WriteGame(7, race, password, {"r"});
    ZelpServer server(games.Path());
    LoadedPlugin plugin;
    Settings settings = GameSettings(server.DirectPort());
    settings["Race"] = race;
    settings["Password"] = password;
    plugin.Restore("Galaxy", settings);
    const std::string body = std::string("orders for turn 7\r\nmove 1 2\r\n\xC0\xE1\xFF \\m\\j ^013 ~ % @5 ` end\r\n") +
                             std::string(1, '\0') + "tail";
    plugin.Send("Galaxy", "o7", "7", body);
    ASSERT_TRUE(plugin.host.PumpUntilLine("status The message \"o7\" was sent successfully.", 30000))
        << ::testing::PrintToString(plugin.host.Lines());
    EXPECT_EQ(plugin.host.Count("sent GameName=Galaxy;ID=o7;Turn=7"), 1);
    const std::string stored = (std::filesystem::path(games.Path()) / "Galaxy" / "orders" / "7" / race).string();
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return std::filesystem::exists(stored); })) << server.Log();
    EXPECT_EQ(ReadWhole(stored), body);
}

TEST_F(DirectGame, ARefusedLoginIsAnErrorDeliveringTheMessage)
{
    // The players file holds another password, so the login is refused. "Login failed..." and
    // "state 12" appear at least once, no "sent" line appears, and no orders folder is created.
    WriteGame(8, "Orcs", "another password", {"r"});
    ZelpServer server(games.Path());
    LoadedPlugin plugin;
    plugin.Restore("Galaxy", GameSettings(server.DirectPort()));
    plugin.Send("Galaxy", "o8", "8", "orders");
    ASSERT_TRUE(plugin.host.PumpUntilLine("status Error delivering message \"o8\".", 30000))
        << ::testing::PrintToString(plugin.host.Lines());
    EXPECT_GE(plugin.host.Count("status Login failed..."), 1);
    EXPECT_GE(plugin.host.Count("state 12"), 1);
    EXPECT_EQ(plugin.host.Count("sent GameName=Galaxy;ID=o8;Turn=8"), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(games.Path()) / "Galaxy" / "orders"));
}

TEST_F(DirectGame, NoServerAtAllIsAnErrorDeliveringTheMessage)
{
    int port = 0;
    {
        // The peer is destroyed at the end of this block, leaving a known port with nothing
        // listening on it.
        DirectPeer gone("Galaxy", "Orcs", "secret");
        port = gone.Port();
    }
    LoadedPlugin plugin;
    // These settings carry no Race or Password.
    Settings settings = {{"Game", "Galaxy"}, {"Direct", "127.0.0.1"}, {"PortDirect", std::to_string(port)},
                         {"Reports", reports.Path()}};
    plugin.Restore("Galaxy", settings);
    plugin.Send("Galaxy", "o9", "9", "orders");
    EXPECT_TRUE(plugin.host.PumpUntilLine("status Error delivering message \"o9\".", 30000))
        << ::testing::PrintToString(plugin.host.Lines());
}

} // namespace
