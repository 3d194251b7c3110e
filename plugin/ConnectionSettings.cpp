/*
 * Stores ConnectionSettings as values under a subkey of a key the host gives. Every read goes
 * through QueryShaped, which checks a value's type and size before fetching it. DWORDs are built
 * from four little-endian bytes, and text gets a terminating NUL from one extra byte. Load skips
 * any value of the wrong shape, so the current field values stay. Save opens or creates the subkey
 * and writes every field, with the server list stored as a count plus numbered values.
 */
#include "plugin/ConnectionSettings.h"

#include <vector>

#include "platform/Registry.h"

namespace {

const char* const SubkeyName = "SK";

// Asks for type and size first, and reads only a value of the expected shape.
bool QueryShaped(HKEY key, const char* name, DWORD wantedType, DWORD wantedSize, std::vector<BYTE>& data)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != wantedType)
        return false;
    // A wantedSize of 0 accepts any non-zero size; otherwise the size must match exactly, 4 for a
    // DWORD. A zero-length text is rejected, so its setting is left as it was.
    if (wantedSize != 0 ? size != wantedSize : size == 0)
        return false;
    // One byte more than stored, NUL at the end: a text ends at its first NUL.
    data.assign(size + 1, 0);
    DWORD got = size;
    // Requiring the same size again refuses a value that changed between the two queries.
    if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS || got != size)
        return false;
    return true;
}

bool ReadDword(HKEY key, const char* name, DWORD type, DWORD& value)
{
    std::vector<BYTE> data;
    if (!QueryShaped(key, name, type, 4, data))
        return false;
    // Example: the bytes {1, 2, 0, 0} give 0x0201, which is 513.
    value = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    return true;
}

bool ReadText(HKEY key, const char* name, DWORD type, CString& value)
{
    std::vector<BYTE> data;
    if (!QueryShaped(key, name, type, 0, data))
        return false;
    // Text stops at its first NUL, so anything after an embedded NUL is dropped.
    value = reinterpret_cast<const char*>(data.data());
    return true;
}

void WriteDword(HKEY key, const char* name, DWORD type, DWORD value)
{
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    RegSetValueExA(key, name, 0, type, bytes, 4);
}

void WriteText(HKEY key, const char* name, DWORD type, const CString& value)
{
    // Writes GetLength bytes with no terminator; ReadText supplies the terminator when reading
    // back.
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(value)),
                   static_cast<DWORD>(value.GetLength()));
}

CString ServerValueName(DWORD number)
{
    CString name;
    // Example: the number 2 gives "Srv.2".
    name.Format("Srv.%lu", static_cast<unsigned long>(number));
    return name;
}

} // namespace

ConnectionSettings& ConnectionSettings::operator=(const ConnectionSettings& other)
{
    // Without this guard, Servers would be emptied before being copied from itself.
    if (this == &other)
        return *this;
    Param = other.Param;
    Connection = other.Connection;
    DialEntry = other.DialEntry;
    P1 = other.P1;
    P2 = other.P2;
    P3 = other.P3;
    P4 = other.P4;
    ServersPort = other.ServersPort;
    // The copy constructor routes through this operator, so the list is rebuilt here in the
    // other's order.
    Servers.RemoveAll();
    for (POSITION pos = other.Servers.GetHeadPosition(); pos != nullptr;)
        Servers.AddTail(other.Servers.GetNext(pos));
    return *this;
}

void ConnectionSettings::Load(HKEY parentKey)
{
    if (parentKey == nullptr)
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(parentKey, SubkeyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;

    ReadDword(key, "Param", REG_DWORD, Param);
    std::vector<BYTE> connection;
    // Connection is kept as a single byte, matching the one byte Save writes.
    if (QueryShaped(key, "Connection", REG_BINARY, 1, connection))
        Connection = connection[0];
    ReadText(key, "RASEntryName", REG_SZ, DialEntry);
    ReadText(key, "P1", REG_BINARY, P1);
    ReadText(key, "P2", REG_BINARY, P2);
    ReadText(key, "P3", REG_BINARY, P3);
    ReadText(key, "P4", REG_BINARY, P4);
    ReadDword(key, "ServersPort", REG_BINARY, ServersPort);
    DWORD count = 0;
    // A missing or misshaped count gives an empty server list.
    if (!ReadDword(key, "ServersCnt", REG_DWORD, count))
        count = 0;
    // A stored zero, as well as a missing value, becomes the default port.
    if (ServersPort == 0)
        ServersPort = DefaultServersPort;

    Servers.RemoveAll();
    for (DWORD i = 1; i <= count; ++i) {
        CString server;
        // A missing server still takes its place as an empty entry, so the positions and the
        // numbering stay aligned.
        if (!ReadText(key, ServerValueName(i), REG_SZ, server))
            server.Empty();
        Servers.AddTail(server);
    }
    RegCloseKey(key);
}

BOOL ConnectionSettings::Save(HKEY parentKey) const
{
    if (parentKey == nullptr)
        return FALSE;
    HKEY key = nullptr;
    // The subkey is created only when opening it fails.
    if (RegOpenKeyExA(parentKey, SubkeyName, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        DWORD disposition = 0;
        if (RegCreateKeyExA(parentKey, SubkeyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition) != ERROR_SUCCESS)
            return FALSE;
    }
    WriteDword(key, "Param", REG_DWORD, Param);
    const BYTE connection = BYTE(Connection);
    RegSetValueExA(key, "Connection", 0, REG_BINARY, &connection, 1);
    WriteText(key, "RASEntryName", REG_SZ, DialEntry);
    WriteText(key, "P1", REG_BINARY, P1);
    WriteText(key, "P2", REG_BINARY, P2);
    WriteText(key, "P3", REG_BINARY, P3);
    WriteText(key, "P4", REG_BINARY, P4);
    WriteDword(key, "ServersCnt", REG_DWORD, static_cast<DWORD>(Servers.GetCount()));
    WriteDword(key, "ServersPort", REG_BINARY, ServersPort);
    DWORD number = 1;
    // The loop increment advances number and GetNext advances pos, so entries are written as Srv.1
    // to Srv.count.
    for (POSITION pos = Servers.GetHeadPosition(); pos != nullptr; ++number)
        WriteText(key, ServerValueName(number), REG_SZ, Servers.GetNext(pos));
    RegCloseKey(key);
    return TRUE;
}
