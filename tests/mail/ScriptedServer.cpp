/*
 * Serves scripted TCP exchanges on a loopback port the kernel picks, from one background thread
 * that handles connections one at a time. Each accepted connection takes the next queued script,
 * plays it step by step and records each command the client sent. Queue, Commands, WaitForCommands
 * and Connections share the script queue, the command list and the connection count under m_lock,
 * and m_changed wakes waiters when these change. The destructor stops the thread by writing to the
 * m_wake pipe, which every blocking poll also watches.
 */
#include "tests/mail/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

ScriptedServer::ScriptedServer()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("scripted server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port is left 0, so bind takes a free port, which getsockname then reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 8) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("scripted server: cannot listen");
    m_port = ntohs(address.sin_port);
    // The thread starts last, after the socket and the wake pipe are ready for Serve to poll.
    m_thread = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer()
{
    const char stop = 1;
    // The byte is never read, so the pipe stays readable and every later poll in the thread also
    // sees the stop.
    if (::write(m_wake[1], &stop, 1) != 1)
        std::abort();   // the thread could never be told to end
    // The thread is joined before the descriptors close, so it never polls a closed descriptor.
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void ScriptedServer::Queue(std::vector<Step> steps, End end)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.push_back(Script{std::move(steps), end});
}

std::vector<std::string> ScriptedServer::Commands() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands;
}

bool ScriptedServer::WaitForCommands(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers spurious wakeups; the result is false when fewer than `count` commands
    // arrived within the timeout.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_commands.size() >= count; });
}

int ScriptedServer::Connections() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connections;
}

void ScriptedServer::Record(std::string text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_commands.push_back(std::move(text));
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    m_changed.notify_all();
}

bool ScriptedServer::WaitReadable(int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // A stop request wins even when `fd` is readable as well.
        if (ready < 0 || (fds[1].revents & POLLIN))
            return false;
        return true;
    }
}

bool ScriptedServer::ReadUntil(int connection, const std::string& until, std::string& text)
{
    for (;;) {
        // Bytes beyond a match stay in m_pending for the next call; e.g. with until "\n" and
        // pending "A\r\nB\r\n", text becomes "A\r\n" and "B\r\n" waits. Only the server thread
        // touches m_pending, so it needs no lock.
        const size_t end = m_pending.find(until);
        if (end != std::string::npos) {
            text = m_pending.substr(0, end + until.size());
            m_pending.erase(0, end + until.size());
            return true;
        }
        if (!WaitReadable(connection))
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            // A partial command left when the client closes is still recorded.
            if (!m_pending.empty())
                Record(m_pending);   // what came before the client went away
            m_pending.clear();
            return false;
        }
        m_pending.append(buffer, size_t(got));
    }
}

void ScriptedServer::Play(int connection, const Script& script)
{
    // Leftover bytes from the previous connection must not count as this client's input.
    m_pending.clear();
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        // MSG_NOSIGNAL makes a send to a closed client fail with an error instead of raising
        // SIGPIPE.
        if (!step.reply.empty() && ::send(connection, step.reply.data(), step.reply.size(), MSG_NOSIGNAL) < 0)
            return;
        // The last step only replies, so a script of N steps records at most N-1 commands before
        // its end.
        if (i + 1 == script.steps.size())
            break;
        std::string command;
        if (!ReadUntil(connection, step.readUntil, command))
            return;
        Record(command);
    }
    if (script.end == End::Hold) {
        std::string command;
        // Hold records line after line until the client closes or the server stops.
        while (ReadUntil(connection, "\n", command))
            Record(command);
    }
}

void ScriptedServer::Serve()
{
    for (;;) {
        if (!WaitReadable(m_listen))
            return;
        // A failed accept is skipped and the loop waits for the next connection.
        const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Script script;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Every accepted connection is counted, even one that finds no script and is closed at
            // once.
            ++m_connections;
            if (!m_scripts.empty()) {
                script = std::move(m_scripts.front());
                m_scripts.pop_front();
                have = true;
            }
        }
        m_changed.notify_all();
        if (have)
            Play(connection, script);
        ::close(connection);
    }
}
