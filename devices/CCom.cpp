/*
 * Serial-port device built on CDevice: Connect opens the port for overlapped input and output,
 * applies the line settings, raises DTR and starts a suspended reader thread, which it resumes
 * only after marking the device running. The reader keeps one overlapped read and one overlapped
 * comm-event wait outstanding. It feeds received bytes to DataDone and turns modem-line events and
 * line errors into ErrorDone reports through OnMessageError. Disconnect drops DTR, purges the
 * port, signals the stop event and the workers, releases the reader unless it is the calling
 * thread, and closes the handle. The handles and line settings are atomics, so Write and SendBreak
 * on other threads read them without taking a lock.
 */
#include "devices/CCom.h"

#include "devices/DeviceCore.h"
#include "devices/StringTable.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/ThreadCancelled.h"
#include "platform/Threads.h"
#include "platform/Wait.h"

#include <cstdio>
#include <memory>

namespace {
// Limit passed to StopThread when ReleaseReader ends the reader.
constexpr DWORD kReaderStopMs = 10000;
// Pause in Disconnect after the stop signals and before the reader is released; it is skipped on
// the reader thread itself.
constexpr DWORD kStopSettleMs = 200;
// Size of the read buffer, so also the largest chunk one DataDone call receives.
constexpr DWORD kChunk = 1024;
// Driver queue sizes passed to SetupComm; the XoffLim in ChangeParam is set against the 512-byte
// input queue.
constexpr DWORD kInQueue = 512, kOutQueue = 4096;
// Slice of the reader's wait; on a timeout the loop only comes round and checks the stop event
// again.
constexpr DWORD kReaderWaitMs = 500;
// After a failed start of a read or wait the reader pauses this long, so a port in trouble does
// not spin it.
constexpr DWORD kRetryMs = 100;
// Write gives up after this long, and its Operation then cancels the write.
constexpr DWORD kWriteWaitMs = 1000;
// Up to 100 checks 100 ms apart, so SendBreak waits at most 10 s for the output queue to drain.
constexpr int kBreakDrainChecks = 100;
constexpr DWORD kBreakDrainStepMs = 100;
constexpr DWORD kBreakHoldMs = 300;
// Armed by SetCommMask in Reader; EV_BREAK and EV_ERR have no entry in kLines, so they show only
// through the error and status checks OnMessageError makes after each event.
constexpr DWORD kWatchedEvents = EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_ERR | EV_RING;

// Heap block handed to the reader thread, which takes ownership in ReaderMain; Connect deletes it
// itself only when CreateThread fails.
struct ReaderStart {
    CCom* com;
    HANDLE port;
    // Keeps the device's shared state alive while the thread runs or unwinds.
    std::shared_ptr<portwell::DeviceCore> core;
};

// One manual-reset event with an OVERLAPPED that names it. The operation is cancelled before the
// OVERLAPPED goes, also when the thread unwinds, so the port never writes into a dead frame.
struct Operation {
    // Manual-reset, so a completed operation's event stays signalled until the next overlapped
    // call on it resets it; callers check hEvent for null before use.
    explicit Operation(HANDLE port_) : port(port_) { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Operation()
    {
        if (pending)
            CancelIoEx(port, &overlapped);
        if (overlapped.hEvent != nullptr)
            CloseHandle(overlapped.hEvent);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    HANDLE port;
    OVERLAPPED overlapped{};
    bool pending = false;
};
} // namespace

CCom::CCom(BYTE port, DWORD baud) : m_stopEvent(FALSE, FALSE), m_portNumber(port), m_baud(baud) { InitStream(); }

// Atomics cannot be copied, so each setting is loaded and stored one by one; the handles and
// thread fields keep their defaults.
CCom::CCom(CCom& other) : CDevice(other), m_stopEvent(FALSE, FALSE), m_portNumber(other.m_portNumber.load()),
                          m_baud(other.m_baud.load())
{
    InitStream();
    m_dataBits.store(other.m_dataBits.load());
    m_flow.store(other.m_flow.load());
    m_parity.store(other.m_parity.load());
    m_stopBits.store(other.m_stopBits.load());
    m_option.store(other.m_option.load());
}

CCom::~CCom() { CCom::Disconnect(); }

// Bit 0 of the usable byte is what IsOK tests; Serialize can load a byte with that bit clear, and
// Connect then refuses.
void CCom::InitStream() { m_usable.store(1); }

void CCom::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive << m_portNumber.load() << m_option.load() << m_usable.load() << m_dataBits.load() << m_flow.load()
                << m_parity.load() << m_stopBits.load() << m_baud.load();
    } else {
        BYTE port, option, usable, dataBits, flow, parity, stopBits;
        DWORD baud;
        // Must mirror the storing order exactly: swapping two reads would put, say, the option
        // byte into the port number.
        archive >> port >> option >> usable >> dataBits >> flow >> parity >> stopBits >> baud;
        m_portNumber.store(port);
        m_option.store(option);
        m_usable.store(usable);
        m_dataBits.store(dataBits);
        m_flow.store(flow);
        m_parity.store(parity);
        m_stopBits.store(stopBits);
        m_baud.store(baud);
    }
    CDevice::Serialize(archive);
}

