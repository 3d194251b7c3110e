// Runs the zelp binary as a child process with a bounded time, capturing its output.
//
// The child gets the test's environment without ZELP_HOME, ZELP_PLUGIN and
// POSTRIDER_REGISTRY_DIR, so only the arguments decide where it works; standard input is
// /dev/null. Every wait is bounded: a child still running at its deadline is killed and the
// result says so. Use one object per child, from one thread.
#pragma once

#include <chrono>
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

    // The zelp binary in POSTRIDER_BIN_DIR (the build's bin folder).
    static std::string BinaryPath();
    static std::string BinDir();

    // Runs zelp with `arguments` to its end.
    static Result Run(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit = std::chrono::seconds(120));

    explicit ZelpProcess(const std::vector<std::string>& arguments);
    ~ZelpProcess();
    ZelpProcess(const ZelpProcess&) = delete;
    ZelpProcess& operator=(const ZelpProcess&) = delete;

    // Reads output until standard output holds `text` or the limit passes; true when found.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
    void Signal(int signal);
    // Reads to the end and reaps the child, killing it at the limit.
    Result Finish(std::chrono::milliseconds limit);

private:
    bool Pump(std::chrono::steady_clock::time_point deadline, const std::string* until);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    Result m_result;
};
