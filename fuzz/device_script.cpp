// Device scripts as the script worker runs them: the input is a WriteEx text (lines ended by
// CR LF, with escapes, parameters and wait declarations), then, behind "\n--data--\n", bytes
// received while a wait runs, delivered in chunks of 16; then a few quiet seconds, which send
// retry texts and end waits. The worker is driven on this thread, as its own thread would drive it.
//
// Inputs with a pause character are refused: each pause really sleeps 500 ms, which would only
// slow the search down.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "devices/DeviceCore.h"
#include "devices/ScriptWorker.h"
#include "fuzz/support/FuzzDevice.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/CEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string_view> parts =
        fuzz::Split({reinterpret_cast<const char*>(data), size}, "\n--data--\n", 2);
    const std::string_view script = parts[0];
    if (script.find('~') != std::string_view::npos)
        return -1;

    fuzz::FuzzDevice device;
    portwell::DeviceCore core;
    portwell::WorkerSlot slot;
    CEvent idle;
    slot.idle = &idle;
    slot.device = &device;
    portwell::ScriptWorker worker(slot, device, core);

    slot.writeData = script.data();
    slot.writeLength = DWORD(script.size());
    if (worker.OnWriteOffered()) {
        worker.OnWriteAssigned();
        worker.AfterWriteAssigned();
    }
    slot.writeData = nullptr;
    slot.writeLength = 0;

    std::string_view received = parts.size() > 1 ? parts[1] : std::string_view();
    std::vector<BYTE> chunk;
    while (!received.empty()) {
        const size_t take = std::min<size_t>(received.size(), 16);
        chunk.assign(received.begin(), received.begin() + take);
        received.remove_prefix(take);
        fuzz::DeliverChunk(worker, slot, chunk);
    }
    for (int quiet = 0; quiet < 4; ++quiet) {
        if (worker.QuietTimeout() == 0)
            fuzz::Fail("a quiet time-out of 0 would spin the worker");
        worker.OnQuiet();
    }
    return 0;
}
