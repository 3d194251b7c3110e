/*
 * Keeps a process-wide registry of simulated serial lines by name and gives the application a
 * CommBackend over one of them. CreateSimulatedLine makes the socket pair and registers only a
 * weak reference, so the registry never keeps a line alive. OpenSimulatedLine finds a live line
 * and hands out a backend that shares its ownership. The backend reads and changes the line's
 * state under the line's own mutex, and AttachSimulatedLine installs the callback that wakes the
 * device using it.
 */
#include "platform/detail/SimulatedLine.h"

#include <map>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::detail {

namespace {
std::mutex g_linesLock;
// Allocated once and never freed, so the map stays usable during static destruction.
std::map<std::string, std::weak_ptr<SimulatedLine>>& Lines()
{
    static auto* const lines = new std::map<std::string, std::weak_ptr<SimulatedLine>>;
    return *lines;
}

class SimulatedBackend final : public CommBackend {
public:
    explicit SimulatedBackend(std::shared_ptr<SimulatedLine> line) : m_line(std::move(line)) {}
    ~SimulatedBackend() override { Close(); }

    // Data pass directly over the application end of the socket pair.
    int Fd() const override { return m_line->applicationFd; }

    DWORD ModemStatus(bool) override
    {
        std::lock_guard<std::mutex> lock(m_line->lock);
        // A line whose control side is gone reports no modem lines.
        return m_line->alive ? m_line->status : 0;
    }
    // Returns and clears the events raised since the last call, so each is reported once.
    DWORD TakeEvents() override
    {
        std::lock_guard<std::mutex> lock(m_line->lock);
        DWORD events = m_line->events;
        m_line->events = 0;
        return events;
    }
    // The same read-and-clear, for line errors.
    DWORD TakeErrors() override
    {
        std::lock_guard<std::mutex> lock(m_line->lock);
        DWORD errors = m_line->errors;
        m_line->errors = 0;
        return errors;
    }
    // Only DTR and break are recorded, each SETBREAK adding one to breaks; the other known
    // functions succeed without effect, and unknown ones fail.
    bool Escape(DWORD function) override
    {
        std::lock_guard<std::mutex> lock(m_line->lock);
        switch (function) {
        case SETDTR: m_line->dtr = true; return true;
        case CLRDTR: m_line->dtr = false; return true;
        case SETBREAK: ++m_line->breaks; return true;
        case CLRBREAK: case SETRTS: case CLRRTS: case SETXON: case SETXOFF: return true;
        default: return false;
        }
    }
    // Only the baud rate is kept; the rest of the DCB is accepted without effect.
    bool Apply(const DCB& dcb) override
    {
        std::lock_guard<std::mutex> lock(m_line->lock);
        m_line->baud = dcb.BaudRate;
        return true;
    }
    void ReadBack(DCB& dcb) override
    {
        std::lock_guard<std::mutex> lock(m_line->lock);
        dcb.BaudRate = m_line->baud;
        // A DCB with no byte size gets eight data bits in binary mode; a byte size already set is
        // left as given.
        if (dcb.ByteSize == 0) {
            dcb.ByteSize = 8;
            dcb.fBinary = 1;
        }
    }
    // Drains pending input by reading until the non-blocking descriptor has nothing left; the
    // output flag is ignored.
    void Flush(bool input, bool) override
    {
        char sink[512];
        while (input && ::read(m_line->applicationFd, sink, sizeof sink) > 0) {
        }
    }
    DWORD OutputQueued() override
    {
        int queued = 0;
        if (ioctl(m_line->applicationFd, TIOCOUTQ, &queued) != 0 || queued < 0)
            return 0;
        return static_cast<DWORD>(queued);
    }
    // Runs once: marks the line closed so it can be opened again, drops DTR and removes the wake
    // callback.
    void Close() override
    {
        if (m_closed)
            return;
        m_closed = true;
        std::lock_guard<std::mutex> lock(m_line->lock);
        m_line->open = false;
        m_line->dtr = false;
        m_line->wake = nullptr;
    }
    SimulatedLine& Line() { return *m_line; }

private:
    std::shared_ptr<SimulatedLine> m_line;
    bool m_closed = false;
};
} // namespace

SimulatedLine::SimulatedLine(std::string name_, int applicationFd_, int controlFd_)
    : name(std::move(name_)), applicationFd(applicationFd_), controlFd(controlFd_)
{
}

// The line owns both descriptors; they close when the last shared owner is gone.
SimulatedLine::~SimulatedLine()
{
    ::close(applicationFd);
    ::close(controlFd);
}

std::shared_ptr<SimulatedLine> CreateSimulatedLine(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    auto& lines = Lines();
    auto found = lines.find(name);
    // A name counts as taken only while its line is still alive; an expired entry is replaced.
    if (found != lines.end() && !found->second.expired())
        return nullptr;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    int on = 1;
    // Only the application end is made non-blocking; the control end keeps blocking reads.
    ioctl(fds[0], FIONBIO, &on);
    auto line = std::make_shared<SimulatedLine>(name, fds[0], fds[1]);
    lines[name] = line;
    return line;
}

void ForgetSimulatedLine(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    Lines().erase(name);
}

std::unique_ptr<CommBackend> OpenSimulatedLine(const std::string& name)
{
    std::shared_ptr<SimulatedLine> line;
    {
        std::lock_guard<std::mutex> lock(g_linesLock);
        auto found = Lines().find(name);
        if (found != Lines().end())
            line = found->second.lock();
    }
    // An unknown name and an expired line both read as not found.
    if (!line) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(line->lock);
    if (line->open || !line->alive) {
        SetLastError(line->open ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Opening raises DTR and clears pending events and errors, so a new opener sees nothing left
    // by an earlier one.
    line->open = true;
    line->dtr = true;
    line->events = 0;
    line->errors = 0;
    return std::make_unique<SimulatedBackend>(line);
}

void AttachSimulatedLine(CommBackend& backend, std::function<void()> wake)
{
    // Backends of any other kind are ignored.
    auto* simulated = dynamic_cast<SimulatedBackend*>(&backend);
    if (simulated == nullptr)
        return;
    std::lock_guard<std::mutex> lock(simulated->Line().lock);
    simulated->Line().wake = std::move(wake);
}

} // namespace platform::detail
