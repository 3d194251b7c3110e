#include "tests/support/ZelpServer.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int StatusOf(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

// Starts the binary with `args`; its standard input and output are pipes returned in `in` and
// `out`, its standard error goes to `errPath`.
pid_t Spawn(const std::vector<std::string>& args, int* in, int* out, const std::string& errPath)
{
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    std::string binary = ZelpServer::Binary();
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copy = args;
    for (std::string& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The test's own blocked signals must not be inherited: the server takes its signals itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
    }
    *in = inPipe[1];
    *out = outPipe[0];
    return pid;
}

std::string TempPath(const char* what)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("zelp-server-") + what + "-XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string ZelpServer::Binary()
{
    const char* dir = std::getenv("POSTRIDER_BIN_DIR");
    return std::string(dir ? dir : "bin") + "/zelp-server";
}

ZelpServer::Result ZelpServer::Run(const std::vector<std::string>& args)
{
    Result result;
    std::string errPath = TempPath("err");
    int in = -1, out = -1;
    pid_t pid = Spawn(args, &in, &out, errPath);
    close(in);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            result.out.append(buffer, static_cast<size_t>(n));
    close(out);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    result.status = StatusOf(raw);
    result.err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return result;
}

ZelpServer::ZelpServer(const std::string& gamesFolder, const std::vector<std::string>& extra)
    : m_logPath(TempPath("log"))
{
    std::vector<std::string> args{"--games", gamesFolder, "--port", "0", "--directory-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    m_pid = Spawn(args, &m_in, &m_out, m_logPath);
    std::string line;
    try {
        line = ReadLine(20000);
    } catch (const std::exception&) {
        int status = WaitExit(5000);
        std::string log = Log();
        Stop();
        throw std::runtime_error("zelp-server did not start (status " + std::to_string(status) + "): " + log);
    }
    if (std::sscanf(line.c_str(), "listening direct=%d directory=%d", &m_directPort, &m_directoryPort) != 2) {
        Stop();
        throw std::runtime_error("zelp-server printed \"" + line + "\" instead of its ports");
    }
}

ZelpServer::~ZelpServer() { Stop(); }

void ZelpServer::Stop()
{
    if (m_pid > 0 && m_status < 0) {
        if (m_in >= 0) {
            ssize_t ignored = write(m_in, "quit\n", 5);
            (void)ignored;
        }
        if (WaitExit(5000) < 0) {
            kill(m_pid, SIGKILL);
            WaitExit(5000);
        }
    }
    if (m_in >= 0)
        close(m_in);
    if (m_out >= 0)
        close(m_out);
    m_in = m_out = -1;
    if (!m_logPath.empty())
        std::remove(m_logPath.c_str());
    m_logPath.clear();
    m_pid = -1;
}

std::string ZelpServer::ReadLine(int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t lf = m_outText.find('\n');
        if (lf != std::string::npos) {
            std::string line = m_outText.substr(0, lf);
            m_outText.erase(0, lf + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{m_out, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0)
            throw std::runtime_error("zelp-server wrote no line on its standard output in time");
        char buffer[4096];
        ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n == 0)
            throw std::runtime_error("zelp-server closed its standard output");
        if (n > 0)
            m_outText.append(buffer, static_cast<size_t>(n));
    }
}

std::string ZelpServer::Command(const std::string& line, int timeoutMs)
{
    std::string text = line + "\n";
    if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to zelp-server's standard input");
    return ReadLine(timeoutMs);
}

void ZelpServer::Signal(int signal)
{
    if (m_pid > 0 && m_status < 0)
        kill(m_pid, signal);
}

int ZelpServer::WaitExit(int timeoutMs)
{
    if (m_status >= 0 || m_pid <= 0)
        return m_status;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        pid_t done = waitpid(m_pid, &raw, WNOHANG);
        if (done == m_pid) {
            m_status = StatusOf(raw);
            return m_status;
        }
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ZelpServer::Log() const { return ReadFile(m_logPath); }
