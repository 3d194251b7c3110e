// Runs the zelp binary as a child process with a bounded time, capturing its output.
//
// The child gets the test's environment without ZELP_HOME, ZELP_PLUGIN, POSTRIDER_REGISTRY_DIR,
// POSTRIDER_RAS_STATE and POSTRIDER_RASAPI32, and without a display (DISPLAY, WAYLAND_DISPLAY,
// QT_QPA_PLATFORM), plus the NAME=VALUE entries of Options::environment (each replacing an
// inherited one of its name), so only the test decides where it works and nothing waits for a
// window. Its standard input is /dev/null, or with Options::input a pipe
// that Write() feeds (SIGPIPE is then ignored in the test program, so a child that ended makes
// Write fail instead of ending the tests). Every wait is bounded: a child still running at its
// deadline is killed and the result says so. Use one object per child, from one thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class ZelpProcess {
public:
    struct Result {
        bool timedOut = false;
        int exitStatus = -1;      // exit code, or -1 when ended by a signal
        int signal = 0;
        std::string out;
        std::string err;
    };
    struct Options {
        std::vector<std::string> environment;
        bool input = false;
    };

    // The zelp binary in POSTRIDER_BIN_DIR (the build's bin folder).
    static std::string BinaryPath();
    static std::string BinDir();

    // Runs zelp with `arguments` to its end.
    static Result Run(const std::vector<std::string>& arguments);
    static Result Run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                      const Options& options);

    explicit ZelpProcess(const std::vector<std::string>& arguments);
    ZelpProcess(const std::vector<std::string>& arguments, const Options& options);
    ~ZelpProcess();
    ZelpProcess(const ZelpProcess&) = delete;
    ZelpProcess& operator=(const ZelpProcess&) = delete;

    // Reads output until standard output (or standard error) holds `text` or the limit passes;
    // true when found.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit);
    // What was read so far.
    const Result& Sofar() const { return m_result; }
    // Writes to the child's standard input; false when it is closed.
    bool Write(const std::string& text);
    void CloseInput();
    void Signal(int signal);
    // Reads to the end and reaps the child, killing it at the limit.
    Result Finish(std::chrono::milliseconds limit);

private:
    bool Pump(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& until);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    Result m_result;
};
