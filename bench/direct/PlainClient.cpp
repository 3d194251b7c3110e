/*
 * Speaks a line-and-block protocol over a loopback TCP socket: Login answers the game, player and
 * password prompts, and Fetch then requests one report, reads its size line and inflates its zlib
 * blocks into a FILE. All reads share one buffer window from m_begin to m_end. Fill tops it up
 * with recv, Take copies exact byte counts and Line cuts text at '\n', so bytes left after a line
 * stay for the next reader. Failures throw std::runtime_error.
 */
#include "bench/direct/PlainClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

PlainClient::PlainClient(int port)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // strerror is read before close, so errno still describes the socket or connect failure.
        std::string error = std::strerror(errno);
        if (m_fd >= 0)
            close(m_fd);
        throw std::runtime_error("plain client: cannot connect: " + error);
    }
}

PlainClient::~PlainClient() { close(m_fd); }

void PlainClient::Login(const std::string& game, const std::string& race, const std::string& password)
{
    std::string seen;
    for (;;) {
        Fill();
        // Each pass takes the whole buffer, so prompts are matched against all text received since
        // the last answer.
        seen.append(m_buffer + m_begin, m_end - m_begin);
        m_begin = m_end = 0;
        // Matching is done on a lower-cased copy, so prompts match in any case.
        std::string lower = seen;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto ends = [&](const char* prompt) {
            size_t n = std::strlen(prompt);
            return lower.size() >= n && lower.compare(lower.size() - n, n, prompt) == 0;
        };
        if (ends("game:")) {
            Send(game + "\r\n");
            seen.clear();
        } else if (ends("player:")) {
            Send(race + "\r\n");
            seen.clear();
        } else if (ends("password:")) {
            Send(password + "\r\n");
            seen.clear();
        } else if (lower.find("*** welcome to ") != std::string::npos && ends(":")) {
            return;
        } else if (lower.find("authentication failed...") != std::string::npos) {
            throw std::runtime_error("plain client: login refused");
        }
    }
}

long PlainClient::Fetch(long turn, FILE* out)
{
    Send("report " + std::to_string(turn) + "\r\n");
    long size = -1;
    while (size < 0) {
        std::string line = Line();
        size_t at = line.find("size:");
        // Lines are skipped until one starts with "***" and holds both "report:" and "size:",
        // which gives the byte count, or until an error line arrives.
        if (line.rfind("***", 0) == 0 && line.find("report:") != std::string::npos && at != std::string::npos)
            size = std::atol(line.c_str() + at + 5);
        else if (line.rfind("*** error", 0) == 0)
            throw std::runtime_error("plain client: " + line);
    }
    long left = size;
    unsigned char plain[4096];
    unsigned char packed[8192];
    while (left > 0) {
        unsigned char h[8];
        Take(h, 8);
        // Each block header holds two little-endian 32-bit lengths, inflated first and then
        // compressed; bytes 00 10 00 00 give 0x1000 = 4096.
        uint32_t plainSize = h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24;
        uint32_t packedSize = h[4] | h[5] << 8 | h[6] << 16 | uint32_t(h[7]) << 24;
        if (plainSize < 1 || plainSize > 4096 || packedSize < 1 || packedSize > 8192)
            throw std::runtime_error("plain client: bad block header");
        Take(packed, packedSize);
        uLongf length = plainSize;
        if (uncompress(plain, &length, packed, packedSize) != Z_OK)
            throw std::runtime_error("plain client: a block does not inflate");
        if (std::fwrite(plain, 1, length, out) != length)
            throw std::runtime_error("plain client: cannot write the report");
        // The loop stops once the inflated total reaches size; a last block larger than what is
        // left drives left below zero, which also ends it.
        left -= static_cast<long>(length);
    }
    Send(std::string(1, '\0'));
    return size;
}

void PlainClient::Send(const std::string& bytes)
{
    if (send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("plain client: send failed");
}

void PlainClient::Fill()
{
    // An empty window restarts at offset 0. A window whose end reaches the buffer's end is moved
    // to the front so recv has room.
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (m_end == sizeof m_buffer) {
        std::memmove(m_buffer, m_buffer + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    ssize_t n = recv(m_fd, m_buffer + m_end, sizeof m_buffer - m_end, 0);
    // Both a closed peer (0) and a recv error (negative) end up here.
    if (n <= 0)
        throw std::runtime_error("plain client: the server closed the connection");
    m_end += static_cast<size_t>(n);
}

void PlainClient::Take(unsigned char* to, size_t count)
{
    while (count > 0) {
        if (m_begin == m_end)
            Fill();
        size_t n = std::min(count, m_end - m_begin);
        std::memcpy(to, m_buffer + m_begin, n);
        m_begin += n;
        to += n;
        count -= n;
    }
}

std::string PlainClient::Line()
{
    std::string line;
    for (;;) {
        if (m_begin == m_end)
            Fill();
        // Line drops every '\r' and returns without the '\n'.
        char c = m_buffer[m_begin++];
        if (c == '\n')
            return line;
        if (c != '\r')
            line += c;
    }
}
