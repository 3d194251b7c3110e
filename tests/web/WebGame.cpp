/*
 * Drives the plug-in's exports for the web tests. The constructor writes the connection settings
 * under a test registry key and loads the plug-in with the test host's window. Restore hands one
 * game's settings to OnRestore, and Send hands one message to the exported Send, so both reach the
 * plug-in that the constructor loaded. The destructor calls PrepareExit and then closes the key.
 */
#include "tests/web/WebGame.h"

#include <gtest/gtest.h>

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/Registry.h"
#include "plugin/Exports.h"
#include "tests/web/WebPeers.h"

namespace {

// The text is stored as REG_BINARY with exactly text.size() bytes and no terminating NUL.
void SetText(HKEY key, const char* name, const std::string& text)
{
    RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()));
}

} // namespace

WebGame::WebGame(const Proxy& proxy)
{
    DWORD disposition = 0;
    HKEY sk = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\PostriderWebTest\\Host", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &m_key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExA(m_key, "SK", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sk, &disposition), ERROR_SUCCESS);
    // Bit 4 routes through the proxy and bit 8 authorises, so using both gives 12. That fits in
    // the first of the four little-endian bytes written below.
    const DWORD param = (proxy.use ? 4u : 0u) | (proxy.authorise ? 8u : 0u);
    const BYTE bytes[4] = {BYTE(param), 0, 0, 0};
    RegSetValueExA(sk, "Param", 0, REG_DWORD, bytes, 4);
    SetText(sk, "P1", "127.0.0.1");
    // The proxy port is stored as decimal text, like the address in P1.
    SetText(sk, "P2", std::to_string(WebPeers::Get().ProxyPort()));
    SetText(sk, "P3", proxy.user);
    SetText(sk, "P4", proxy.password);
    RegCloseKey(sk);
    // "Connection" is left at its default: the network is always there, the dial-up thread
    // grants it at once.
    OnLoadEx(host.Frame(), TestHost::Message, m_key);
}

WebGame::~WebGame()
{
    // The plug-in is stopped before its registry key is closed.
    PrepareExit();
    RegCloseKey(m_key);
}

void WebGame::Restore(const std::string& game, const std::map<std::string, std::string>& settings)
{
    CMapStringToString map;
    // These defaults go in first, so a setting with the same key replaces them.
    map["TRNMode"] = "0";
    map["Days"] = "0";
    map["Every"] = "0";
    map["Game"] = game.c_str();
    for (const auto& [key, value] : settings)
        map[key.c_str()] = value.c_str();
    CString name(game.c_str()), tag("SK");
    DWORD version = 100;
    OnRestore(name, map, tag, version);
}

void WebGame::Send(const std::string& game, const std::string& id, const std::string& turn, const std::string& body)
{
    CMapStringToString message;
    message["GameName"] = game.c_str();
    message["ID"] = id.c_str();
    message["Turn"] = turn.c_str();
    // Passing the length keeps any bytes after an embedded NUL.
    message["Body"] = CString(body.data(), int(body.size()));
    ::Send(message);
}
