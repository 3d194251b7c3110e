// A device's stored set-up (host, port, both scripts and their switches) loaded from a file
// through CArchive, as an application restores a LAN device. Damaged data may only end the load
// with the archive's or the file's exception; whatever was loaded must store and load again alike.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/CLan.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/CArchive.h"
#include "platform/CArchiveException.h"
#include "platform/CFile.h"
#include "platform/CFileException.h"

namespace {

void Load(CLan& device, const std::string& path)
{
    CFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
    CArchive archive(&file, CArchive::load);
    device.Serialize(archive);
}

void Store(CLan& device, const std::string& path)
{
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    CArchive archive(&file, CArchive::store);
    device.Serialize(archive);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchDir dir;
    const std::string path = dir / "device.dat";
    fuzz::WriteFile(path, {reinterpret_cast<const char*>(data), size});
    CLan device;
    try {
        Load(device, path);
    } catch (const CArchiveException&) {
        return 0;
    } catch (const CFileException&) {
        return 0;
    }
    const std::string copy = dir / "copy.dat";
    Store(device, copy);
    CLan again;
    Load(again, copy);
    if (device.GetHost() != again.GetHost() || device.GetPort() != again.GetPort() ||
        device.GetConnectScript() != again.GetConnectScript() ||
        device.GetDisconnectScript() != again.GetDisconnectScript() ||
        device.GetSendConnectScript() != again.GetSendConnectScript() ||
        device.GetSendDisconnectScript() != again.GetSendDisconnectScript() || device.IsAutoOnline() != again.IsAutoOnline())
        fuzz::Fail("a stored device set-up loads back otherwise");
    return 0;
}
