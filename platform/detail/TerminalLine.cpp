/*
 * Drives a real terminal device as a CommBackend: Open sets it raw and exclusive, and the methods
 * translate Windows comm calls and DCB settings to termios and modem-line ioctls. Support is
 * probed once in the constructor: whether modem lines can be read, and whether the kernel's serial
 * error counters are available, whose first values become the baseline for TakeErrors. Speeds in
 * the table are set through termios; any other rate goes through SetCustomSpeed.
 */
#include "platform/detail/TerminalLine.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::detail {

namespace {
// Pairs a baud rate with its termios speed constant; Apply and ReadBack search the table in both
// directions.
struct Speed {
    DWORD baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// Errors that a device lacking the feature gives, which the callers count as success.
bool Unsupported(int err) { return err == ENOTTY || err == EINVAL; }
} // namespace

// Opens without becoming the controlling terminal and without blocking. A missing device maps to
// ERROR_FILE_NOT_FOUND and a busy or forbidden one to ERROR_ACCESS_DENIED; a path that is not a
// terminal is also reported as not found.
std::unique_ptr<TerminalLine> TerminalLine::Open(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR || errno == ENXIO || errno == ENODEV
                         ? ERROR_FILE_NOT_FOUND
                         : errno == EBUSY || errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED
                                                                               : WindowsErrorFromErrno(errno));
        return nullptr;
    }
    termios settings;
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Not shared: a second opener (another process as well) is refused while we hold it.
    if (ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    cfmakeraw(&settings);
    // CLOCAL ignores the carrier line and CREAD enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    // With no byte waiting a non-blocking read then fails with EAGAIN; MIN 0 would read 0 bytes,
    // which is how a hang-up reads.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &settings);
    std::unique_ptr<TerminalLine> line(new TerminalLine(fd));
    // The line starts with DTR and RTS raised.
    line->Escape(SETDTR);
    line->Escape(SETRTS);
    return line;
}

TerminalLine::TerminalLine(int fd) : m_fd(fd)
{
    int lines = 0;
    // A failing TIOCMGET marks a terminal without modem lines; ModemStatus and ReadBack then take
    // their other branch.
    m_hasLines = ioctl(fd, TIOCMGET, &lines) == 0;
    m_hasCounters = ReadCounters(m_counts);
}

TerminalLine::~TerminalLine() { Close(); }

// m_fd of -1 marks a closed line, so the destructor after an explicit Close does nothing.
void TerminalLine::Close()
{
    if (m_fd < 0)
        return;
    // Pending output is dropped, so closing never waits for a stuck line to drain.
    tcflush(m_fd, TCIOFLUSH);
    ::close(m_fd);
    m_fd = -1;
}

// A hang-up or a closed line reports nothing. Without modem lines CTS and DSR always read as on; a
// failing TIOCMGET on a line that has them reports none.
DWORD TerminalLine::ModemStatus(bool hungUp)
{
    if (hungUp || m_fd < 0)
        return 0;
    int lines = 0;
    if (!m_hasLines || ioctl(m_fd, TIOCMGET, &lines) != 0)
        return m_hasLines ? 0 : MS_CTS_ON | MS_DSR_ON;
    DWORD status = 0;
    if (lines & TIOCM_CTS)
        status |= MS_CTS_ON;
    if (lines & TIOCM_DSR)
        status |= MS_DSR_ON;
    if (lines & TIOCM_RI)
        status |= MS_RING_ON;
    if (lines & TIOCM_CD)
        status |= MS_RLSD_ON;
    return status;
}

// Fills counts in the order frame, overrun, parity, break, buffer overrun, which kErrors in
// TakeErrors follows.
bool TerminalLine::ReadCounters(int counts[5])
{
    serial_icounter_struct counters{};
    if (ioctl(m_fd, TIOCGICOUNT, &counters) != 0)
        return false;
    counts[0] = counters.frame;
    counts[1] = counters.overrun;
    counts[2] = counters.parity;
    counts[3] = counters.brk;
    counts[4] = counters.buf_overrun;
    return true;
}

// Reports an error bit for each counter that changed since the last call and stores the new values
// as the baseline. Example: overrun rising from 3 to 5 yields CE_OVERRUN once, and 0 at the next
// call if it stays at 5.
DWORD TerminalLine::TakeErrors()
{
    int counts[5];
    if (!m_hasCounters || !ReadCounters(counts))
        return 0;
    static constexpr DWORD kErrors[5] = {CE_FRAME, CE_OVERRUN, CE_RXPARITY, CE_BREAK, CE_RXOVER};
    DWORD errors = 0;
    for (int i = 0; i < 5; ++i) {
        if (counts[i] != m_counts[i])
            errors |= kErrors[i];
        m_counts[i] = counts[i];
    }
    return errors;
}

