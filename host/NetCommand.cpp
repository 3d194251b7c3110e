/*
 * Reads and writes the plug-in's connection settings as values of one registry key, which
 * SettingsKey opens (creating it if absent) below HOME/registry. Show turns the stored values into
 * KEY=VALUE lines, using defaults for anything missing or of the wrong shape. Set parses and
 * checks every assignment in a first pass and only then opens the key and writes in a second pass,
 * so a usage error leaves the registry untouched. Numbers are stored as four little-endian bytes,
 * and the four flags share the Param DWORD.
 */
#include "host/NetCommand.h"

#include <cstdlib>
#include <map>
#include <memory>

#include "host/PluginSession.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"
#include "platform/Registry.h"

namespace {

// Bit values inside the Param DWORD, one for each flag key of Set.
enum : unsigned { AutoDial = 1, HangUp = 2, UseProxy = 4, ProxyAuth = 8 };

class SettingsKey {
public:
    // The folder and POSTRIDER_REGISTRY_DIR are set up before the key is opened, so the registry
    // layer stores the key below HOME/registry. The key is created when absent, and any failure
    // throws.
    explicit SettingsKey(const ZelpHome& home)
    {
        ZelpHome::EnsureFolder(home.Registry());
        setenv("POSTRIDER_REGISTRY_DIR", home.Registry().c_str(), 1);
        const std::string path = std::string(PluginSession::RegistryKeyPath) + "\\SK";
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                            &disposition) != ERROR_SUCCESS)
            throw ZelpError("net: cannot open the registry below " + home.Registry());
    }
    ~SettingsKey() { RegCloseKey(m_key); }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // Asks for the size first, then reads into a buffer of exactly that size. Returns false when
    // the value is missing or either call fails.
    bool Get(const char* name, DWORD& type, std::string& data) const
    {
        DWORD size = 0;
        if (RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data.assign(size, '\0');
        return RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
               ERROR_SUCCESS;
    }
    // Only a value of the expected type and exactly 4 bytes counts, read little-endian: bytes 52
    // 0E 00 00 (hex) give 3666. Anything else gives fallback.
    DWORD Number(const char* name, DWORD type, DWORD fallback) const
    {
        DWORD got = 0;
        std::string data;
        if (!Get(name, got, data) || got != type || data.size() != 4)
            return fallback;
        return DWORD(BYTE(data[0])) | DWORD(BYTE(data[1])) << 8 | DWORD(BYTE(data[2])) << 16 |
               DWORD(BYTE(data[3])) << 24;
    }
    std::string Text(const char* name) const
    {
        DWORD type = 0;
        std::string data;
        // Cuts at the first NUL, so a REG_SZ loses its terminator and binary text without a NUL is
        // kept whole.
        return Get(name, type, data) ? data.substr(0, data.find('\0')) : std::string();
    }
    void Put(const char* name, DWORD type, const std::string& data)
    {
        if (RegSetValueExA(m_key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
            throw ZelpError(std::string("net: cannot write ") + name);
    }
    void PutNumber(const char* name, DWORD type, DWORD value)
    {
        // The low byte comes first, matching what Number expects.
        Put(name, type, std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)});
    }

private:
    HKEY m_key = nullptr;
};

// Accepts 1/on/yes and 0/off/no spelt exactly; anything else is a usage error naming the key.
bool Flag(const std::string& key, const std::string& value)
{
    if (value == "1" || value == "on" || value == "yes")
        return true;
    if (value == "0" || value == "off" || value == "no")
        return false;
    throw ZelpError::Usage("net set: " + key + " takes 0 or 1");
}

DWORD Port(const std::string& key, const std::string& value)
{
    char* end = nullptr;
    // Base 10, and the whole string must be consumed, so "80x" and "" fail, as do 0 and 65536.
    const unsigned long port = std::strtoul(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || port == 0 || port > 65535)
        throw ZelpError::Usage("net set: " + key + " takes a port number from 1 to 65535");
    return static_cast<DWORD>(port);
}

// Splits at every comma and keeps empty parts: "" gives none, "a,,b" gives a, an empty server and
// b, and "a," gives a and an empty last server.
std::vector<std::string> SplitServers(const std::string& list)
{
    std::vector<std::string> servers;
    size_t start = 0;
    while (!list.empty() && start <= list.size()) {
        const size_t comma = list.find(',', start);
        servers.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return servers;
}

} // namespace

NetCommand::NetCommand(const std::string& home, std::ostream& out) : m_home(home), m_out(out) {}

