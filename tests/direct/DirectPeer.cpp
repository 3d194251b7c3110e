/*
 * Runs a loopback TCP server whose accepting thread (Serve) starts one thread per connection.
 * Session walks the three login prompts, then answers "info" and "report N". ReadLine and SendAll
 * do the socket reads and piecewise writes. m_lock guards the reports and the login count.
 * m_writeLock guards m_clients and every write, so Stop can shut down logged-in sockets while
 * sessions write. The atomic m_listener is swapped to -1 by Stop and refilled by Restart, and
 * Serve idles while it is negative.
 */
#include "tests/direct/DirectPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/direct/DirectStream.h"

namespace {

// Binds the loopback address only. Port 0 lets the kernel choose. SO_REUSEADDR lets Restart bind
// the same port again while old connections linger. On failure the socket is closed and an
// exception thrown.
int ListenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 5) != 0) {
        ::close(fd);
        throw std::runtime_error("DirectPeer cannot listen");
    }
    return fd;
}

} // namespace

DirectPeer::DirectPeer(std::string game, std::string race, std::string password)
    : m_game(std::move(game)), m_race(std::move(race)), m_password(std::move(password))
{
    // The kernel's choice is read back with getsockname. m_listener is set before the thread
    // starts, so Serve can accept at once.
    const int fd = ListenOn(0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_listener = fd;
    m_thread = std::thread([this] { Serve(); });
}

DirectPeer::~DirectPeer()
{
    // m_quit is set first, so the accept loop and every ReadLine see it within their 100 ms polls.
    // The join waits for Serve, which joins every session thread.
    m_quit = true;
    Stop();
    m_thread.join();
}

void DirectPeer::SetReport(unsigned turn, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_reports[turn] = bytes;
}

void DirectPeer::Stop()
{
    // The exchange means a repeated Stop finds -1 and closes nothing twice. Logged-in clients are
    // only shut down; their session threads close them on the way out. Connections still logging
    // in are not in m_clients.
    const int listener = m_listener.exchange(-1);
    if (listener >= 0)
        ::close(listener);
    std::lock_guard<std::mutex> write(m_writeLock);
    for (int client : m_clients)
        ::shutdown(client, SHUT_RDWR);
}

void DirectPeer::Restart()
{
    // Reuses the remembered port; ListenOn throws if it cannot be bound.
    m_listener = ListenOn(m_port);
}

int DirectPeer::Logins() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_logins;
}

void DirectPeer::Serve()
{
    while (!m_quit) {
        const int listener = m_listener.load();
        // 20 ms naps while stopped; the 100 ms poll timeout lets m_quit end the loop.
        if (listener < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd wait{listener, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The client is removed from m_clients before it is closed, so Stop never shuts down a
        // descriptor that is already closed.
        m_sessions.emplace_back([this, client] {
            Session(client);
            {
                std::lock_guard<std::mutex> write(m_writeLock);
                m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
            }
            ::close(client);
        });
    }
    for (std::thread& session : m_sessions)
        session.join();
}

// Returns the next line without its "\n" and any trailing "\r", keeping the rest in pending for
// later calls. For example, pending "info\r\n\0report 2\n" yields "info" and then "report 2".
// Returns false on m_quit, a closed peer or a recv error.
bool DirectPeer::ReadLine(int client, std::string& pending, std::string& line)
{
    for (;;) {
        // A zero byte is the client's receipt for a report, never part of a command.
        for (size_t zero; (zero = pending.find('\0')) != std::string::npos;)
            pending.erase(zero, 1);
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        pollfd wait{client, POLLIN, 0};
        if (m_quit)
            return false;
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending.append(buffer, size_t(got));
    }
}

void DirectPeer::SendAll(int client, const std::string& bytes)
{
    // Writes in WritePiece pieces with 1 ms pauses: 1200 bytes at 500 go out as 500, 500 and 200.
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. Callers hold m_writeLock.
    for (size_t at = 0; at < bytes.size(); at += WritePiece) {
        ::send(client, bytes.data() + at, std::min(WritePiece, bytes.size() - at), MSG_NOSIGNAL);
        // Separate writes arrive as separate chunks more often than not.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool DirectPeer::Prompt(int client, const char* prompt, const std::string& expected, std::string& pending)
{
    {
        std::lock_guard<std::mutex> write(m_writeLock);
        SendAll(client, prompt);
    }
    std::string line;
    return ReadLine(client, pending, line) && line == expected;
}

void DirectPeer::Session(int client)
{
    std::string pending;
    // Prompt comes before "&& good", so all three prompts are asked even after a wrong answer, and
    // the refusal comes only after the password.
    bool good = Prompt(client, "Kelmar server\r\nGame:", m_game, pending);
    good = Prompt(client, "Player:", m_race, pending) && good;
    good = Prompt(client, "Password:", m_password, pending) && good;
    if (!good) {
        std::lock_guard<std::mutex> write(m_writeLock);
        SendAll(client, "Authentication failed...\n");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_logins;
    }
    {
        std::lock_guard<std::mutex> write(m_writeLock);
        m_clients.push_back(client);
        // Adding the client and sending the welcome under one lock means a Stop either waits for
        // both or runs before either.
        SendAll(client, "*** Welcome to " + m_game + " ***\nReady:");
    }
    for (std::string line; ReadLine(client, pending, line);) {
        if (line == "info") {
            unsigned turn = 0;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (!m_reports.empty())
                    turn = m_reports.rbegin()->first;
            }
            std::lock_guard<std::mutex> write(m_writeLock);
            SendAll(client, "*** information ***\r\ngame = " + m_game + "\r\nturn = " + std::to_string(turn) +
                                "\r\n*** end ***\r\n");
        } else if (line.rfind("report ", 0) == 0) {
            const unsigned turn = unsigned(std::stoul(line.substr(7)));
            std::string report;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                const auto found = m_reports.find(turn);
                // An unknown turn sends nothing, and the loop reads the next command.
                if (found == m_reports.end())
                    continue;
                report = found->second;
            }
            std::lock_guard<std::mutex> write(m_writeLock);
            SendAll(client, DirectStream::Report(report, turn));
        }
    }
}
