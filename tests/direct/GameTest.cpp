// A Direct game through the plug-in's exports against a scripted server on loopback: every
// missing turn fetched (cut into small writes, a block of exactly 4096 bytes, a one-byte report,
// a turn announced during the run), the turn flags saved so that the next run fetches nothing,
// a server that goes away and comes back, an order delivered byte for byte, a refused login.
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

namespace {

using Settings = std::map<std::string, std::string>;

// The plug-in loaded with a test host window; what it hands over is read while the call lasts.
class LoadedPlugin {
public:
    LoadedPlugin()
    {
        DWORD disposition = 0;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\PostriderDirectTest\\Host", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &m_key, &disposition);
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
        PrepareExit();
        RegCloseKey(m_key);
    }

    void Restore(const std::string& game, const Settings& settings)
    {
        CMapStringToString map;
        map["TRNMode"] = "2";
        map["Every"] = "0";
        map["Game"] = game.c_str();
        for (const auto& [key, value] : settings)
            map[key.c_str()] = value.c_str();
        CString name(game.c_str()), tag("SK");
        DWORD version = 100;
        OnRestore(name, map, tag, version);
    }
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
    DirectGame() { DirectCheck::IdleMs = 200; }
    ~DirectGame() override { DirectCheck::IdleMs = 2000; }

    Settings GameSettings(const DirectPeer& peer) const
    {
        return {{"Game", "Orcs/Galaxy"},       {"Race", "Orcs"},
                {"Password", "secret"},        {"Direct", "127.0.0.1"},
                {"PortDirect", std::to_string(peer.Port())}, {"Reports", reports.Path()}};
    }
    static size_t Requests(const DirectPeer& peer)
    {
        size_t count = 0;
        for (const std::string& command : peer.Commands())
            count += command.rfind("report ", 0) == 0;
        return count;
    }

    TempDir reports;
};

TEST_F(DirectGame, FetchesEveryMissingTurnOnceAndRemembersThem)
{
    DirectPeer peer("Galaxy", "Orcs", "secret");
    peer.WritePiece = 700;
    const std::vector<std::string> turns = {DirectStream::Noise(4096, 1), "x", DirectStream::Noise(9000, 2),
                                            "Turn 3\r\n\xC0\xFF report text\n"};
    for (unsigned turn = 0; turn < turns.size(); ++turn)
        peer.SetReport(turn, turns[turn]);
    Settings saved;
    {
        LoadedPlugin plugin;
        plugin.Restore("Galaxy", GameSettings(peer));
        ASSERT_TRUE(plugin.host.PumpUntil([&] { return plugin.handed.size() == 4; }, 30000))
            << ::testing::PrintToString(plugin.host.Lines());
        EXPECT_EQ(plugin.handed, turns);
        // A turn announced while the game is connected is fetched at once.
        peer.AnnounceTurn(4, "the fifth report");
        ASSERT_TRUE(plugin.host.PumpUntil([&] { return plugin.handed.size() == 5; }, 30000));
        EXPECT_EQ(plugin.handed[4], "the fifth report");
        EXPECT_TRUE(plugin.host.PumpUntil([&] { return peer.ZeroBytes() == 5; }));
        saved = plugin.Save("Galaxy");
        EXPECT_EQ(peer.Logins(), 1);
    }
    for (int turn = 0; turn < 5; ++turn)
        EXPECT_EQ(saved["TLS." + std::to_string(turn)], "1") << turn;
    EXPECT_TRUE(std::filesystem::is_empty(reports.Path()));   // the host kept them; no file is left
    EXPECT_EQ(Requests(peer), 5u);

    // The next run asks for the information and for nothing else.
    const auto infos = [&] {
        size_t count = 0;
        for (const std::string& command : peer.Commands())
            count += command == "info";
        return count;
    };
    const size_t before = infos();
    LoadedPlugin plugin;
    plugin.Restore("Galaxy", saved);
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return peer.Logins() == 2 && infos() > before; }, 20000))
        << ::testing::PrintToString(peer.Commands()) << ::testing::PrintToString(plugin.host.Lines());
    plugin.host.PumpFor(1000);
    EXPECT_EQ(Requests(peer), 5u);
    EXPECT_TRUE(plugin.handed.empty());
}

TEST_F(DirectGame, AServerThatWentAwayIsHeardAgainWhenItIsBack)
{
    DirectPeer peer("Galaxy", "Orcs", "secret");
    peer.SetReport(0, "first");
    LoadedPlugin plugin;
    plugin.Restore("Galaxy", GameSettings(peer));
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
    DirectPeer peer("Galaxy", "Orcs~`^", "p%1@5#x\\m");
    LoadedPlugin plugin;
    Settings settings = GameSettings(peer);
    settings["Race"] = "Orcs~`^";
    settings["Password"] = "p%1@5#x\\m";
    plugin.Restore("Galaxy", settings);
    const std::string body = std::string("orders for turn 7\r\nmove 1 2\r\n\xC0\xE1\xFF \\m\\j ^013 ~ % @5 ` end\r\n") +
                             std::string(1, '\0') + "tail";
    plugin.Send("Galaxy", "o7", "7", body);
    ASSERT_TRUE(plugin.host.PumpUntilLine("status The message \"o7\" was sent successfully.", 30000))
        << ::testing::PrintToString(plugin.host.Lines());
    EXPECT_EQ(plugin.host.Count("sent GameName=Galaxy;ID=o7;Turn=7"), 1);
    ASSERT_TRUE(plugin.host.PumpUntil([&] { return peer.Orders().size() == 1; }));
    EXPECT_EQ(peer.Orders()[0], body);
}

TEST_F(DirectGame, ARefusedLoginIsAnErrorDeliveringTheMessage)
{
    DirectPeer peer("Galaxy", "Orcs", "another password");
    LoadedPlugin plugin;
    plugin.Restore("Galaxy", GameSettings(peer));
    plugin.Send("Galaxy", "o8", "8", "orders");
    ASSERT_TRUE(plugin.host.PumpUntilLine("status Error delivering message \"o8\".", 30000))
        << ::testing::PrintToString(plugin.host.Lines());
    EXPECT_GE(plugin.host.Count("status Login failed..."), 1);
    EXPECT_GE(plugin.host.Count("state 12"), 1);
    EXPECT_EQ(plugin.host.Count("sent GameName=Galaxy;ID=o8;Turn=8"), 0);
    EXPECT_TRUE(peer.Orders().empty());
    EXPECT_EQ(peer.Logins(), 0);
}

TEST_F(DirectGame, NoServerAtAllIsAnErrorDeliveringTheMessage)
{
    int port = 0;
    {
        DirectPeer gone("Galaxy", "Orcs", "secret");
        port = gone.Port();
    }
    LoadedPlugin plugin;
    Settings settings = {{"Game", "Galaxy"}, {"Direct", "127.0.0.1"}, {"PortDirect", std::to_string(port)},
                         {"Reports", reports.Path()}};
    plugin.Restore("Galaxy", settings);
    plugin.Send("Galaxy", "o9", "9", "orders");
    EXPECT_TRUE(plugin.host.PumpUntilLine("status Error delivering message \"o9\".", 30000))
        << ::testing::PrintToString(plugin.host.Lines());
}

} // namespace
