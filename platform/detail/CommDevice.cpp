/*
 * Emulates overlapped comm-port I/O on a non-blocking descriptor. Read, Write and WaitEvent record
 * a pending operation under m_lock and try to finish it at once; what cannot finish is left to the
 * service thread that Start launches. Serve loops: under the lock it calls Progress, which
 * advances the single pending read, then the queued writes in order, then gathers line events and
 * completes a waiting event mask; without the lock it polls the wake eventfd and the backend
 * descriptor. Completion stores the error in Internal and the count in InternalHigh and sets
 * hEvent, which Result reads back. Any change to what the thread should watch is followed by Wake
 * so its poll returns and it looks again.
 */
#include "platform/detail/CommDevice.h"

#include "platform/Event.h"
#include "platform/Wait.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::detail {

namespace {
// How often the lines of a device that raises no readiness for them are looked at.
constexpr int kLinePollMs = 50;
// Mask bits that come from modem lines or line errors; a pending wait on any of them makes Serve
// poll on a timer when the backend raises no readiness for its lines.
constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK;

// Sets the thread's last error and returns false, so both bool and BOOL functions can end with
// `return Fail(...)`.
bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}
} // namespace

// The starting modem status is read here, so the first WatchLines reports only lines that changed
// since the device was opened, not every line that happens to be on. DCBlength is set before
// ReadBack because ReadBack fills only speed and format.
CommDevice::CommDevice(std::string path, std::unique_ptr<CommBackend> backend)
    : m_path(std::move(path)), m_backend(std::move(backend))
{
    m_dcb.DCBlength = sizeof(DCB);
    m_backend->ReadBack(m_dcb);
    m_status = m_backend->ModemStatus(false);
}

CommDevice::~CommDevice()
{
    // The handle closed the device already (KernelObject::closing); the last reference may be
    // dropped under the layer lock, where the device's lock must not be taken.
    if (m_service.joinable())
        Close();
}

bool CommDevice::Start()
{
    // Wake adds to this counter and Serve drains it after poll; it is non-blocking so neither side
    // can block on it.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return Fail(WindowsErrorFromErrno(errno));
    try {
        // The thread uses this object until Close joins it, so the device must not go away before
        // Close.
        m_service = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        // std::thread reports a failure to start by throwing std::system_error; it is reported to
        // the caller as out of memory.
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return true;
}

void CommDevice::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A second Close returns here, so Close is idempotent.
        if (m_closed)
            return;
        // Setting m_closed under the lock means Serve sees it the next time it takes the lock and
        // returns.
        m_closed = true;
        AbortReads();
        AbortWrites();
        AbortWait();
    }
    // Waking and joining happen without the lock, because Serve takes m_lock on every pass;
    // holding it here would deadlock the join.
    Wake();
    if (m_service.joinable())
        m_service.join();
    std::lock_guard<std::mutex> lock(m_lock);
    // The backend closes only after the thread has ended, so Serve never uses a closed descriptor.
    m_backend->Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    // With -1 stored, later Wake calls do nothing.
    m_wakeFd = -1;
}

