// Turns SIGINT and SIGTERM into a message for the host window, so a run ends through its normal
// shutdown (settings saved, plug-in stopped) instead of dying where it stands.
//
// The constructor blocks both signals in the calling thread, and so in every thread started
// after it (the layer's and the plug-in's threads inherit the mask): construct it first, on the
// main thread, before anything starts a thread. It also ignores SIGPIPE, so a closed output pipe
// fails a write instead of ending the process. Start() starts one thread that waits for the
// signals and posts `message` (wParam: the signal number) to `window` for the first one; further
// signals while the run stops only print a note on standard error. The destructor ends the
// thread. Start and the destructor run on the constructing thread; throws ZelpError when a
// system call fails.
#pragma once

#include <atomic>
#include <csignal>
#include <pthread.h>

#include "platform/WinTypes.h"

class SignalWatcher {
public:
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    void Start(HWND window, UINT message);

private:
    static void* Main(void* self);
    void Watch();

    sigset_t m_signals;
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::atomic<bool> m_ending{false};
    bool m_started = false;
    pthread_t m_thread{};
};
