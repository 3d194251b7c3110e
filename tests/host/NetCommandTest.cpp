// `zelp net` through the binary, checked against the registry values the plug-in loads.
#include <cstdlib>

#include "ZelpTestSupport.h"
#include "platform/Registry.h"

namespace {

class NetCommandTest : public ZelpBinaryTest {
protected:
    // Type and bytes of a value below the plug-in's key, read through the layer as the plug-in does.
    std::pair<DWORD, std::string> Value(const char* name) const
    {
        // Points the registry layer at this home's registry folder before the key is opened. The 1
        // overwrites any earlier value.
        setenv("POSTRIDER_REGISTRY_DIR", (Home() + "/registry").c_str(), 1);
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Zelp\\Transport\\SK", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {REG_NONE, "<no key>"};
        DWORD type = 0, size = 0;
        std::string data;
        // The first query, with no buffer, only learns the size. The second query fills a string
        // of exactly that size.
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            data.assign(size, '\0');
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        } else {
            data = "<missing>";
        }
        RegCloseKey(key);
        return {type, data};
    }
};

} // namespace

TEST_F(NetCommandTest, SetWritesTheValuesThePluginReadsAndShowPrintsThem)
{
    ASSERT_EQ(Zelp({"net", "set", "use-proxy=1", "proxy-auth=1", "proxy=127.0.0.1:8888", "proxy-user=me",
                    "proxy-password=p:w", "connection=dialup", "dial-entry=My ISP", "servers=a,,c",
                    "servers-port=4000"})
                  .exitStatus,
              0);
    // Four little-endian bytes: use-proxy=1 with proxy-auth=1 comes out as 12.
    EXPECT_EQ(Value("Param"), (std::pair<DWORD, std::string>{REG_DWORD, std::string("\x0c\0\0\0", 4)}));
    // The proxy is split at its colon into host and port.
    EXPECT_EQ(Value("P1"), (std::pair<DWORD, std::string>{REG_BINARY, "127.0.0.1"}));
    EXPECT_EQ(Value("P2"), (std::pair<DWORD, std::string>{REG_BINARY, "8888"}));
    EXPECT_EQ(Value("P4"), (std::pair<DWORD, std::string>{REG_BINARY, "p:w"}));
    // connection=dialup is stored as a single zero byte.
    EXPECT_EQ(Value("Connection"), (std::pair<DWORD, std::string>{REG_BINARY, std::string(1, '\0')}));
    EXPECT_EQ(Value("RASEntryName"), (std::pair<DWORD, std::string>{REG_SZ, "My ISP"}));
    EXPECT_EQ(Value("ServersCnt"), (std::pair<DWORD, std::string>{REG_DWORD, std::string("\x03\0\0\0", 4)}));
    // "a,,c" counts as 3 servers with the empty middle one kept, and Srv.2 being empty shows that
    // numbering starts at 1.
    EXPECT_EQ(Value("Srv.2"), (std::pair<DWORD, std::string>{REG_SZ, ""}));
    // 4000 is 0x0FA0, stored as a0 0f 00 00.
    EXPECT_EQ(Value("ServersPort"), (std::pair<DWORD, std::string>{REG_BINARY, std::string("\xa0\x0f\0\0", 4)}));

    // Only the named settings change: proxy-auth=1 and the servers from the first call still show.
    ASSERT_EQ(Zelp({"net", "set", "use-proxy=0", "auto-dial=1"}).exitStatus, 0);
    const std::string shown = Zelp({"net", "show"}).out;
    for (const char* line : {"connection=dialup\n", "auto-dial=1\n", "use-proxy=0\n", "proxy-auth=1\n",
                             "proxy=127.0.0.1:8888\n", "proxy-password=*****\n", "servers=a,,c\n",
                             "servers-port=4000\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_EQ(shown.find("p:w"), std::string::npos);   // the password is never printed
}

TEST_F(NetCommandTest, BadSettingsAreRefusedBeforeAnythingIsWritten)
{
    // Each bad list leads with a valid proxy-user=me, so the final check shows that nothing is
    // written when any argument fails.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"net", "set", "proxy-user=me", "bogus=1"},
             {"net", "set", "proxy-user=me", "use-proxy=maybe"},
             {"net", "set", "proxy-user=me", "proxy=no-port"},
             {"net", "set", "proxy-user=me", "servers-port=70000"},
             {"net", "set", "proxy-user=me", "connection=wifi"},
             {"net", "set"},
             {"net", "frobnicate"},
         }) {
        const auto result = Zelp(bad);
        EXPECT_EQ(result.exitStatus, 2) << bad.back();
        // Every error message begins with "zelp: ".
        EXPECT_EQ(result.err.rfind("zelp: ", 0), 0u) << result.err;
    }
    // The key was never created, so no value, P3 included, was written.
    EXPECT_EQ(Value("P3").second, "<no key>");
}
