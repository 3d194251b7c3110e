/*
 * Implements the comm-port calls on top of CommDevice objects. CreateFileA turns a name into a
 * device path: a name starting with '/' is used as is, and a COMn name is looked up in the serial
 * device map. It then claims that path in a process-wide set so it is opened only once, builds a
 * simulated or terminal backend, starts a CommDevice and registers it as a CommHandle. Every other
 * call looks the handle up under the layer lock and forwards to the device. A handle that is not a
 * comm port gives FALSE, and closing the handle closes the device and releases its path.
 */
#include "platform/CommPort.h"

#include "platform/detail/KernelObject.h"
#include "platform/detail/LayerLock.h"
#include "platform/Registry.h"
#include "platform/detail/CommDevice.h"
#include "platform/detail/SimulatedLine.h"
#include "platform/detail/TerminalLine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <set>
#include <string>
#include <vector>

using platform::detail::CommDevice;

namespace {

// A comm port's handle. Closing ends the device outside the layer lock (its service thread sets
// events, which takes that lock).
class CommHandle final : public KernelObject {
public:
    // A comm handle is never signalled and cannot be acquired, so waiting on the handle itself
    // never succeeds.
    explicit CommHandle(std::shared_ptr<CommDevice> device) : m_device(std::move(device)) {}
    bool signalledFor(const platform::detail::ThreadRecord&) const override { return false; }
    bool acquire(platform::detail::ThreadRecord&) override { return false; }
    void closing() override;
    const std::shared_ptr<CommDevice>& Device() const { return m_device; }

private:
    std::shared_ptr<CommDevice> m_device;
};

// Device paths open in this process: a port is not shared.
std::mutex g_openLock;
std::set<std::string>& OpenPaths()
{
    static auto* const paths = new std::set<std::string>;
    return *paths;
}

void CommHandle::closing()
{
    // The device is closed before its path leaves the set, so a new open of the same port cannot
    // start while the old device is still shutting down.
    m_device->Close();
    std::lock_guard<std::mutex> lock(g_openLock);
    OpenPaths().erase(m_device->Path());
}

// Returns a shared_ptr copy, so the device stays alive for the whole call even after the layer
// lock is released.
std::shared_ptr<CommDevice> Lookup(HANDLE handle)
{
    platform::detail::LayerLock lock(platform::detail::layerMutex());
    auto* comm = platform::detail::lookupHandleAs<CommHandle>(handle);
    if (comm == nullptr)
        return nullptr;
    return comm->Device();
}

// The unsigned char cast is needed because std::tolower of a negative char value is undefined.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "COMn" of "\\.\COMn" or "COMn", else empty.
std::string ComName(const std::string& name)
{
    // For example, "\\.\com7" becomes "COM7". "COM0", "COM007", "COM1x" and "COM256" give empty.
    // The size check guarantees at least one digit, so digits[0] exists.
    std::string rest = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    if (rest.size() < 4 || !EqualNoCase(rest.substr(0, 3), "COM"))
        return {};
    std::string digits = rest.substr(3);
    if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0')
        return {};
    // At most three digits, so atoi cannot overflow here.
    if (std::atoi(digits.c_str()) > 255)
        return {};
    return "COM" + digits;
}

// The device path mapped to a COM name in the serial device map, or empty.
std::string MappedPath(const std::string& com)
{
    // Scans the values of the serial device map: each value name is a device path and its data is
    // a COM name.
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::string found;
    for (DWORD index = 0;; ++index) {
        char valueName[1024];
        DWORD nameLength = sizeof valueName;
        BYTE data[64];
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        LONG result = RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type, data, &dataLength);
        // An entry whose name or data does not fit the buffers is skipped, and the scan moves on
        // to the next index.
        if (result == ERROR_MORE_DATA)
            continue;
        if (result != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        // strnlen stops at dataLength, in case the stored text has no terminating zero.
        std::string text(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), dataLength));
        if (EqualNoCase(text, com)) {
            found.assign(valueName, nameLength);
            break;
        }
    }
    RegCloseKey(key);
    return found;
}

std::string DevicePathFor(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    std::string com = ComName(name);
    return com.empty() ? std::string() : MappedPath(com);
}

