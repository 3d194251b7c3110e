// Internal to the layer: one open comm port, the engine behind the calls of CommPort.h.
//
// A CommDevice owns a backend (the device kind: a terminal, or a simulated line) and a service
// thread that completes overlapped operations: it polls the backend's descriptor and a wake-up
// descriptor, moves bytes for the pending read and writes, watches the modem lines and line
// errors, and completes the pending comm-event wait. Callers start operations under the
// device's lock and try to finish them at once; what cannot finish waits for the service thread.
//
// Lock order: the device lock, then the layer lock (SetEvent of a completed operation's event),
// then a simulated line's lock. Nothing holding the layer lock takes the device lock: the handle
// closes the device from KernelObject::closing, outside the layer lock.
#pragma once

#include "platform/CommPort.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::detail {

// What differs between device kinds. Called with the device lock held.
class CommBackend {
public:
    virtual ~CommBackend() = default;
    // Non-blocking descriptor for the data.
    virtual int Fd() const = 0;
    // MS_* bits; `hungUp` tells that the data side reported a hang-up.
    virtual DWORD ModemStatus(bool hungUp) = 0;
    // Events the backend raised itself since the last call (simulated lines).
    virtual DWORD TakeEvents() { return 0; }
    // New line errors (CE_*) since the last call.
    virtual DWORD TakeErrors() = 0;
    // SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK, SETXON, SETXOFF.
    virtual bool Escape(DWORD function) = 0;
    // Applies the settings; false when the device refuses them.
    virtual bool Apply(const DCB& dcb) = 0;
    // Fills speed and character format as the device has them now.
    virtual void ReadBack(DCB& dcb) = 0;
    // Drops queued input and/or output.
    virtual void Flush(bool input, bool output) = 0;
    // Bytes written but not yet sent by the device.
    virtual DWORD OutputQueued() = 0;
    // True when lines must be polled (they raise no readiness on the descriptor).
    virtual bool PollsLines() const { return false; }
    // Called once, when the device closes.
    virtual void Close() = 0;
};

class CommDevice {
public:
    CommDevice(std::string path, std::unique_ptr<CommBackend> backend);
    // Closes the device when that has not been done.
    ~CommDevice();
    CommDevice(const CommDevice&) = delete;
    CommDevice& operator=(const CommDevice&) = delete;

    // Starts the service thread; false (with the last error set) when it cannot.
    bool Start();
    // Ends every pending operation (aborted), stops the service thread, closes the backend.
    void Close();
    const std::string& Path() const { return m_path; }
    // Makes the service thread look at the device again (its lines changed). Any thread.
    void Wake();
    CommBackend* Backend() const { return m_backend.get(); }

    BOOL Read(BYTE* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped);
    BOOL Write(const BYTE* data, DWORD size, DWORD* written, OVERLAPPED* overlapped);
    BOOL WaitEvent(DWORD* events, OVERLAPPED* overlapped);
    BOOL Result(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
    BOOL Cancel(OVERLAPPED* overlapped);

    BOOL Setup(DWORD inQueue, DWORD outQueue);
    BOOL SetTimeouts(const COMMTIMEOUTS& timeouts);
    BOOL GetTimeouts(COMMTIMEOUTS& timeouts);
    BOOL GetState(DCB& dcb);
    BOOL SetState(const DCB& dcb);
    BOOL Escape(DWORD function);
    BOOL ModemStatus(DWORD& status);
    BOOL SetMask(DWORD mask);
    BOOL GetMask(DWORD& mask);
    BOOL ClearError(DWORD* errors, COMSTAT* stat);
    BOOL Purge(DWORD flags);

private:
    struct PendingRead {
        OVERLAPPED* overlapped = nullptr;
        BYTE* buffer = nullptr;
        DWORD size = 0;
    };
    struct PendingWrite {
        OVERLAPPED* overlapped;
        const BYTE* data;
        DWORD size;
        DWORD done;
    };
    struct PendingWait {
        OVERLAPPED* overlapped = nullptr;
        DWORD* events = nullptr;
    };

    void Serve();
    // Everything below runs with m_lock held.
    bool Usable();
    void Progress();
    void WatchLines();
    // Reads what is there into the pending read; true when it completed.
    bool TryRead();
    // Writes what the device takes; true when the first pending write completed.
    bool TryWrite(PendingWrite& write);
    void Complete(OVERLAPPED* overlapped, DWORD error, DWORD count);
    void AbortReads();
    void AbortWrites();
    void AbortWait();

    const std::string m_path;
    std::unique_ptr<CommBackend> m_backend;
    std::mutex m_lock;
    bool m_closed = false;
    bool m_hungUp = false;
    int m_wakeFd = -1;
    std::thread m_service;

    PendingRead m_read;
    std::deque<PendingWrite> m_writes;
    PendingWait m_wait;
    DWORD m_mask = 0;
    DWORD m_events = 0;      // masked events not yet reported
    DWORD m_errors = 0;      // line errors not yet cleared
    DWORD m_status = 0;      // modem status last seen
    bool m_wroteSinceEmpty = false;
    DCB m_dcb{};
    COMMTIMEOUTS m_timeouts{};
    DWORD m_inQueue = 4096;
    DWORD m_outQueue = 4096;
};

} // namespace platform::detail
