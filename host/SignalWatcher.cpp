#include "host/SignalWatcher.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "host/ZelpError.h"
#include "platform/WindowMessages.h"

namespace {

ZelpError Failure(const char* what, int error)
{
    return ZelpError(std::string("cannot ") + what + ": " + std::strerror(error));
}

void Note(const char* text)
{
    // Only write(2) here: this thread must not share stdio with the main thread's printing.
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

} // namespace

SignalWatcher::SignalWatcher()
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &m_signals, nullptr); error != 0)
        throw Failure("block SIGINT and SIGTERM", error);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0)
        throw Failure("ignore SIGPIPE", errno);
}

void SignalWatcher::Start(HWND window, UINT message)
{
    m_window = window;
    m_message = message;
    if (const int error = ::pthread_create(&m_thread, nullptr, &SignalWatcher::Main, this); error != 0)
        throw Failure("start the signal thread", error);
    m_started = true;
}

SignalWatcher::~SignalWatcher()
{
    if (!m_started)
        return;
    m_ending.store(true);
    // The thread sleeps in sigwait: a signal aimed at it alone is what wakes it.
    if (::pthread_kill(m_thread, SIGTERM) != 0 || ::pthread_join(m_thread, nullptr) != 0)
        Note("zelp: warning: the signal thread did not end cleanly\n");
}

void* SignalWatcher::Main(void* self)
{
    static_cast<SignalWatcher*>(self)->Watch();
    return nullptr;
}

void SignalWatcher::Watch()
{
    bool posted = false;
    for (;;) {
        int signal = 0;
        if (::sigwait(&m_signals, &signal) != 0) {
            // Only a bad signal set fails here, and it would fail for ever: give up watching.
            Note("zelp: warning: cannot wait for SIGINT and SIGTERM; stop zelp with --for instead\n");
            return;
        }
        if (m_ending.load())
            return;
        if (!posted && PostMessageA(m_window, m_message, static_cast<WPARAM>(signal), 0))
            posted = true;
        else
            Note("zelp: stopping; the plug-in is given a few seconds to end its work\n");
    }
}
