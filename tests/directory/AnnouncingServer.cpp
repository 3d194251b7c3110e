/*
 * Runs a loopback TCP listener, and optionally a UDP socket on the same port number, on a
 * background thread so tests can observe what a client does. The constructor binds the sockets and
 * a wake pipe, then starts Serve. Serve polls the pipe, the listener, the UDP socket and every
 * kept connection; it sends the fixed text to each accepted client, answers and records each
 * datagram, and drops connections the peer closes. Counters and the lists of open descriptors and
 * datagram texts are shared with other threads under m_lock. The destructor signals the pipe and
 * joins the thread before closing anything, so no descriptor is closed while Serve still polls it.
 */
#include "tests/directory/AnnouncingServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "tests/support/FreePort.h"

namespace {

// Returns -1 when bind or listen fails, so the caller can try another port; only failing to create
// the socket throws.
int BoundSocket(int type, int port)
{
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("announcing server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(s, 16) != 0)) {
        ::close(s);
        return -1;
    }
    return s;
}

} // namespace

AnnouncingServer::AnnouncingServer(std::string text, std::string udpAnswer, bool udp, bool closeAfterText)
    : m_text(std::move(text)), m_udpAnswer(std::move(udpAnswer)), m_closeAfterText(closeAfterText)
{
    // Another suite may take the port between the look-up and the bind: try a few.
    for (int attempt = 0; attempt < 20 && m_listen < 0; ++attempt) {
        // FreePort only finds a port that was free a moment ago; the bind below is what claims it,
        // so a failed bind just moves on to the next attempt.
        const int port = FreePort(SOCK_STREAM);
        const int tcp = BoundSocket(SOCK_STREAM, port);
        if (tcp < 0)
            continue;
        if (udp) {
            // The UDP socket must share the TCP port number. If that number is taken for UDP, the
            // TCP socket is released and the search starts over.
            m_udp = BoundSocket(SOCK_DGRAM, port);
            if (m_udp < 0) {
                ::close(tcp);
                continue;
            }
        }
        // Setting m_listen ends the loop. After 20 failed attempts it stays -1 and the constructor
        // throws.
        m_listen = tcp;
        m_port = port;
    }
    if (m_listen < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("announcing server: cannot listen");
    // Started last, once every descriptor Serve reads has been set, because Serve reads them
    // without the lock.
    m_thread = std::thread([this] { Serve(); });
}

AnnouncingServer::~AnnouncingServer()
{
    const char stop = 1;
    // A destructor cannot report this failure, and joining a thread that was never woken would
    // loop forever.
    if (::write(m_wake[1], &stop, 1) != 1)
        std::abort();
    m_thread.join();
    // The thread has been joined, so Serve no longer touches m_open and it can be read without the
    // lock.
    for (int fd : m_open)
        ::close(fd);
    ::close(m_listen);
    if (m_udp >= 0)
        ::close(m_udp);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

int AnnouncingServer::Accepted() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_accepted;
}

int AnnouncingServer::Open() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_open.size());
}

int AnnouncingServer::Datagrams() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_datagrams.size());
}

std::vector<std::string> AnnouncingServer::DatagramTexts() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_datagrams;
}

// Calls check every 10 ms on the caller's thread. Returns true as soon as it holds and false once
// timeoutMs has passed.
bool AnnouncingServer::WaitFor(const std::function<bool()>& check, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void AnnouncingServer::Serve()
{
    for (;;) {
        // The set is rebuilt each round so connections accepted or closed in the last round are
        // covered. The order wake, listener, UDP, connections fixes the indexes used below.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        if (m_udp >= 0)
            fds.push_back({m_udp, POLLIN, 0});
        std::vector<int> open;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            open = m_open;
        }
        for (int fd : open)
            fds.push_back({fd, POLLIN, 0});
        // The 100 ms timeout only bounds each round. An interrupted poll is retried; any other
        // poll error ends the thread.
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // MSG_NOSIGNAL keeps a client that already left from raising SIGPIPE; a short or
                // failed send is ignored.
                if (!m_text.empty())
                    (void)::send(client, m_text.data(), m_text.size(), MSG_NOSIGNAL);
                std::lock_guard<std::mutex> lock(m_lock);
                ++m_accepted;
                // With closeAfterText the client gets the text and then end of stream; the
                // connection counts in Accepted but never in Open.
                if (m_closeAfterText)
                    ::close(client);
                else
                    m_open.push_back(client);
            }
        }
        // Index of the first kept connection in fds: 2 without UDP, 3 with it.
        size_t next = 2;
        if (m_udp >= 0) {
            if (fds[2].revents & POLLIN) {
                char buffer[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n >= 0) {
                    if (!m_udpAnswer.empty())
                        (void)::sendto(m_udp, m_udpAnswer.data(), m_udpAnswer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), length);
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_datagrams.emplace_back(buffer, static_cast<size_t>(n));
                }
            }
            next = 3;
        }
        for (size_t i = next; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[512];
            // MSG_DONTWAIT stops the loop from blocking. Data from the client is discarded. A
            // zero-byte read, a hang-up or an error closes the descriptor and removes it from
            // m_open.
            if (::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0 || (fds[i].revents & (POLLHUP | POLLERR))) {
                ::close(fds[i].fd);
                std::lock_guard<std::mutex> lock(m_lock);
                m_open.erase(std::find(m_open.begin(), m_open.end(), fds[i].fd));
            }
        }
    }
}