// Only stores the values; an open port keeps its settings until a later Connect without a DCB
// applies them through ChangeParam.
void CCom::SetLine(DWORD baud, BYTE dataBits, BYTE parity, BYTE stopBits, BYTE flow)
{
    m_baud.store(baud);
    m_dataBits.store(dataBits);
    m_parity.store(parity);
    m_stopBits.store(stopBits);
    m_flow.store(flow);
}

BOOL CCom::Connect(const char* name, DCB* dcb)
{
    if (!IsOK())
        return FALSE;
    // Fails when already connected; otherwise starts the worker threads, which Attempt stops again
    // if the open fails.
    if (!CDevice::Connect())
        return FALSE;
    // A reader of an earlier connection that ended from inside its own DataDone is waited for.
    ReleaseReader();
    // Kept FALSE during the open so IsConnected reports false until a reader exists.
    m_running.store(FALSE);
    CString portName;
    if (name != nullptr) {
        portName = name;
    } else {
        portName = portwell::LoadLibraryString(portwell::kStringComPortName);
        CString number;
        number.Format("%d", m_portNumber.load());
        // Replace substitutes every "%d" in the loaded template, e.g. port 3 puts "3" in each
        // place.
        portName.Replace("%d", number);
    }
    // Releases what a failed open made.
    struct Attempt {
        CCom& com;
        bool done = false;
        // Runs on each return before `done` is set: closes whatever handle was stored and undoes
        // CDevice::Connect.
        ~Attempt()
        {
            if (done)
                return;
            com.ClosePort();
            com.CDevice::Disconnect();
        }
    } attempt{*this};

    // Share mode 0 opens the port exclusively; FILE_FLAG_OVERLAPPED is needed because the reader's
    // read and wait and any writer's write are outstanding on this one handle at the same time.
    HANDLE port = CreateFileA(portName.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return FALSE;
    // Stored before configuration because ChangeParam and Attempt's ClosePort read it from m_port.
    m_port.store(port);
    SetupComm(port, kInQueue, kOutQueue);
    // A 1 ms read interval timeout makes a read that has begun receiving complete once the line is
    // quiet for 1 ms, rather than waiting for all 1024 bytes.
    COMMTIMEOUTS timeouts{1, 0, 0, 0, 0};
    SetCommTimeouts(port, &timeouts);
    // The DCB's values are copied back into the fields so GetName and later reconnects match the
    // port; e.g. RTS handshake with fOutX set gives COM_FLOW_RTSCTS | COM_FLOW_XONXOFF, that is 6.
    if (dcb != nullptr) {
        m_baud.store(dcb->BaudRate);
        m_dataBits.store(dcb->ByteSize);
        m_parity.store(dcb->Parity);
        m_stopBits.store(dcb->StopBits);
        BYTE flow = 0;
        if (dcb->fRtsControl == RTS_CONTROL_HANDSHAKE)
            flow |= COM_FLOW_RTSCTS;
        if (dcb->fDtrControl == DTR_CONTROL_HANDSHAKE)
            flow |= COM_FLOW_DTRDSR;
        if (dcb->fOutX || dcb->fInX)
            flow |= COM_FLOW_XONXOFF;
        m_flow.store(flow);
        if (!SetCommState(port, dcb))
            return FALSE;
    } else if (!ChangeParam()) {
        return FALSE;
    }
    EscapeCommFunction(port, SETDTR);
    DWORD status = 0;
    GetCommModemStatus(port, &status);
    // Seeds the last-seen status so the reader's first OnMessageError reports only real changes.
    m_modemStatus.store(status);
    // No line up at all: there is no device on the port.
    if (dcb != nullptr && status == 0)
        return FALSE;

    // Clears a stop signal that an earlier Disconnect or ReleaseReader left set, which would end
    // the new reader at once.
    m_stopEvent.ResetEvent();
    auto* start = new ReaderStart{this, port, CoreRef()};
    DWORD id = 0;
    // Created suspended so the handle and id are stored before it runs; ReleaseReader on the
    // reader thread recognises itself by that id.
    HANDLE thread = CreateThread(nullptr, 0, ReaderMain, start, CREATE_SUSPENDED, &id);
    if (thread == nullptr) {
        delete start;
        return FALSE;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
    m_readerThreadId.store(id);
    m_readerThread.store(thread);
    // Running before the reader starts, so that its ConnectDone already sees a connected device.
    m_running.store(TRUE);
    attempt.done = true;
    ResumeThread(thread);
    return TRUE;
}

BOOL CCom::ChangeParam()
{
    HANDLE port = m_port.load();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starting from the driver's current DCB keeps every field not set below as the driver had it.
    if (!GetCommState(port, &dcb))
        return FALSE;
    const BYTE flow = m_flow.load();
    dcb.BaudRate = m_baud.load();
    dcb.ByteSize = m_dataBits.load();
    dcb.Parity = m_parity.load();
    dcb.StopBits = m_stopBits.load();
    dcb.fOutxDsrFlow = (flow & COM_FLOW_DTRDSR) ? 1 : 0;
    // Without the DTR/DSR bit DTR is simply held on, and RTS likewise without RTS/CTS.
    dcb.fDtrControl = (flow & COM_FLOW_DTRDSR) ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = (flow & COM_FLOW_RTSCTS) ? 1 : 0;
    dcb.fRtsControl = (flow & COM_FLOW_RTSCTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = dcb.fInX = (flow & COM_FLOW_XONXOFF) ? 1 : 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    dcb.XonLim = 10;
    // With the 512-byte input queue, XOFF goes out when fewer than 256 bytes are free and XON once
    // the queue is down to 10 bytes.
    dcb.XoffLim = 256;
    return SetCommState(port, &dcb);
}

void CCom::ClosePort()
{
    // The exchange hands the handle to one caller only, so it is closed once even when both
    // Disconnect and Attempt call this.
    HANDLE port = m_port.exchange(INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
}

void CCom::Disconnect()
{
    if (!IsOK())
        return;
    HANDLE port = m_port.load();
    if (port != INVALID_HANDLE_VALUE) {
        // Clearing the mask completes a pending WaitCommEvent, and the purge aborts pending reads
        // and writes, so the reader's waits end promptly.
        SetCommMask(port, 0);
        EscapeCommFunction(port, CLRDTR);
        PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    }
    m_stopEvent.SetEvent();
    SignalWorkersToStop();
    if (m_readerThread.load() != nullptr && m_readerThreadId.load() != GetCurrentThreadId())
        Sleep(kStopSettleMs);
    // The reader is released before the handle is closed so its overlapped operations do not
    // outlive the handle; the disconnected notification comes last, after all state is cleared.
    ReleaseReader();
    ClosePort();
    m_running.store(FALSE);
    CDevice::Disconnect();
    DisconnectDone();
}

void CCom::ReleaseReader()
{
    // On the reader thread itself there is nothing to wait for: it ends when it returns to its
    // loop and finds the stop event. Its handle is kept, so that the next connection or the
    // destructor waits for that end.
    if (m_readerThreadId.load() == GetCurrentThreadId())
        return;
    // The exchange lets a single caller wait for and close the reader.
    HANDLE reader = m_readerThread.exchange(nullptr);
    if (reader == nullptr)
        return;
    // Set again because Connect calls this without a Disconnect having signalled the reader.
    m_stopEvent.SetEvent();
    StopThread(reader, kReaderStopMs, 1);
    CloseHandle(reader);
}

// Owns the start block for the thread's life and keeps its own copy of the core; ThreadCancelled
// is rethrown so it keeps unwinding, while any other std::exception is logged and ends the thread
// with 1.
DWORD CCom::ReaderMain(LPVOID arg)
{
    std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(arg));
    std::shared_ptr<portwell::DeviceCore> core = start->core;
    core->MarkReaderThread();
    try {
        start->com->Reader(start->port);
    } catch (const ThreadCancelled&) {
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "portwell: a serial reader thread ended on an error: %s\n", error.what());
        return 1;
    }
    return 0;
}

void CCom::Reader(HANDLE port)
{
    // Declared first so their destructors cancel any pending read or wait on every way out of the
    // loop.
    Operation read(port), wait(port);
    if (read.overlapped.hEvent == nullptr || wait.overlapped.hEvent == nullptr)
        return;
    // The mask is armed before ConnectDone so no line event during the connect script or
    // notification is missed.
    SetCommMask(port, kWatchedEvents);
    ConnectDone();
    BYTE buffer[kChunk];
    DWORD events = 0;
    const HANDLE stop = m_stopEvent.m_hObject;
    for (;;) {
        // Checked at the top of each turn, so a Disconnect from inside DataDone ends the loop on
        // the next turn.
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
            return;
        bool failed = false;
        if (!read.pending) {
            DWORD got = 0;
            if (ReadFile(port, buffer, kChunk, &got, &read.overlapped)) {
                if (got != 0)
                    DataDone(buffer, got);
                DWORD none = 0;
                // Events 0: only line errors and status changes are looked at, no line report.
                OnMessageError(none);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                read.pending = true;
            } else {
                failed = true;
                DWORD none = 0;
                OnMessageError(none);
            }
        }
        if (!wait.pending) {
            if (WaitCommEvent(port, &events, &wait.overlapped)) {
                OnMessageError(events);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                wait.pending = true;
            } else {
                failed = true;
                DWORD none = 0;
                OnMessageError(none);
            }
        }
        if (failed) {
            if (WaitForSingleObject(stop, kRetryMs) == WAIT_OBJECT_0)
                return;
            continue;
        }
        // The loop blocks only when both operations are pending; e.g. a read that completed at
        // once leaves read.pending false and the next turn issues a new read.
        if (!read.pending || !wait.pending)
            continue;
        const HANDLE objects[3] = {stop, read.overlapped.hEvent, wait.overlapped.hEvent};
        DWORD which = WaitForMultipleObjects(3, objects, FALSE, kReaderWaitMs);
        // Stop is first in the array, and the lowest signalled index is returned, so stop wins
        // when several objects are signalled.
        if (which == WAIT_OBJECT_0)
            return;
        if (which == WAIT_OBJECT_0 + 1) {
            read.pending = false;
            DWORD got = 0;
            if (GetOverlappedResult(port, &read.overlapped, &got, FALSE) && got != 0)
                DataDone(buffer, got);
            DWORD none = 0;
            OnMessageError(none);
        } else if (which == WAIT_OBJECT_0 + 2) {
            wait.pending = false;
            DWORD transferred = 0;
            if (!GetOverlappedResult(port, &wait.overlapped, &transferred, FALSE))
                events = 0;
            OnMessageError(events);
        } else if (which == WAIT_FAILED) {
            return;
        }
    }
}

// Clears `events` once a line is reported, and reports at most one line per call.
void CCom::OnMessageError(DWORD& events)
{
    HANDLE port = m_port.load();
    DWORD errors = 0, status = 0;
    // A port closed under the reader (Disconnect from DataDone) has nothing more to report.
    if (port == INVALID_HANDLE_VALUE || !ClearCommError(port, &errors, nullptr) || !GetCommModemStatus(port, &status))
        return;
    static constexpr struct {
        DWORD event;
        DWORD line;
        UINT id;
    } kLines[] = {
        {EV_RING, MS_RING_ON, portwell::kStringRing},
        {EV_CTS, MS_CTS_ON, portwell::kStringCts},
        {EV_DSR, MS_DSR_ON, portwell::kStringDsr},
        {EV_RLSD, MS_RLSD_ON, portwell::kStringRlsd},
    };
    for (const auto& line : kLines) {
        if ((events & line.event) && (status & line.line)) {
            Report(line.id, status);
            events = 0;
            break;
        }
    }
    // Worked example: with CTS on before and CTS and DSR on now, the code has MS_DSR_ON in the
    // high 16 bits and MS_CTS_ON | MS_DSR_ON in the low 16.
    DWORD old = m_modemStatus.exchange(status);
    if (old != status)
        Report(portwell::kStringChangeStatus, ((old ^ status) << 16) | (status & 0xFFFF));
    // A returned id of 0 means nothing to report.
    if (UINT id = portwell::LineErrorStringId(errors))
        Report(id, status);
}

void CCom::Report(UINT stringId, DWORD code)
{
    CString text = portwell::LoadLibraryString(stringId);
    // ErrorDone ignores empty text, so an id with no loaded string yields no report.
    ErrorDone(text, code);
}

BOOL CCom::Write(BYTE* data, DWORD length)
{
    HANDLE port = m_port.load();
    if (!IsOK() || port == INVALID_HANDLE_VALUE || !IsConnected())
        return FALSE;
    // One Operation per call gives each concurrent writer its own event and OVERLAPPED.
    Operation write(port);
    if (write.overlapped.hEvent == nullptr)
        return FALSE;
    DWORD written = 0;
    if (WriteFile(port, data, length, &written, &write.overlapped))
        return written == length ? TRUE : FALSE;
    if (GetLastError() != ERROR_IO_PENDING) {
        // The port refused the bytes: what the line says about it goes to ErrorDone.
        DWORD none = 0;
        OnMessageError(none);
        return FALSE;
    }
    write.pending = true;
    DWORD waited = WaitForSingleObject(write.overlapped.hEvent, kWriteWaitMs);
    if (waited != WAIT_OBJECT_0)
        return FALSE; // cancelled by `write` on the way out; some bytes may have gone
    // Cleared so the destructor does not cancel an operation that has completed.
    write.pending = false;
    if (!GetOverlappedResult(port, &write.overlapped, &written, FALSE))
        return FALSE;
    return written == length ? TRUE : FALSE;
}

void CCom::SendBreak()
{
    HANDLE port = m_port.load();
    if (!IsOK() || port == INVALID_HANDLE_VALUE)
        return;
    // Stops early when the device disconnects or the status query fails; the break is still sent
    // when the queue never drains.
    for (int i = 0; i < kBreakDrainChecks && IsConnected(); ++i) {
        COMSTAT stat{};
        if (!ClearCommError(port, nullptr, &stat) || stat.cbOutQue == 0)
            break;
        Sleep(kBreakDrainStepMs);
    }
    SetCommBreak(port);
    Sleep(kBreakHoldMs);
    ClearCommBreak(port);
}

void CCom::GetName(CString& name)
{
    // E.g. port 2, 19200 baud, 8 data bits, stop bits 0, parity 2, flow 2 gives
    // "COM2:19200-8,1,even-RTS/CTS"; out-of-range stop or parity values print "?".
    static const char* const kStop[] = {"1", "1.5", "2"};
    static const char* const kParity[] = {"none", "odd", "even", "mark"};
    const BYTE stop = m_stopBits.load(), parity = m_parity.load(), flow = m_flow.load();
    name.Format("COM%d:%lu-%d,%s,%s", m_portNumber.load(), static_cast<unsigned long>(m_baud.load()),
                m_dataBits.load(), stop < 3 ? kStop[stop] : "?", parity < 4 ? kParity[parity] : "?");
    if (flow & COM_FLOW_DTRDSR)
        name += "-DTR/DSR";
    if (flow & COM_FLOW_RTSCTS)
        name += "-RTS/CTS";
    if (flow & COM_FLOW_XONXOFF)
        name += "-Xon/Xoff";
}

BOOL CCom::IsOK() { return (m_usable.load() & 1) ? TRUE : FALSE; }

// Both are needed: the base flag is set when the workers start, m_running only once a reader
// exists.
BOOL CCom::IsConnected() { return CDevice::IsConnected() && m_running.load() ? TRUE : FALSE; }

void CCom::GetStatus(BYTE& port, DWORD& status)
{
    port = m_portNumber.load();
    status = m_modemStatus.load();
}
