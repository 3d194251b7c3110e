/*
 * Checks ConnectionSettings against the registry layer: Save writes each field under the subkey
 * "SK" of the key it is given, with a fixed value type per name, and Load reads them back. Load
 * keeps a field's current value whenever the stored value is missing, of another type or of the
 * wrong size. Each test gets a temporary registry directory and its own parent key with an "SK"
 * subkey. Set and Get write and read raw values there, so the stored layout can be checked byte by
 * byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Registry.h"
#include "plugin/ConnectionSettings.h"
#include "tests/support/TempDir.h"

namespace {

class ConnectionSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points POSTRIDER_REGISTRY_DIR at this test's temporary directory before any key is
        // created.
        setenv("POSTRIDER_REGISTRY_DIR", m_dir.Path().c_str(), 1);
        // The counter gives each test a parent key name of its own (Settings1, Settings2, ...), so
        // no values carry over between tests.
        static int serial = 0;
        const std::string name = "Software\\PostriderTest\\Settings" + std::to_string(++serial);
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &m_parent, &disposition),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExA(m_parent, "SK", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_sk, &disposition),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(m_sk);
        RegCloseKey(m_parent);
    }

    void Set(const char* name, DWORD type, const std::string& bytes)
    {
        ASSERT_EQ(RegSetValueExA(m_sk, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    // Lays out the four bytes low byte first, as a REG_DWORD or a four-byte binary value holds
    // them; Dword(4000) is A0 0F 00 00.
    static std::string Dword(DWORD v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

    // Asks for the size alone first, then reads that many bytes. A missing value comes back as
    // REG_NONE with "<missing>", so it can never equal a stored value.
    std::pair<DWORD, std::string> Get(const char* name)
    {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(m_sk, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {REG_NONE, "<missing>"};
        std::string data(size, '\0');
        RegQueryValueExA(m_sk, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        return {type, data};
    }

    TempDir m_dir;
    HKEY m_parent = nullptr;
    HKEY m_sk = nullptr;
};

} // namespace

TEST_F(ConnectionSettingsTest, SaveWritesTheLayoutAndLoadReadsItBack)
{
    ConnectionSettings saved;
    saved.Param = ParamAutoDial | ParamUseProxy;
    saved.Connection = 0x1200;   // only the low byte is stored
    saved.DialEntry = "";
    saved.P1 = "proxy.local";
    saved.P2 = "3128";
    saved.P3 = "user";
    saved.P4 = "pass word";
    saved.ServersPort = 4000;
    saved.Servers.AddTail("10.0.0.1");
    saved.Servers.AddTail("");
    saved.Servers.AddTail("game.local");
    ASSERT_TRUE(saved.Save(m_parent));

    // The two flags given to Param are stored together as the single DWORD 5.
    EXPECT_EQ(Get("Param"), (std::pair<DWORD, std::string>{REG_DWORD, Dword(5)}));
    // 0x1200 keeps only its low byte, 0x00, stored as a one-byte binary value.
    EXPECT_EQ(Get("Connection"), (std::pair<DWORD, std::string>{REG_BINARY, std::string(1, '\0')}));
    EXPECT_EQ(Get("RASEntryName"), (std::pair<DWORD, std::string>{REG_SZ, ""}));
    EXPECT_EQ(Get("P4"), (std::pair<DWORD, std::string>{REG_BINARY, "pass word"}));
    EXPECT_EQ(Get("ServersCnt"), (std::pair<DWORD, std::string>{REG_DWORD, Dword(3)}));
    EXPECT_EQ(Get("ServersPort"), (std::pair<DWORD, std::string>{REG_BINARY, Dword(4000)}));
    // Server slots are numbered from 1, so the third entry is Srv.3, and the empty second entry
    // still counts in ServersCnt.
    EXPECT_EQ(Get("Srv.3"), (std::pair<DWORD, std::string>{REG_SZ, "game.local"}));

    ConnectionSettings loaded;
    loaded.DialEntry = "before";
    loaded.Load(m_parent);
    EXPECT_EQ(loaded.Param, 5u);
    EXPECT_EQ(loaded.Connection, 0u);
    EXPECT_STREQ(loaded.DialEntry, "before");   // an empty stored text is not read
    EXPECT_STREQ(loaded.P1, "proxy.local");
    EXPECT_STREQ(loaded.P4, "pass word");
    EXPECT_EQ(loaded.ServersPort, 4000u);
    // The empty stored server comes back as a slot of its own, so the count is still 3.
    ASSERT_EQ(loaded.Servers.GetCount(), 3);
    EXPECT_STREQ(loaded.Servers.GetTail(), "game.local");
}

TEST_F(ConnectionSettingsTest, WrongTypesAndSizesKeepTheDefaults)
{
    Set("Connection", REG_BINARY, std::string("\x00\x00", 2));   // two bytes: ignored
    Set("ServersPort", REG_DWORD, Dword(4000));                   // wrong type: ignored
    Set("Param", REG_BINARY, Dword(8));                           // wrong type: ignored
    Set("P1", REG_BINARY, std::string("host\0tail", 9));          // a text ends at its first NUL
    Set("P2", REG_SZ, "80");                                      // proxy values are binary
    Set("ServersCnt", REG_DWORD, Dword(3));
    Set("Srv.1", REG_SZ, "first");
    Set("Srv.3", REG_SZ, "third");

    // A fresh object supplies the defaults that each rejected value leaves in place.
    ConnectionSettings loaded;
    loaded.Load(m_parent);
    EXPECT_EQ(loaded.Connection, 1u);
    EXPECT_EQ(loaded.ServersPort, 3666u);
    EXPECT_EQ(loaded.Param, 0u);
    EXPECT_STREQ(loaded.P1, "host");
    EXPECT_TRUE(loaded.P2.IsEmpty());
    ASSERT_EQ(loaded.Servers.GetCount(), 3);
    EXPECT_STREQ(loaded.Servers.GetHead(), "first");
    // Srv.2 is missing, yet a ServersCnt of 3 still yields three slots, and the gap reads as an
    // empty string.
    EXPECT_TRUE(loaded.Servers.GetAt(loaded.Servers.FindIndex(1)).IsEmpty());
    EXPECT_STREQ(loaded.Servers.GetTail(), "third");
}

TEST_F(ConnectionSettingsTest, ServersPortZeroLoadsAsDefault)
{
    // A stored port of zero is treated like no port at all: Load gives 3666 rather than keeping
    // the 1 set before it.
    Set("ServersPort", REG_BINARY, Dword(0));
    ConnectionSettings loaded;
    loaded.ServersPort = 1;
    loaded.Load(m_parent);
    EXPECT_EQ(loaded.ServersPort, 3666u);
}

TEST_F(ConnectionSettingsTest, NoKeyOrNoSubkeyKeepsEverything)
{
    ConnectionSettings settings;
    settings.P1 = "kept";
    // With a null key, Load changes nothing and Save returns false.
    settings.Load(nullptr);
    EXPECT_FALSE(settings.Save(nullptr));
    HKEY bare = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\PostriderTest\\Bare", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &bare, &disposition),
              ERROR_SUCCESS);
    // The parent exists but has no "SK" subkey, so Load again changes nothing and Connection keeps
    // its default of 1.
    settings.Load(bare);
    EXPECT_STREQ(settings.P1, "kept");
    EXPECT_EQ(settings.Connection, 1u);
    // Saving creates the missing subkey.
    EXPECT_TRUE(settings.Save(bare));
    HKEY sk = nullptr;
    EXPECT_EQ(RegOpenKeyExA(bare, "SK", 0, KEY_READ, &sk), ERROR_SUCCESS);
    RegCloseKey(sk);
    RegCloseKey(bare);
}