// Line changes use TIOCMBIS or TIOCMBIC with one bit, break uses TIOCSBRK or TIOCCBRK with no
// argument, and XOFF and XON suspend or resume output through tcflow. Unknown functions fail.
bool TerminalLine::Escape(DWORD function)
{
    int bits = 0;
    unsigned long request = 0;
    switch (function) {
    case SETDTR: request = TIOCMBIS; bits = TIOCM_DTR; break;
    case CLRDTR: request = TIOCMBIC; bits = TIOCM_DTR; break;
    case SETRTS: request = TIOCMBIS; bits = TIOCM_RTS; break;
    case CLRRTS: request = TIOCMBIC; bits = TIOCM_RTS; break;
    case SETBREAK: request = TIOCSBRK; break;
    case CLRBREAK: request = TIOCCBRK; break;
    case SETXOFF: return tcflow(m_fd, TCOOFF) == 0 || Unsupported(errno);
    case SETXON: return tcflow(m_fd, TCOON) == 0 || Unsupported(errno);
    default: return false;
    }
    int result = bits != 0 ? ioctl(m_fd, request, &bits) : ioctl(m_fd, request);
    // A terminal without modem-control lines has nothing to change.
    return result == 0 || Unsupported(errno);
}

// ByteSize must be 5 to 8, since it indexes kSizes directly. Parity, stop bits, flow control and
// the XON/XOFF characters are rebuilt from the DCB over the current settings; any stop bits other
// than ONESTOPBIT set CSTOPB.
bool TerminalLine::Apply(const DCB& dcb)
{
    termios settings;
    if (tcgetattr(m_fd, &settings) != 0)
        return false;
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag |= kSizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY: settings.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: settings.c_cflag |= PARENB; break;
    case MARKPARITY: settings.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: settings.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (dcb.StopBits != ONESTOPBIT)
        settings.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (dcb.fOutX)
        settings.c_iflag |= IXON;
    if (dcb.fInX)
        settings.c_iflag |= IXOFF;
    if (dcb.fParity)
        settings.c_iflag |= INPCK;
    settings.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // A rate not in the table leaves the termios speed as it was and is set with SetCustomSpeed
    // after the other settings are applied.
    const Speed* standard = nullptr;
    for (const Speed& speed : kSpeeds)
        if (speed.baud == dcb.BaudRate)
            standard = &speed;
    if (standard != nullptr)
        cfsetspeed(&settings, standard->code);
    if (tcsetattr(m_fd, TCSANOW, &settings) != 0)
        return false;
    return standard != nullptr || SetCustomSpeed(m_fd, dcb.BaudRate);
}

void TerminalLine::ReadBack(DCB& dcb)
{
    termios settings;
    if (m_fd < 0 || tcgetattr(m_fd, &settings) != 0)
        return;
    speed_t code = cfgetospeed(&settings);
    DWORD baud = 0;
    for (const Speed& speed : kSpeeds)
        if (speed.code == code)
            baud = speed.baud;
    // A speed code not in the table is read back with GetCustomSpeed.
    dcb.BaudRate = baud != 0 ? baud : GetCustomSpeed(m_fd);
    // A pseudo-terminal always carries eight bits without parity, whatever is set: it has no
    // character format of its own, so what was set is reported.
    if (!m_hasLines)
        return;
    // Any size other than CS5 to CS7 reads as 8.
    switch (settings.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    if (!(settings.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (settings.c_cflag & CMSPAR)
        dcb.Parity = (settings.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (settings.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    // 1.5 and 2 stop bits are both CSTOPB: keep what was set when it was one of them.
    if (!(settings.c_cflag & CSTOPB))
        dcb.StopBits = ONESTOPBIT;
    else if (dcb.StopBits == ONESTOPBIT)
        dcb.StopBits = TWOSTOPBITS;
    dcb.fOutX = (settings.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (settings.c_iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
}

void TerminalLine::Flush(bool input, bool output)
{
    // With both flags false the choice falls to TCOFLUSH, so output is flushed.
    tcflush(m_fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
}

DWORD TerminalLine::OutputQueued()
{
    int queued = 0;
    // Returns 0 when the line is closed or the count cannot be read.
    if (m_fd < 0 || ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<DWORD>(queued);
}

} // namespace platform::detail
