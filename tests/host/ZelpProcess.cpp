/*
 * Starts the zelp binary with posix_spawn, its standard output and error going into pipes that
 * this object reads, and optionally its standard input coming from a pipe that Write feeds. Pump
 * is the one read loop: it polls both output pipes and appends to m_result until a condition
 * holds, both pipes reach end of file, or the deadline passes. WaitForOutput, WaitForError and
 * Finish all go through it. Finish closes input, drains, kills on timeout, reaps and records how
 * the child ended, then sets m_pid to -1 so Signal and the destructor know no child remains.
 */
#include "ZelpProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The test program's own environment, walked to build the child's.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must follow the failing system call directly.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The posix_spawn functions return the error number instead of setting errno, so the result itself
// is formatted.
void CheckResult(int result, const char* what)
{
    if (result != 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(result));
}

// Matching includes the '=', so "DISPLAY=:0" is dropped while "DISPLAY_X=1" is kept.
bool Dropped(const char* entry)
{
    for (const char* name : {"ZELP_HOME=", "ZELP_PLUGIN=", "POSTRIDER_REGISTRY_DIR=", "POSTRIDER_RAS_STATE=",
                             "POSTRIDER_RASAPI32=", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0)
            return true;
    return false;
}

} // namespace

std::string ZelpProcess::BinDir()
{
    const char* dir = std::getenv("POSTRIDER_BIN_DIR");
    // An empty value counts as unset.
    if (dir == nullptr || *dir == '\0')
        throw std::runtime_error("POSTRIDER_BIN_DIR is not set; run the tests through ctest");
    return dir;
}

std::string ZelpProcess::BinaryPath() { return BinDir() + "/zelp"; }

ZelpProcess::ZelpProcess(const std::vector<std::string>& arguments) : ZelpProcess(arguments, Options()) {}

ZelpProcess::ZelpProcess(const std::vector<std::string>& arguments, const Options& options)
{
    int out[2];
    int err[2];
    int in[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the copies dup2 makes onto 0, 1 and
    // 2 lose the flag and survive the exec.
    Check(::pipe2(out, O_CLOEXEC) == 0, "pipe");
    Check(::pipe2(err, O_CLOEXEC) == 0, "pipe");
    m_out = out[0];
    m_err = err[0];
    // The SIGPIPE setting applies to the whole test program and stays after this object is gone.
    if (options.input) {
        Check(::pipe2(in, O_CLOEXEC) == 0, "pipe");
        m_in = in[1];
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        Check(::sigaction(SIGPIPE, &ignore, nullptr) == 0, "sigaction");
    }

    posix_spawn_file_actions_t actions;
    CheckResult(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    if (options.input)
        CheckResult(posix_spawn_file_actions_adddup2(&actions, in[0], 0), "adddup2");
    else
        CheckResult(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "addopen");
    CheckResult(posix_spawn_file_actions_adddup2(&actions, out[1], 1), "adddup2");
    CheckResult(posix_spawn_file_actions_adddup2(&actions, err[1], 2), "adddup2");

    const std::string binary = BinaryPath();
    // The pointers point into binary and arguments, which outlive the posix_spawn call.
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // An entry of the options replaces the inherited one of its name (the first would win).
    const auto overridden = [&options](const char* entry) {
        for (const std::string& own : options.environment)
            if (std::strncmp(entry, own.c_str(), own.find('=') + 1) == 0)
                return true;
        return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!Dropped(*entry) && !overridden(*entry))
            envp.push_back(*entry);
    // Option entries go last; inherited entries of the same name were already skipped, so each
    // name appears once.
    for (const std::string& entry : options.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const int spawned = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The child's pipe ends are closed in the parent so the read ends reach end of file when the
    // child exits; otherwise Pump would wait out every deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (in[0] >= 0)
        ::close(in[0]);
    // The spawn result is checked only after the cleanup, so the descriptors are closed even when
    // spawning failed.
    CheckResult(spawned, "posix_spawn zelp");
}

ZelpProcess::~ZelpProcess()
{
    // An unfinished child is killed and reaped here; after Finish, m_pid is -1 and this is
    // skipped.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    CloseInput();
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

bool ZelpProcess::Write(const std::string& text)
{
    // Loops over partial writes and retries on EINTR.
    for (size_t done = 0; done < text.size();) {
        if (m_in < 0)
            return false;
        const ssize_t written = ::write(m_in, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // With SIGPIPE ignored, writing to an ended child fails with EPIPE and lands here.
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

void ZelpProcess::CloseInput()
{
    if (m_in >= 0)
        ::close(m_in);
    // Resetting to -1 makes repeated calls harmless.
    m_in = -1;
}

bool ZelpProcess::Pump(Clock::time_point deadline, const std::function<bool()>& until)
{
    for (;;) {
        // The condition is tested before each poll, so text that was already read returns at once.
        if (until && until())
            return true;
        // Both streams ended: that is success only when there is no condition, as in Finish.
        if (m_out < 0 && m_err < 0)
            return !until;
        // For example, 250 ms left makes poll wait at most 250 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // A stream already closed has fd -1, which poll skips with revents 0.
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        Check(ready >= 0, "poll");
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // A read of 0 is end of file, and POLLHUP also leads here; marking the stream -1 drops
            // it from later polls.
            if (got <= 0) {
                ::close(fds[i].fd);
                (i == 0 ? m_out : m_err) = -1;
                continue;
            }
            (i == 0 ? m_result.out : m_result.err).append(buffer, static_cast<size_t>(got));
        }
    }
}

bool ZelpProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    // Searches everything captured so far, so text split across two reads is still found.
    return Pump(Clock::now() + limit, [&] { return m_result.out.find(text) != std::string::npos; });
}

bool ZelpProcess::WaitForError(const std::string& text, std::chrono::milliseconds limit)
{
    return Pump(Clock::now() + limit, [&] { return m_result.err.find(text) != std::string::npos; });
}

void ZelpProcess::Signal(int signal)
{
    // After Finish there is no child: kill(-1, ...) would reach every process of the user.
    if (m_pid <= 0)
        throw std::runtime_error("Signal: the child has ended already");
    Check(::kill(m_pid, signal) == 0, "kill");
}

ZelpProcess::Result ZelpProcess::Finish(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    CloseInput();
    // With no condition, Pump returns true only if both streams ended before the deadline.
    if (!Pump(deadline, {})) {
        m_result.timedOut = true;
        ::kill(m_pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Clearing the pid disables the kill in Signal and in the destructor.
    m_pid = -1;
    // If neither case applies, exitStatus stays -1 and signal stays 0.
    if (WIFEXITED(status))
        m_result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_result.signal = WTERMSIG(status);
    return m_result;
}

ZelpProcess::Result ZelpProcess::Run(const std::vector<std::string>& arguments)
{
    return Run(arguments, std::chrono::seconds(120), Options());
}

ZelpProcess::Result ZelpProcess::Run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                                     const Options& options)
{
    ZelpProcess process(arguments, options);
    // The destructor then finds no child left to kill.
    return process.Finish(limit);
}