void CommDevice::Wake()
{
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        // The result is ignored: a counter that is already non-zero wakes the thread just the
        // same.
        [[maybe_unused]] ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool CommDevice::Usable()
{
    // Every public operation except Result checks this under m_lock, so no new work is accepted
    // once Close has begun.
    if (m_closed)
        return Fail(ERROR_INVALID_HANDLE);
    return true;
}

void CommDevice::Complete(OVERLAPPED* overlapped, DWORD error, DWORD count)
{
    // Internal stops being ERROR_IO_PENDING here, which is what Result and Read test; the event is
    // set only after both fields are filled.
    overlapped->Internal = error;
    overlapped->InternalHigh = count;
    if (overlapped->hEvent != nullptr)
        SetEvent(overlapped->hEvent);
}

void CommDevice::AbortReads()
{
    if (m_read.overlapped != nullptr)
        Complete(m_read.overlapped, ERROR_OPERATION_ABORTED, 0);
    // Emptying the slot lets the next Read start.
    m_read = PendingRead{};
}

void CommDevice::AbortWrites()
{
    for (PendingWrite& write : m_writes)
        Complete(write.overlapped, ERROR_OPERATION_ABORTED, write.done);
    m_writes.clear();
}

void CommDevice::AbortWait()
{
    // The caller's mask is zeroed so an aborted wait reports no events.
    if (m_wait.overlapped != nullptr) {
        *m_wait.events = 0;
        Complete(m_wait.overlapped, ERROR_OPERATION_ABORTED, 0);
    }
    m_wait = PendingWait{};
}

bool CommDevice::TryRead()
{
    // m_hungUp is only ever set in this file, so after a hang-up a pending read never completes by
    // itself and ends only by abort, purge or cancel.
    if (m_hungUp)
        return false;
    // One read; any positive count completes, even a short one. Example: a 100-byte read with 10
    // bytes waiting completes with InternalHigh 10.
    ssize_t n = ::read(m_backend->Fd(), m_read.buffer, m_read.size);
    if (n > 0) {
        Complete(m_read.overlapped, 0, static_cast<DWORD>(n));
        m_read = PendingRead{};
        return true;
    }
    // A terminal whose other side has gone reads as an error (EIO) or end of file.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        m_hungUp = true;
    return false;
}

bool CommDevice::TryWrite(PendingWrite& write)
{
    // Keeps writing until the device stops taking bytes; progress is kept in write.done across
    // calls. Example: size 1000, the device takes 600, then EAGAIN: done becomes 600, false is
    // returned, and the next call sends from offset 600.
    while (write.done < write.size) {
        ssize_t n = ::write(m_backend->Fd(), write.data + write.done, write.size - write.done);
        if (n > 0) {
            write.done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return false;
        // Zero bytes written or a hard error ends the write with ERROR_GEN_FAILURE, reporting what
        // was sent.
        Complete(write.overlapped, ERROR_GEN_FAILURE, write.done);
        return true;
    }
    Complete(write.overlapped, 0, write.done);
    return true;
}

void CommDevice::WatchLines()
{
    // Events come from three sources: ones the backend raised, modem lines that changed since
    // m_status, and new line errors; RXCHAR and TXEMPTY are tested from the current state.
    DWORD events = m_backend->TakeEvents();
    DWORD status = m_backend->ModemStatus(m_hungUp);
    // XOR picks lines that flipped either way. Example: m_status CTS|DSR, status DSR gives changed
    // CTS, so EV_CTS.
    DWORD changed = status ^ m_status;
    if (changed & MS_CTS_ON)
        events |= EV_CTS;
    if (changed & MS_DSR_ON)
        events |= EV_DSR;
    if (changed & MS_RLSD_ON)
        events |= EV_RLSD;
    // Ring is reported only on the rising edge of the line.
    if ((changed & MS_RING_ON) && (status & MS_RING_ON))
        events |= EV_RING;
    m_status = status;
    if (DWORD errors = m_backend->TakeErrors()) {
        // Errors build up in m_errors until ClearError reads and clears them.
        m_errors |= errors;
        events |= EV_ERR;
        if (errors & CE_BREAK)
            events |= EV_BREAK;
    }
    if (m_mask & EV_RXCHAR) {
        int waiting = 0;
        // EV_RXCHAR here means bytes are waiting unread, not that new ones arrived since the last
        // report.
        if (!m_hungUp && ::ioctl(m_backend->Fd(), FIONREAD, &waiting) == 0 && waiting > 0)
            events |= EV_RXCHAR;
    }
    // TXEMPTY is reported once per burst of writes: something was written since the last report,
    // no write is queued and the backend holds no output; the flag is then cleared.
    if (m_wroteSinceEmpty && m_writes.empty() && m_backend->OutputQueued() == 0) {
        events |= EV_TXEMPTY;
        m_wroteSinceEmpty = false;
    }
    // Unmasked events are dropped here, not kept for a later SetMask.
    m_events |= events & m_mask;
}

void CommDevice::Progress()
{
    // The read goes first, so bytes it takes are no longer waiting when WatchLines looks for
    // EV_RXCHAR.
    if (m_read.overlapped != nullptr)
        TryRead();
    // A write is popped only when complete; a write that stalls stops the loop, so later writes
    // wait behind it.
    while (!m_writes.empty() && TryWrite(m_writes.front()))
        m_writes.pop_front();
    WatchLines();
    if (m_wait.overlapped != nullptr && m_events != 0) {
        *m_wait.events = m_events;
        m_events = 0;
        Complete(m_wait.overlapped, 0, 0);
        m_wait = PendingWait{};
    }
}

void CommDevice::Serve()
{
    // Work is done under the lock and the poll without it, so callers can start operations while
    // the thread is blocked.
    for (;;) {
        pollfd fds[2];
        // -1 blocks until a descriptor is ready or Wake is called.
        int timeout = -1;
        // After a hang-up only the wake descriptor is polled, so a lasting hang-up does not end
        // every poll at once.
        nfds_t count = 1;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_closed)
                return;
            Progress();
            fds[0] = {m_wakeFd, POLLIN, 0};
            if (!m_hungUp) {
                short wanted = 0;
                // POLLIN is wanted for a pending read or for a wait on EV_RXCHAR, which WatchLines
                // then finds through FIONREAD.
                if (m_read.overlapped != nullptr || (m_wait.overlapped != nullptr && (m_mask & EV_RXCHAR)))
                    wanted |= POLLIN;
                if (!m_writes.empty())
                    wanted |= POLLOUT;
                // Even with nothing wanted, a hang-up of the other side is reported.
                fds[1] = {m_backend->Fd(), wanted, 0};
                count = 2;
            }
            bool watching = m_wait.overlapped != nullptr && (m_mask & kLineEvents) != 0;
            // A timer replaces the block when lines must be polled for a wait, or when TXEMPTY is
            // still owed after the queue emptied, since the backend's draining output raises
            // nothing on the descriptor.
            if ((watching && m_backend->PollsLines()) || (m_wroteSinceEmpty && m_writes.empty()))
                timeout = kLinePollMs;
        }
        int ready = ::poll(fds, count, timeout);
        // Draining the counter lets the next poll block again.
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            uint64_t drained;
            [[maybe_unused]] ssize_t ignored = ::read(m_wakeFd, &drained, sizeof drained);
        }
        // POLLHUP or POLLERR counts as a hang-up only without POLLIN; with data still readable,
        // TryRead sees the end itself.
        if (ready > 0 && count == 2 && (fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_hungUp = true;
        }
    }
}

