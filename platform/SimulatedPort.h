// SimulatedPort: the far side of a simulated serial port, for tests of line events.
//
// Pseudo-terminals have no modem-status lines and no line errors. A simulated port has both: the
// object made here is its control side, and a comm port whose device path is "sim:NAME"
// (CommPort.h; map a COM name to it in HARDWARE\DEVICEMAP\SERIALCOMM) is its application side.
// Bytes sent here are what the application reads; bytes the application writes are taken here.
// Setting the modem lines raises the comm events of the lines that changed (EV_RING only when
// RING comes on), as a port's driver does; raising line errors records them for ClearCommError
// and raises EV_ERR (EV_BREAK for CE_BREAK).
//
// The port exists from construction to destruction; the application may open and close it any
// number of times meanwhile (one handle at a time). Destroying the control side while the
// application has it open makes its lines drop and its reads see no more data.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>

namespace platform::detail {
struct SimulatedLine;
}

class PLATFORM_API SimulatedPort {
public:
    // Makes the port "sim:NAME". Throws std::invalid_argument when a port of that name exists.
    explicit SimulatedPort(const std::string& name);
    ~SimulatedPort();
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    // "sim:NAME", the device path to map a COM name to.
    std::string DevicePath() const;
    // TRUE while the application has the port open.
    BOOL IsOpen() const;

    // Bytes for the application to read.
    void Send(const std::string& bytes);
    // Waits up to timeoutMs until at least `count` written bytes are there, then takes and returns
    // all that are there (fewer after the time-out).
    std::string Take(size_t count, DWORD timeoutMs);

    // Sets the modem status (MS_* bits of CommPort.h) and raises the events of the changed lines.
    void SetModemStatus(DWORD status);
    // Records line errors (CE_* bits) and raises EV_ERR, with EV_BREAK for CE_BREAK.
    void RaiseLineErrors(DWORD errors);

    // What the application did to the lines: DTR raised, breaks sent so far, settings applied.
    BOOL IsDtrOn() const;
    DWORD BreakCount() const;
    DWORD BaudRate() const;

private:
    std::shared_ptr<platform::detail::SimulatedLine> m_line;
};
