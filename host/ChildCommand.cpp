/*
 * Runs one child program to its end within a deadline. Three close-on-exec pipes are made, and
 * posix_spawnp starts the program wired to them, in a new process group with an empty signal mask.
 * One poll loop then feeds the input without blocking and drains standard output and standard
 * error until both close or the deadline passes. Afterwards waitpid reaps the child, killing its
 * whole group if the deadline runs out first. Pipe closes ends on scope exit, SigpipeBlock stops a
 * failed write from delivering SIGPIPE, and Keep caps what is stored while the loop keeps reading.
 */
#include "host/ChildCommand.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Closes what it holds when it goes out of scope.
struct Pipe {
    int ends[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of other programs started meanwhile; the copies that dup2
    // makes at 0, 1 and 2 in the child do not carry the flag, so only they survive the exec.
    bool Open() { return ::pipe2(ends, O_CLOEXEC) == 0; }
    void Close(int which)
    {
        if (ends[which] >= 0)
            ::close(ends[which]);
        // Storing -1 lets Close be called again harmlessly. Because poll ignores negative
        // descriptors, a closed end also simply drops out of Run's poll set.
        ends[which] = -1;
    }
    ~Pipe()
    {
        Close(0);
        Close(1);
    }
};

// Blocks SIGPIPE in this thread while the child's input is written, and drops one that a write
// to a closed pipe left pending, so neither zelp nor another thread ever sees it.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already pending before the block belongs to someone else, so the
        // destructor drains only when none was pending here.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeBlock()
    {
        if (!m_wasPending) {
            const timespec zero{};
            // A zero timeout consumes a pending SIGPIPE without waiting and returns -1 once none
            // is left. This must run before the old mask is restored, or the signal would be
            // delivered.
            while (sigtimedwait(&m_pipe, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe{};
    sigset_t m_old{};
    bool m_wasPending = false;
};

void Keep(std::string& into, const char* data, size_t size)
{
    // Appends only what still fits under MaxOutput. With 65530 bytes kept and 4096 read, 6 bytes
    // are appended and the rest is dropped.
    if (into.size() < ChildCommand::MaxOutput)
        into.append(data, std::min(size, ChildCommand::MaxOutput - into.size()));
}

} // namespace

ChildCommand::Result ChildCommand::Run(const std::vector<std::string>& arguments, const std::string& input,
                                       std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers both the I/O loop and the reaping below.
    const Clock::time_point deadline = Clock::now() + limit;
    Result result;
    Pipe in, out, err;
    // An empty argument list opens no pipe; otherwise errno still holds the reason from the pipe2
    // call that failed.
    if (arguments.empty() || !in.Open() || !out.Open() || !err.Open()) {
        result.problem = arguments.empty() ? "no program given" : std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.ends[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.ends[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of 0 makes the child the leader of a new group whose id equals its pid,
    // which is what lets kill(-pid, ...) below reach it and anything it starts.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(spawned).
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        result.problem = "cannot run " + arguments[0] + ": " + std::strerror(spawned);
        return result;
    }
    result.started = true;
    // The parent must drop the child's ends. While it still holds the write ends of out and err,
    // read would never see end of file, and the loop would run until the deadline.
    in.Close(0);
    out.Close(1);
    err.Close(1);

    SigpipeBlock noSigpipe;
    size_t written = 0;
    // Empty input gives the child end of file at once. Otherwise non-blocking writes return
    // partial counts instead of stalling the loop.
    if (input.empty())
        in.Close(1);
    else
        ::fcntl(in.ends[1], F_SETFL, O_NONBLOCK);
    bool killed = false;
    while (out.ends[0] >= 0 || err.ends[0] >= 0) {
        // Rounding up keeps a sub-millisecond remainder at 1, so the child is not killed early and
        // poll is not given 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ::kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd fds[3] = {{out.ends[0], POLLIN, 0}, {err.ends[0], POLLIN, 0}, {in.ends[1], POLLOUT, 0}};
        // The timeout is capped at one second. On EINTR the revents fields are still 0 from the
        // initializer, so this round does nothing and the deadline is checked again.
        if (::poll(fds, 3, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) {
            result.problem = std::string("waiting for the program failed: ") + std::strerror(errno);
            ::kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        if (fds[2].revents != 0) {
            const ssize_t n = ::write(in.ends[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // EAGAIN and EINTR just wait for the next POLLOUT. A reader that went away gives
            // EPIPE, since SIGPIPE is blocked, and that closes the end like a finished write.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                in.Close(1);
        }
        for (int which = 0; which < 2; ++which) {
            if (fds[which].revents == 0)
                continue;
            Pipe& pipe = which == 0 ? out : err;
            char buffer[4096];
            const ssize_t n = ::read(pipe.ends[0], buffer, sizeof buffer);
            if (n > 0)
                Keep(which == 0 ? result.out : result.err, buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                pipe.Close(0);
        }
    }
    in.Close(1);

    // Both outputs ended: the program has ended or is about to; it still gets the rest of the limit.
    int status = 0;
    for (;;) {
        // After a kill, waitpid blocks; otherwise it polls every 10 ms until the deadline.
        const pid_t waited = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (waited == pid)
            break;
        if (waited < 0 && errno != EINTR) {
            result.problem = std::string("waiting for the program failed: ") + std::strerror(errno);
            return result;
        }
        if (waited == 0) {
            if (Clock::now() >= deadline) {
                ::kill(-pid, SIGKILL);
                killed = true;
                // With killed now set, the next waitpid blocks until the group's leader is reaped.
                continue;
            }
            const timespec pause{0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    result.timedOut = killed;
    // exitStatus stays -1 when the child was killed here or ended by a signal.
    if (!killed && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}