BOOL CommDevice::Read(BYTE* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped)
{
    // Only overlapped reads are supported; a null buffer is allowed just for a zero-byte read.
    if (overlapped == nullptr || (buffer == nullptr && size != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    // One read may be pending at a time; a second one is refused.
    if (m_read.overlapped != nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // The event is reset before the operation is marked pending so a signal left from earlier use
    // is not taken as this completion.
    if (overlapped->hEvent != nullptr)
        ResetEvent(overlapped->hEvent);
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    m_read = PendingRead{overlapped, buffer, size};
    // The MAXDWORD/0/0 timeouts ask for a read that returns at once with whatever is there; with
    // nothing there it completes with zero bytes. Other timeout values leave the read pending
    // until at least one byte arrives.
    bool immediate = m_timeouts.ReadIntervalTimeout == MAXDWORD && m_timeouts.ReadTotalTimeoutConstant == 0 &&
                     m_timeouts.ReadTotalTimeoutMultiplier == 0;
    if (size == 0 || (!TryRead() && immediate)) {
        Complete(overlapped, 0, 0);
        m_read = PendingRead{};
    }
    // Internal is tested rather than TryRead's result because either path above may have completed
    // the read.
    if (overlapped->Internal == ERROR_IO_PENDING) {
        // Wakes Serve so its next poll asks for POLLIN.
        Wake();
        return Fail(ERROR_IO_PENDING);
    }
    if (read != nullptr)
        *read = static_cast<DWORD>(overlapped->InternalHigh);
    return TRUE;
}

BOOL CommDevice::Write(const BYTE* data, DWORD size, DWORD* written, OVERLAPPED* overlapped)
{
    if (overlapped == nullptr || (data == nullptr && size != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    if (overlapped->hEvent != nullptr)
        ResetEvent(overlapped->hEvent);
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    // Set before the attempt, so even a write that finishes at once leads to a later TXEMPTY.
    m_wroteSinceEmpty = true;
    PendingWrite write{overlapped, data, size, 0};
    // Only the oldest write may go out now: writes leave in the order they were made.
    if (!m_writes.empty() || !TryWrite(write)) {
        m_writes.push_back(write);
        Wake();
        return Fail(ERROR_IO_PENDING);
    }
    // A write that failed at once is reported synchronously with the error that Complete stored.
    if (overlapped->Internal != 0) {
        SetLastError(static_cast<DWORD>(overlapped->Internal));
        return FALSE;
    }
    if (written != nullptr)
        *written = write.done;
    // Serve must run again so it can see the output drain and raise EV_TXEMPTY.
    Wake(); // for EV_TXEMPTY
    return TRUE;
}

BOOL CommDevice::WaitEvent(DWORD* events, OVERLAPPED* overlapped)
{
    if (overlapped == nullptr || events == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    // One wait may be pending at a time.
    if (m_wait.overlapped != nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (overlapped->hEvent != nullptr)
        ResetEvent(overlapped->hEvent);
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    // Lines are checked first, so a change since Serve's last pass completes the wait at once.
    WatchLines();
    if (m_events != 0) {
        *events = m_events;
        m_events = 0;
        Complete(overlapped, 0, 0);
        return TRUE;
    }
    // The caller's DWORD is written later by Serve and must stay valid until the wait completes.
    m_wait = PendingWait{overlapped, events};
    Wake();
    return Fail(ERROR_IO_PENDING);
}

// Result checks Internal under the lock, then waits on hEvent without it, since completion needs
// m_lock; after a wake it loops to check again. It skips Usable, so results of operations that
// Close aborted can still be read.
BOOL CommDevice::Result(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait)
{
    if (overlapped == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    for (;;) {
        HANDLE event = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            DWORD status = static_cast<DWORD>(overlapped->Internal);
            if (status != ERROR_IO_PENDING) {
                if (transferred != nullptr)
                    *transferred = static_cast<DWORD>(overlapped->InternalHigh);
                if (status != 0)
                    return Fail(status);
                return TRUE;
            }
            // Without an event there is nothing to wait on, so a pending operation gives
            // ERROR_IO_INCOMPLETE even when wait is set.
            if (!wait || overlapped->hEvent == nullptr)
                return Fail(ERROR_IO_INCOMPLETE);
            event = overlapped->hEvent;
        }
        // A failed wait returns FALSE with the error left by WaitForSingleObject.
        if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0)
            return FALSE;
    }
}

// A null overlapped cancels everything pending; ERROR_NOT_FOUND means no pending operation
// matched.
BOOL CommDevice::Cancel(OVERLAPPED* overlapped)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    bool found = false;
    if (m_read.overlapped != nullptr && (overlapped == nullptr || m_read.overlapped == overlapped)) {
        AbortReads();
        found = true;
    }
    if (m_wait.overlapped != nullptr && (overlapped == nullptr || m_wait.overlapped == overlapped)) {
        AbortWait();
        found = true;
    }
    for (auto it = m_writes.begin(); it != m_writes.end();) {
        if (overlapped == nullptr || it->overlapped == overlapped) {
            // A cancelled write reports the bytes already sent, as in AbortWrites.
            Complete(it->overlapped, ERROR_OPERATION_ABORTED, it->done);
            it = m_writes.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (!found)
        return Fail(ERROR_NOT_FOUND);
    return TRUE;
}

BOOL CommDevice::Setup(DWORD inQueue, DWORD outQueue)
{
    // Zero sizes are refused before the lock is taken.
    if (inQueue == 0 || outQueue == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    m_inQueue = inQueue;
    m_outQueue = outQueue;
    return TRUE;
}

BOOL CommDevice::SetTimeouts(const COMMTIMEOUTS& timeouts)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    m_timeouts = timeouts;
    return TRUE;
}

BOOL CommDevice::GetTimeouts(COMMTIMEOUTS& timeouts)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    timeouts = m_timeouts;
    return TRUE;
}

BOOL CommDevice::GetState(DCB& dcb)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    // The stored copy supplies the fields the backend does not read back; speed and format are
    // then overwritten with the device's live values.
    dcb = m_dcb;
    m_backend->ReadBack(dcb);
    dcb.DCBlength = sizeof(DCB);
    return TRUE;
}

BOOL CommDevice::SetState(const DCB& dcb)
{
    // Checked before touching the device: baud 50 to 4000000, byte size 5 to 8, parity 0 to 4,
    // stop bits 0 to 2.
    if (dcb.BaudRate < 50 || dcb.BaudRate > 4000000 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > 4 ||
        dcb.StopBits > 2)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    if (!m_backend->Apply(dcb))
        return Fail(ERROR_INVALID_PARAMETER);
    // The stored settings change only after the backend accepted them.
    m_dcb = dcb;
    // DTR and RTS are raised unless their control is DISABLE, so for example DTR_CONTROL_HANDSHAKE
    // also sets DTR; the Escape results are not checked.
    m_backend->Escape(dcb.fDtrControl == DTR_CONTROL_DISABLE ? CLRDTR : SETDTR);
    m_backend->Escape(dcb.fRtsControl == RTS_CONTROL_DISABLE ? CLRRTS : SETRTS);
    return TRUE;
}

BOOL CommDevice::Escape(DWORD function)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    if (!m_backend->Escape(function))
        return Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

BOOL CommDevice::ModemStatus(DWORD& status)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    // Passes the hang-up state so the backend can report lines for a peer that has gone.
    status = m_backend->ModemStatus(m_hungUp);
    return TRUE;
}

BOOL CommDevice::SetMask(DWORD mask)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    // A new mask drops events gathered under the old one and ends a pending wait with success and
    // zero events.
    m_mask = mask;
    m_events = 0;
    if (m_wait.overlapped != nullptr) {
        *m_wait.events = 0;
        Complete(m_wait.overlapped, 0, 0);
        m_wait = PendingWait{};
    }
    // Serve must recompute its poll set and timer for the new mask.
    Wake();
    return TRUE;
}

BOOL CommDevice::GetMask(DWORD& mask)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    mask = m_mask;
    return TRUE;
}

BOOL CommDevice::ClearError(DWORD* errors, COMSTAT* stat)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    // Lines and errors are collected first, so errors not yet picked up by Serve are included and
    // cleared.
    WatchLines();
    if (errors != nullptr)
        *errors = m_errors;
    m_errors = 0;
    if (stat != nullptr) {
        *stat = COMSTAT{};
        int waiting = 0;
        if (!m_hungUp && ::ioctl(m_backend->Fd(), FIONREAD, &waiting) == 0 && waiting > 0)
            stat->cbInQue = static_cast<DWORD>(waiting);
        DWORD out = m_backend->OutputQueued();
        // Output count is the backend's queued bytes plus the unsent part of each pending write.
        // Example: backend 10, one write of 100 with 40 done gives 70.
        for (const PendingWrite& write : m_writes)
            out += write.size - write.done;
        stat->cbOutQue = out;
    }
    return TRUE;
}

BOOL CommDevice::Purge(DWORD flags)
{
    // Unknown flag bits are refused before anything is done.
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Usable())
        return FALSE;
    // Aborts complete the pending operations; the CLEAR flags then drop buffered data through the
    // backend.
    if (flags & PURGE_RXABORT)
        AbortReads();
    if (flags & PURGE_TXABORT)
        AbortWrites();
    if (flags & (PURGE_RXCLEAR | PURGE_TXCLEAR))
        m_backend->Flush((flags & PURGE_RXCLEAR) != 0, (flags & PURGE_TXCLEAR) != 0);
    return TRUE;
}

} // namespace platform::detail