int NetCommand::Show()
{
    const ZelpHome home(m_home, true);
    const SettingsKey key(home);
    const DWORD param = key.Number("Param", REG_DWORD, 0);
    DWORD type = 0;
    std::string connection;
    // lan unless Connection is a binary value of exactly one zero byte, so a missing or malformed
    // value shows as lan.
    const bool lan = !key.Get("Connection", type, connection) || type != REG_BINARY || connection.size() != 1 ||
                     connection[0] != 0;
    m_out << "connection=" << (lan ? "lan" : "dialup") << "\n"
          << "dial-entry=" << TextEscape::Escape(key.Text("RASEntryName")) << "\n"
          << "auto-dial=" << ((param & AutoDial) ? 1 : 0) << "\n"
          << "hang-up=" << ((param & HangUp) ? 1 : 0) << "\n"
          << "use-proxy=" << ((param & UseProxy) ? 1 : 0) << "\n"
          << "proxy-auth=" << ((param & ProxyAuth) ? 1 : 0) << "\n"
          << "proxy=" << TextEscape::Escape(key.Text("P1")) << ":" << TextEscape::Escape(key.Text("P2")) << "\n"
          << "proxy-user=" << TextEscape::Escape(key.Text("P3")) << "\n"
          << "proxy-password=" << (key.Text("P4").empty() ? "" : "*****") << "\n";
    // A missing port and a stored 0 both show as 3666.
    DWORD port = key.Number("ServersPort", REG_BINARY, 3666);
    m_out << "servers-port=" << (port == 0 ? 3666 : port) << "\n";
    const DWORD count = key.Number("ServersCnt", REG_DWORD, 0);
    std::string servers;
    // Printing stops at 10000 entries whatever the stored count, and a missing Srv.n prints as an
    // empty entry.
    for (DWORD i = 1; i <= count && i <= 10000; ++i)
        servers += (i > 1 ? "," : "") + TextEscape::Escape(key.Text(("Srv." + std::to_string(i)).c_str()));
    m_out << "servers=" << servers << "\n";
    return 0;
}

int NetCommand::Set(const std::vector<std::string>& assignments)
{
    if (assignments.empty())
        throw ZelpError::Usage("net set: needs KEY=VALUE arguments (see zelp net --help)");
    // Everything is checked before anything is written.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& word : assignments) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            throw ZelpError::Usage("net set: \"" + TextEscape::Escape(word) + "\" is not KEY=VALUE");
        pairs.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    static const std::map<std::string, unsigned> flags = {
        {"auto-dial", AutoDial}, {"hang-up", HangUp}, {"use-proxy", UseProxy}, {"proxy-auth", ProxyAuth}};
    // First pass: Flag and Port are called only for their checks, so every error is thrown before
    // the key is opened.
    for (const auto& [k, v] : pairs) {
        if (flags.count(k))
            Flag(k, v);
        else if (k == "connection" && v != "lan" && v != "dialup")
            throw ZelpError::Usage("net set: connection takes lan or dialup");
        else if (k == "servers-port")
            Port(k, v);
        else if (k == "proxy") {
            // The last colon separates host from port, so a host containing colons keeps them; an
            // empty host is refused.
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0)
                throw ZelpError::Usage("net set: proxy takes HOST:PORT");
            Port(k, v.substr(colon + 1));
        } else if (!flags.count(k) && k != "connection" && k != "dial-entry" && k != "proxy-user" &&
                   k != "proxy-password" && k != "servers")
            throw ZelpError::Usage("net set: unknown key \"" + TextEscape::Escape(k) + "\" (see zelp net --help)");
    }

    const ZelpHome home(m_home, true);
    SettingsKey key(home);
    // Param starts from its stored value so flags not named keep their bits. It is rewritten after
    // each flag, and a key given twice ends with its last value.
    DWORD param = key.Number("Param", REG_DWORD, 0);
    for (const auto& [k, v] : pairs) {
        if (auto flag = flags.find(k); flag != flags.end()) {
            param = Flag(k, v) ? (param | flag->second) : (param & ~flag->second);
            key.PutNumber("Param", REG_DWORD, param);
        } else if (k == "connection") {
            key.Put("Connection", REG_BINARY, std::string(1, v == "lan" ? '\1' : '\0'));
        } else if (k == "dial-entry") {
            key.Put("RASEntryName", REG_SZ, v);
        } else if (k == "proxy") {
            const size_t colon = v.rfind(':');
            // Host and port go into separate binary values, stored without a terminating NUL.
            key.Put("P1", REG_BINARY, v.substr(0, colon));
            key.Put("P2", REG_BINARY, v.substr(colon + 1));
        } else if (k == "proxy-user") {
            key.Put("P3", REG_BINARY, v);
        } else if (k == "proxy-password") {
            key.Put("P4", REG_BINARY, v);
        } else if (k == "servers-port") {
            // Port is called again only to convert the text already checked in the first pass.
            key.PutNumber("ServersPort", REG_BINARY, Port(k, v));
        } else if (k == "servers") {
            const std::vector<std::string> servers = SplitServers(v);
            // Srv values beyond the new count stay in the key, but Show reads only up to
            // ServersCnt.
            key.PutNumber("ServersCnt", REG_DWORD, static_cast<DWORD>(servers.size()));
            for (size_t i = 0; i < servers.size(); ++i)
                key.Put(("Srv." + std::to_string(i + 1)).c_str(), REG_SZ, servers[i]);
        }
    }
    return 0;
}
