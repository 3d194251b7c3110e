// Reads command lines from a file descriptor (zelp run's standard input) on a thread of its own,
// so the host's message pump never blocks on input.
//
// Start() starts the thread. Each complete line (its line end, and a CR before it, removed) is
// queued and the window is told by posting `message` (one post while lines wait untaken). A line
// longer than MaxLine bytes is dropped and queued as a line with `tooLong` set. The end of the
// input, or a read error, ends the thread; the lines read so far stay queued. A read that fails
// with EIO (a background process reading its terminal) is retried every second: SIGTTIN is
// ignored, so such a zelp is not stopped and reads once it is in the foreground.
//
// Take() runs on the window's thread; Start and the destructor (which ends and joins the thread,
// at once, whatever the input does) on the thread that constructed the reader. Throws ZelpError
// when a system call fails in the constructor or Start.
#pragma once

#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class InputReader {
public:
    struct Line {
        std::string text;
        bool tooLong = false;
    };

    static constexpr size_t MaxLine = 4u << 20;

    explicit InputReader(int fd);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    void Start(HWND window, UINT message);
    std::vector<Line> Take();

private:
    static void* Main(void* self);
    void Read();
    // Waits for the input or the wake-up; false on the wake-up (or when poll fails).
    bool WaitForInput();
    void Queue(Line line);

    int m_fd;
    int m_wake[2] = {-1, -1};
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::mutex m_mutex;
    std::deque<Line> m_lines;     // guarded by m_mutex
    bool m_posted = false;        // guarded by m_mutex: a post is on its way
    bool m_started = false;
    pthread_t m_thread{};
};
