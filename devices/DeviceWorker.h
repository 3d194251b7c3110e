// Internal to the device library: the event loop that each of a device's three workers runs.
//
// A worker waits on five objects in this order: the stop event, then its data-arrived, segment,
// write-offered and write-assigned events; the first signalled wins, so a stop request takes
// precedence. It acknowledges every event, whether or not the event concerned it. Between events
// it flushes texts that the device had to queue (see DeviceCore), handling its own slot inline.
//
// A worker and its state belong to its own thread; only that thread calls its handlers.
#pragma once

#include "devices/DeviceCore.h"

#include <memory>

class CDevice;

namespace portwell {

class DeviceWorker {
public:
    DeviceWorker(WorkerSlot& slot, CDevice& device, DeviceCore& core);
    virtual ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Runs until the stop event is signalled.
    void Run();

    // A claim cycle offers slot.segmentData/segmentLength; set slot.claimStart/claimEnd.
    virtual void OnDataArrived() = 0;
    // slot.segmentData/segmentLength hold this worker's segment (may be none).
    virtual void OnSegment() = 0;
    // slot.writeData/writeLength hold the offered text; TRUE accepts it.
    virtual BOOL OnWriteOffered() = 0;
    // slot.writeData is the text when this worker owns it, else null.
    virtual void OnWriteAssigned() = 0;
    // Runs after the write-assigned acknowledgement, outside the cycle.
    virtual void AfterWriteAssigned() {}
    // The wait timed out (QuietTimeout milliseconds without any event).
    virtual void OnQuiet() = 0;
    virtual DWORD QuietTimeout() const { return 1000; }

    // The worker running on the calling thread, or null.
    static DeviceWorker* Current();
    WorkerSlot& Slot() { return m_slot; }
    DeviceCore& Core() { return m_core; }

protected:
    WorkerSlot& m_slot;
    CDevice& m_device;
    DeviceCore& m_core;
};

// What a worker thread gets as its start argument.
struct WorkerStart {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<WorkerSet> set;
    int index;
    CDevice* device;
};

// The thread function of every worker; `arg` is a WorkerStart* that the thread takes over.
DWORD WorkerMain(LPVOID arg);

} // namespace portwell
