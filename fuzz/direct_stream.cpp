// What a Direct server sends after the login, as the connection's watch thread hands it over:
// status lines, information lines and report blocks (sizes, zlib streams), cut into chunks of the
// size the first byte chooses (1 to 256 bytes). Whatever arrives, the connection keeps to its
// buffers (the sanitizers watch), TurnFlags stays within its limit, and no temporary report file
// is left in the reports folder once the connection is gone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "plugin/CTransportManager.h"
#include "plugin/direct/CDirectConnection.h"
#include "plugin/profile/CGameProfile.h"
#include "tests/plugin/TestHost.h"

namespace {

class FedConnection : public CDirectConnection {
public:
    using CDirectConnection::CDirectConnection;
    void Feed(const uint8_t* data, size_t size)
    {
        std::string chunk(reinterpret_cast<const char*>(data), size);
        DataDone(reinterpret_cast<BYTE*>(chunk.data()), DWORD(chunk.size()));
    }
};

// The host window lives on libFuzzer's thread: the connection's notifications reach it directly.
struct Host {
    Host() { TheManager().Host.SetHost(window.Window(), TestHost::Message); }
    TestHost window;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    host.window.Clear();
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0]) + 1;
    ++data;
    --size;
    fuzz::ScratchDir reports;
    CGameProfile profile;
    profile.Reports = reports.Path().c_str();
    profile.Game = "Galaxy";
    {
        FedConnection connection(profile);
        static const char welcome[] = "*** Welcome to Galaxy ***\nReady:";
        connection.Feed(reinterpret_cast<const uint8_t*>(welcome), sizeof welcome - 1);
        if (!connection.IsLoggedIn())
            fuzz::Fail("the welcome did not log in");
        for (size_t at = 0; at < size; at += piece)
            connection.Feed(data + at, std::min(piece, size - at));
        if (DWORD(profile.TurnFlags.GetSize()) > CDirectConnection::TurnFlagsLimit)
            fuzz::Fail("TurnFlags grew beyond its limit");
    }
    if (!std::filesystem::is_empty(reports.Path()))
        fuzz::Fail("a report file was left behind");
    return 0;
}
