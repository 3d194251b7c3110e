// The block protocol of packet mode as the packet worker receives it, chunk by chunk, with an
// application window that judges every block and supplies blocks to send. The input's first
// bytes set the device mode, the window's answer to a received block and the size of the blocks
// it supplies, and how the rest is cut into chunks (a block may be split anywhere); the rest is
// what arrives on the line. The worker is driven on this thread, as its own thread would drive it,
// and the window is this thread's, so its answers come at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "devices/DeviceCore.h"
#include "devices/PacketWorker.h"
#include "fuzz/support/FuzzDevice.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/CEvent.h"
#include "platform/WindowMessages.h"

namespace {

constexpr UINT MessageBase = WM_USER + 100;

struct Application {
    BYTE verdict = 6;         // the answer to a received block: ACK
    LRESULT offered = 0;      // what the window answers when asked for a block
};
Application application;

LRESULT Window(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message - MessageBase) {
    case NotifyBlockReceived:
        if (wParam > portwell::PacketWorker::kBlockSize)
            fuzz::Fail("a received block longer than the block size");
        return application.verdict;
    case NotifyBlockWanted: {
        // The window fills what it was given room for, but may claim more.
        const size_t room = std::min<size_t>(wParam, size_t(std::max<LRESULT>(application.offered, 0)));
        std::memset(reinterpret_cast<void*>(lParam), 0x87, room);
        return application.offered;
    }
    default:
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const HWND window = CreateMessageWindow(&Window, nullptr);
    FuzzedDataProvider input(data, size);
    const BYTE modeBits = input.ConsumeIntegral<BYTE>();
    application.verdict = input.ConsumeIntegral<BYTE>();
    application.offered = input.ConsumeIntegralInRange<LRESULT>(-1, portwell::PacketWorker::kBlockSize + 16);
    const size_t chunkSize = input.ConsumeIntegralInRange<size_t>(1, 300);
    const std::vector<BYTE> line = input.ConsumeRemainingBytes<BYTE>();

    fuzz::FuzzDevice device;
    for (int i = 0; i < NotifyCount; ++i)
        device.SetMessage(i, MessageBase + UINT(i));
    device.EnableNotify(window);
    DWORD mode = 0;
    if (modeBits & 1)
        mode |= DEVICE_MODE_PACKET;
    if (modeBits & 2)
        mode |= DEVICE_MODE_ACK_KEEPALIVE;
    device.ChangeMode(mode);

    portwell::DeviceCore core;
    portwell::WorkerSlot slot;
    CEvent idle;
    slot.idle = &idle;
    slot.device = &device;
    portwell::PacketWorker worker(slot, device, core);

    std::vector<BYTE> chunk;
    for (size_t at = 0; at < line.size(); at += chunkSize) {
        chunk.assign(line.begin() + long(at), line.begin() + long(std::min(line.size(), at + chunkSize)));
        fuzz::DeliverChunk(worker, slot, chunk);
    }
    worker.OnQuiet();
    return 0;
}