BOOL Failed(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace

// Only an exclusive, overlapped, read-write open of an existing port is accepted; anything else
// fails with ERROR_INVALID_PARAMETER.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void*, DWORD disposition, DWORD flags, HANDLE)
{
    const DWORD both = GENERIC_READ | GENERIC_WRITE;
    if (name == nullptr || (access & both) != both || share != 0 || disposition != OPEN_EXISTING ||
        !(flags & FILE_FLAG_OVERLAPPED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = DevicePathFor(name);
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A "sim:" path selects a simulated line, named by the text after the prefix. Such a path is
    // never run through realpath.
    const bool simulated = path.rfind("sim:", 0) == 0;
    std::string key = path;
    if (!simulated) {
        // realpath lets two spellings of the same device share one key. If it fails, the path as
        // given is the key.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr)
            key = resolved;
    }
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        // A second open of a claimed key fails with ERROR_ACCESS_DENIED.
        if (!OpenPaths().insert(key).second) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    std::unique_ptr<platform::detail::CommBackend> backend;
    if (simulated)
        backend = platform::detail::OpenSimulatedLine(path.substr(4));
    else
        backend = platform::detail::TerminalLine::Open(path);
    auto device = backend ? std::make_shared<CommDevice>(key, std::move(backend)) : nullptr;
    if (!device || !device->Start()) {
        // Saved before device->Close and the lock, so the caller sees the error from the failed
        // open or start.
        DWORD error = GetLastError();
        if (device)
            device->Close();
        std::lock_guard<std::mutex> lock(g_openLock);
        // Releasing the claim on failure lets a later open try again.
        OpenPaths().erase(key);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // The simulated line wakes the device when its control side changes the lines.
    platform::detail::AttachSimulatedLine(*device->Backend(), [raw = device.get()] { raw->Wake(); });
    // Registration happens under the layer lock; from then on the CommHandle holds the device.
    platform::detail::LayerLock lock(platform::detail::layerMutex());
    return platform::detail::registerHandle(new CommHandle(std::move(device)));
}

BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped)
{
    auto device = Lookup(port);
    return device ? device->Read(static_cast<BYTE*>(buffer), size, read, overlapped) : FALSE;
}

BOOL WriteFile(HANDLE port, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    auto device = Lookup(port);
    return device ? device->Write(static_cast<const BYTE*>(data), size, written, overlapped) : FALSE;
}

BOOL GetOverlappedResult(HANDLE port, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait)
{
    auto device = Lookup(port);
    return device ? device->Result(overlapped, transferred, wait) : FALSE;
}

BOOL CancelIoEx(HANDLE port, LPOVERLAPPED overlapped)
{
    auto device = Lookup(port);
    return device ? device->Cancel(overlapped) : FALSE;
}

BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue)
{
    auto device = Lookup(port);
    return device ? device->Setup(inQueue, outQueue) : FALSE;
}

// Null out-parameters are refused with ERROR_INVALID_PARAMETER before the handle is looked up.
BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts)
{
    if (timeouts == nullptr)
        return Failed(ERROR_INVALID_PARAMETER);
    auto device = Lookup(port);
    return device ? device->SetTimeouts(*timeouts) : FALSE;
}

BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts)
{
    if (timeouts == nullptr)
        return Failed(ERROR_INVALID_PARAMETER);
    auto device = Lookup(port);
    return device ? device->GetTimeouts(*timeouts) : FALSE;
}

BOOL GetCommState(HANDLE port, LPDCB dcb)
{
    if (dcb == nullptr)
        return Failed(ERROR_INVALID_PARAMETER);
    auto device = Lookup(port);
    return device ? device->GetState(*dcb) : FALSE;
}

BOOL SetCommState(HANDLE port, LPDCB dcb)
{
    if (dcb == nullptr)
        return Failed(ERROR_INVALID_PARAMETER);
    auto device = Lookup(port);
    return device ? device->SetState(*dcb) : FALSE;
}

BOOL EscapeCommFunction(HANDLE port, DWORD function)
{
    auto device = Lookup(port);
    return device ? device->Escape(function) : FALSE;
}

BOOL GetCommModemStatus(HANDLE port, LPDWORD status)
{
    if (status == nullptr)
        return Failed(ERROR_INVALID_PARAMETER);
    auto device = Lookup(port);
    return device ? device->ModemStatus(*status) : FALSE;
}

BOOL SetCommMask(HANDLE port, DWORD mask)
{
    auto device = Lookup(port);
    return device ? device->SetMask(mask) : FALSE;
}

BOOL GetCommMask(HANDLE port, LPDWORD mask)
{
    if (mask == nullptr)
        return Failed(ERROR_INVALID_PARAMETER);
    auto device = Lookup(port);
    return device ? device->GetMask(*mask) : FALSE;
}

BOOL WaitCommEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped)
{
    auto device = Lookup(port);
    return device ? device->WaitEvent(events, overlapped) : FALSE;
}

BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT stat)
{
    auto device = Lookup(port);
    return device ? device->ClearError(errors, stat) : FALSE;
}

BOOL PurgeComm(HANDLE port, DWORD flags)
{
    auto device = Lookup(port);
    return device ? device->Purge(flags) : FALSE;
}

// Break on and off are the SETBREAK and CLRBREAK escape functions.
BOOL SetCommBreak(HANDLE port) { return EscapeCommFunction(port, SETBREAK); }

BOOL ClearCommBreak(HANDLE port) { return EscapeCommFunction(port, CLRBREAK); }

BOOL QueryCommDevicePath(LPCSTR name, LPSTR path, DWORD size)
{
    if (name == nullptr || path == nullptr || size == 0)
        return Failed(ERROR_INVALID_PARAMETER);
    std::string found = DevicePathFor(name);
    if (found.empty())
        return Failed(ERROR_FILE_NOT_FOUND);
    // `size` must also hold the terminating zero: a 10-byte path needs a size of at least 11.
    if (found.size() >= size)
        return Failed(ERROR_INSUFFICIENT_BUFFER);
    // Copies the terminating zero along with the text.
    std::memcpy(path, found.c_str(), found.size() + 1);
    return TRUE;
}
