/*
 * Implements the control side of a simulated serial line that it shares with the application side.
 * Bytes travel through the socket controlFd. Line state (status, events, errors, DTR, breaks,
 * baud, open) is kept under the line's lock, and every change here calls its wake callback. The
 * constructor claims the name through CreateSimulatedLine; the destructor marks the line dead and
 * gives the name back.
 */
#include "platform/SimulatedPort.h"

#include "platform/CommPort.h"
#include "platform/detail/SimulatedLine.h"

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using platform::detail::SimulatedLine;

namespace {
void WakeDevice(SimulatedLine& line)
{
    // The callback is invoked only when one is set.
    if (line.wake)
        line.wake();
}
} // namespace

SimulatedPort::SimulatedPort(const std::string& name) : m_line(platform::detail::CreateSimulatedLine(name))
{
    // CreateSimulatedLine returns null when the name is already taken.
    if (!m_line)
        throw std::invalid_argument("a simulated port \"" + name + "\" exists already");
}

SimulatedPort::~SimulatedPort()
{
    {
        std::lock_guard<std::mutex> lock(m_line->lock);
        // Marked dead with all modem lines off under the lock, then woken, so an application side
        // that is waiting sees the line drop.
        m_line->alive = false;
        m_line->status = 0;
        WakeDevice(*m_line);
    }
    // Done after the lock is released; afterwards the same name can be created again.
    platform::detail::ForgetSimulatedLine(m_line->name);
}

std::string SimulatedPort::DevicePath() const { return "sim:" + m_line->name; }

BOOL SimulatedPort::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_line->lock);
    return m_line->open ? TRUE : FALSE;
}

void SimulatedPort::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // With MSG_NOSIGNAL, a closed peer gives an error result instead of SIGPIPE. The loop then
        // stops and the unsent rest is dropped.
        ssize_t n = ::send(m_line->controlFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

std::string SimulatedPort::Take(size_t count, DWORD timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so repeated polls share one time budget.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string taken;
    for (;;) {
        char buffer[1024];
        ssize_t n;
        // Everything available is drained without blocking. Example: count 5 with 8 bytes waiting
        // returns all 8.
        while ((n = ::recv(m_line->controlFd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            taken.append(buffer, static_cast<size_t>(n));
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (taken.size() >= count || left <= 0)
            return taken;
        pollfd readable{m_line->controlFd, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left));
    }
}

void SimulatedPort::SetModemStatus(DWORD status)
{
    std::lock_guard<std::mutex> lock(m_line->lock);
    // XOR marks the lines that differ. Example: CTS going off while RING comes on raises EV_CTS
    // and EV_RING; RING going off raises nothing.
    DWORD changed = status ^ m_line->status;
    if (changed & MS_CTS_ON)
        m_line->events |= EV_CTS;
    if (changed & MS_DSR_ON)
        m_line->events |= EV_DSR;
    if (changed & MS_RLSD_ON)
        m_line->events |= EV_RLSD;
    if ((changed & MS_RING_ON) && (status & MS_RING_ON))
        m_line->events |= EV_RING;
    m_line->status = status;
    WakeDevice(*m_line);
}

void SimulatedPort::RaiseLineErrors(DWORD errors)
{
    std::lock_guard<std::mutex> lock(m_line->lock);
    // Errors accumulate by OR until the application side clears them.
    m_line->errors |= errors;
    WakeDevice(*m_line);
}

BOOL SimulatedPort::IsDtrOn() const
{
    std::lock_guard<std::mutex> lock(m_line->lock);
    // DTR counts as on only while the application has the port open.
    return m_line->open && m_line->dtr ? TRUE : FALSE;
}

DWORD SimulatedPort::BreakCount() const
{
    std::lock_guard<std::mutex> lock(m_line->lock);
    return m_line->breaks;
}

DWORD SimulatedPort::BaudRate() const
{
    std::lock_guard<std::mutex> lock(m_line->lock);
    return m_line->baud;
}
