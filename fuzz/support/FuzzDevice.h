// A device for the device library's fuzz targets: always connected, its writes and breaks kept
// (bounded) instead of sent, so a worker can be driven on the calling thread without a transport.
#pragma once

#include <string>
#include <vector>

#include "devices/CDevice.h"
#include "devices/DeviceCore.h"
#include "fuzz/support/FuzzSupport.h"

namespace fuzz {

class FuzzDevice : public CDevice {
public:
    BOOL Write(BYTE* data, DWORD length) override
    {
        if (m_written.size() < WrittenLimit)
            m_written.append(reinterpret_cast<const char*>(data), length);
        return TRUE;
    }
    void SendBreak() override { m_written += "<BRK>"; }
    BOOL IsConnected() override { return TRUE; }
    const std::string& Written() const { return m_written; }

    static constexpr size_t WrittenLimit = 1 << 20;

private:
    std::string m_written;
};

// Hands one received chunk to `worker` as the device's dispatcher does: the worker may claim a
// part of it, which must lie inside the chunk, and then gets that part.
template <class Worker>
void DeliverChunk(Worker& worker, portwell::WorkerSlot& slot, std::vector<BYTE>& chunk)
{
    slot.segmentData = chunk.data();
    slot.segmentLength = DWORD(chunk.size());
    slot.claimStart = slot.claimEnd = portwell::kNoClaim;
    worker.OnDataArrived();
    if (slot.claimStart == portwell::kNoClaim)
        return;
    if (slot.claimStart > slot.claimEnd || slot.claimEnd > chunk.size())
        Fail("a claim outside the chunk");
    slot.segmentData = chunk.data() + slot.claimStart;
    slot.segmentLength = slot.claimEnd - slot.claimStart;
    worker.OnSegment();
}

} // namespace fuzz
