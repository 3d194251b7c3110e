#include "host/InputReader.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/ZelpError.h"
#include "platform/WindowMessages.h"

namespace {

ZelpError Failure(const char* what, int error)
{
    return ZelpError(std::string("cannot ") + what + ": " + std::strerror(error));
}

} // namespace

InputReader::InputReader(int fd) : m_fd(fd)
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw Failure("make the input reader's pipe", errno);
}

InputReader::~InputReader()
{
    if (m_started) {
        // One byte in the pipe wakes the thread from its poll; it then ends.
        const char byte = 0;
        ssize_t written;
        do
            written = ::write(m_wake[1], &byte, 1);
        while (written < 0 && errno == EINTR);
        if (written != 1 || ::pthread_join(m_thread, nullptr) != 0) {
            const char note[] = "zelp: warning: the input thread did not end cleanly\n";
            const ssize_t ignored = ::write(STDERR_FILENO, note, sizeof note - 1);
            (void)ignored;
        }
    }
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void InputReader::Start(HWND window, UINT message)
{
    m_window = window;
    m_message = message;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGTTIN, &ignore, nullptr) != 0)
        throw Failure("ignore SIGTTIN", errno);
    if (const int error = ::pthread_create(&m_thread, nullptr, &InputReader::Main, this); error != 0)
        throw Failure("start the input thread", error);
    m_started = true;
}

std::vector<InputReader::Line> InputReader::Take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Line> lines(std::make_move_iterator(m_lines.begin()), std::make_move_iterator(m_lines.end()));
    m_lines.clear();
    m_posted = false;
    return lines;
}

void* InputReader::Main(void* self)
{
    static_cast<InputReader*>(self)->Read();
    return nullptr;
}

bool InputReader::WaitForInput()
{
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that fails cannot wait any more: give up reading, as at the end of the input.
        if (ready < 0 || fds[1].revents != 0)
            return false;
        return true;
    }
}

void InputReader::Queue(Line line)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
        post = !m_posted;
        m_posted = true;
    }
    // A failed post (the window is gone, or its queue is full) is tried again with the next line.
    if (post && !PostMessageA(m_window, m_message, 0, 0)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted = false;
    }
}

void InputReader::Read()
{
    std::string line;
    bool tooLong = false;
    char buffer[65536];
    for (;;) {
        if (!WaitForInput())
            return;
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0 && errno == EIO) {
            // In the background on a terminal: look again in a second, unless asked to end.
            pollfd wake = {m_wake[0], POLLIN, 0};
            const int ready = ::poll(&wake, 1, 1000);
            if (ready > 0 || (ready < 0 && errno != EINTR))
                return;
            continue;
        }
        if (got <= 0) {
            // The end of the input: a last line without its line end still counts.
            if (!line.empty() || tooLong)
                Queue({tooLong ? std::string() : line, tooLong});
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c != '\n') {
                if (!tooLong && line.size() < MaxLine)
                    line += c;
                else {
                    tooLong = true;
                    line.clear();
                }
                continue;
            }
            if (!tooLong && !line.empty() && line.back() == '\r')
                line.pop_back();
            Queue({tooLong ? std::string() : line, tooLong});
            line.clear();
            tooLong = false;
        }
    }
}
