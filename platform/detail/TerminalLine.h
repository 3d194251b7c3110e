// Internal to the layer: the comm backend of a terminal device (a serial port, or one side of a
// pseudo-terminal pair), over termios and the modem-control ioctls.
//
// A terminal without modem-control lines (a pseudo-terminal: TIOCMGET is refused) reports CTS and
// DSR on until its other side hangs up; changing its lines or sending a break is accepted and does
// nothing. Line errors come from the driver's error counters (TIOCGICOUNT) where it keeps them.
#pragma once

#include "platform/detail/CommDevice.h"

#include <memory>
#include <string>

namespace platform::detail {

class TerminalLine final : public CommBackend {
public:
    // Opens `path` raw and non-blocking, exclusive (TIOCEXCL), DTR and RTS raised. Null with the
    // last error set when it is missing (ERROR_FILE_NOT_FOUND, also for a file that is not a
    // terminal), busy or not allowed (ERROR_ACCESS_DENIED).
    static std::unique_ptr<TerminalLine> Open(const std::string& path);
    ~TerminalLine() override;

    int Fd() const override { return m_fd; }
    DWORD ModemStatus(bool hungUp) override;
    DWORD TakeErrors() override;
    bool Escape(DWORD function) override;
    bool Apply(const DCB& dcb) override;
    void ReadBack(DCB& dcb) override;
    void Flush(bool input, bool output) override;
    DWORD OutputQueued() override;
    bool PollsLines() const override { return m_hasLines; }
    void Close() override;

private:
    explicit TerminalLine(int fd);
    bool ReadCounters(int counts[5]);

    int m_fd;
    bool m_hasLines;
    bool m_hasCounters;
    int m_counts[5] = {}; // frame, overrun, parity, break, buffer overrun
};

// Speeds without a termios constant (termios2, kept apart from <termios.h>).
bool SetCustomSpeed(int fd, DWORD baud);
DWORD GetCustomSpeed(int fd);

} // namespace platform::detail
