/*
 * Wraps one Windows Sockets connection as a byte stream with a 64 KiB read buffer that
 * FillReadBuffer fills on demand. ReadLine always reads through that buffer. Peek and Receive
 * serve buffered bytes first and call recv directly only when the buffer is empty, so the three
 * never reorder data. A failing receive or send sets m_broken, and CloseSocket clears the buffer
 * and that flag for the next connection. A process-wide count under g_useLock pairs WSAStartup
 * with the first stream and WSACleanup with the last.
 */
#include "plugin/mail/CSocketStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The use count and the start-up/clean-up calls change together, so a stream made while the last
// one is going never finds Windows Sockets cleaned up under it.
std::mutex g_useLock;
int g_useCount = 0;

constexpr size_t ReadBufferSize = 64 * 1024;

} // namespace

std::atomic<DWORD> CSocketStream::DefaultIdleTimeoutMs{60000};

CSocketStream::CSocketStream(DWORD flags, char terminator) : m_flags(flags), m_terminator(terminator)
{
    std::lock_guard<std::mutex> lock(g_useLock);
    if (g_useCount == 0)
        winsock::WSAStartup(0x0101, nullptr);
    ++g_useCount;
}

CSocketStream::~CSocketStream()
{
    CloseSocket();
    std::lock_guard<std::mutex> lock(g_useLock);
    if (--g_useCount == 0)
        winsock::WSACleanup();
}

int CSocketStream::FillReadBuffer()
{
    // Unread bytes are served first, and the buffer is refilled only once they are used up, so
    // nothing unread is overwritten.
    if (m_readPos < m_readEnd)
        return 1;
    // The buffer is allocated on the first read, so a stream that only sends never holds the 64
    // KiB.
    if (m_readBuffer.empty())
        m_readBuffer.resize(ReadBufferSize);
    m_readPos = m_readEnd = 0;
    for (;;) {
        const int got = winsock::recv(m_socket, m_readBuffer.data(), int(m_readBuffer.size()), 0);
        if (got > 0) {
            m_readEnd = size_t(got);
            return 1;
        }
        if (got == 0) {
            m_broken = true;
            return 0;
        }
        const int error = winsock::WSAGetLastError();
        // An interrupted call is retried. Would-block waits without time limit for data, and a
        // failed wait reports its own error code, or WSAENOTCONN when no code is set.
        if (error == WSAEINTR)
            continue;
        if (error == WSAEWOULDBLOCK) {
            if (WaitReadable(-1, 0) <= 0) {
                const int waitError = winsock::WSAGetLastError();
                m_broken = true;
                return waitError != 0 ? -waitError : -WSAENOTCONN;
            }
            continue;
        }
        m_broken = true;
        return -error;
    }
}

int CSocketStream::Peek(char* buffer, int length)
{
    if (length <= 0)
        return 0;
    // Only the buffered bytes are returned, even when more is waiting on the socket. MSG_PEEK is
    // used only with an empty buffer, and it writes straight into the caller's buffer.
    if (m_readPos < m_readEnd) {
        const size_t count = std::min(size_t(length), m_readEnd - m_readPos);
        std::memcpy(buffer, m_readBuffer.data() + m_readPos, count);
        return int(count);
    }
    for (;;) {
        const int got = winsock::recv(m_socket, buffer, length, MSG_PEEK);
        if (got >= 0)
            return got;
        const int error = winsock::WSAGetLastError();
        if (error == WSAEINTR)
            continue;
        return error == WSAEWOULDBLOCK ? 0 : -error;
    }
}

int CSocketStream::Receive(char* buffer, int length)
{
    if (length <= 0)
        return 0;
    if (m_readPos < m_readEnd) {
        const size_t count = std::min(size_t(length), m_readEnd - m_readPos);
        std::memcpy(buffer, m_readBuffer.data() + m_readPos, count);
        m_readPos += count;
        return int(count);
    }
    for (;;) {
        const int got = winsock::recv(m_socket, buffer, length, 0);
        if (got >= 0) {
            m_broken = m_broken || got == 0;
            return got;
        }
        const int error = winsock::WSAGetLastError();
        if (error == WSAEINTR)
            continue;
        if (error == WSAEWOULDBLOCK)
            return 0;
        m_broken = true;
        return -error;
    }
}

int CSocketStream::SendAll(const char* buffer, int length)
{
    int total = 0;
    // send may take only part of the data. After a partial send or would-block, the loop waits
    // without limit for the socket to become writable before sending the rest. For example, 1000
    // bytes taken as 600 and then 400 return 1000.
    while (total < length) {
        const int sent = winsock::send(m_socket, buffer + total, length - total, 0);
        if (sent >= 0) {
            total += sent;
            if (total == length)
                break;
        } else {
            const int error = winsock::WSAGetLastError();
            if (error != WSAEWOULDBLOCK && error != WSAEINTR) {
                m_broken = true;
                return -error;
            }
        }
        if (WaitWritable(-1, 0) < 0) {
            m_broken = true;
            return -winsock::WSAGetLastError();
        }
    }
    return total;
}

int CSocketStream::CloseSocket()
{
    // Buffered bytes and the broken flag belong to the old connection, so they are cleared even
    // when no socket is open.
    m_readPos = m_readEnd = 0;
    m_broken = false;
    if (m_socket == INVALID_SOCKET)
        return 1;
    winsock::shutdown(m_socket, SD_BOTH);
    winsock::closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    m_connected = 0;
    return 1;
}

int CSocketStream::ReadLine(char* buffer, int length)
{
    if (length < 1)
        return 0;
    size_t stored = 0;
    for (;;) {
        const int filled = FillReadBuffer();
        // An end or error while filling drops the bytes already stored for this line: the result
        // is 0 or the negated code, never the partial count.
        if (filled <= 0)
            return filled;
        const char* start = m_readBuffer.data() + m_readPos;
        // room is bounded by the bytes buffered and by the space left in the caller's buffer. With
        // length 255, a buffered "250 ok\r\n" gives 8, and a 300-byte line gives 255 now and its
        // last 45 bytes on the next call.
        const size_t room = std::min(m_readEnd - m_readPos, size_t(length) - stored);
        const void* terminator = std::memchr(start, static_cast<unsigned char>(m_terminator), room);
        const size_t take = terminator != nullptr ? size_t(static_cast<const char*>(terminator) - start) + 1 : room;
        std::memcpy(buffer + stored, start, take);
        stored += take;
        m_readPos += take;
        if (terminator != nullptr || stored == size_t(length))
            return int(stored);
    }
}

int CSocketStream::Wait(long seconds, long microseconds, int mode)
{
    if (!m_connected)
        return 0;
    winsock::fd_set readSet, writeSet, exceptSet;
    // Each set holds only this socket, and select gets a set only when its bit is in mode.
    for (winsock::fd_set* set : {&readSet, &writeSet, &exceptSet}) {
        winsock::FdZero(set);
        winsock::FdSet(m_socket, set);
    }
    timeval limit{};
    limit.tv_sec = seconds;
    limit.tv_usec = microseconds;
    return winsock::select(64, (mode & 1) ? &readSet : nullptr, (mode & 2) ? &writeSet : nullptr,
                           (mode & 4) ? &exceptSet : nullptr, seconds < 0 ? nullptr : &limit);
}

void CSocketStream::SetIdleTimeout(DWORD milliseconds)
{
    m_idleTimeoutMs = milliseconds;
    ApplyIdleTimeout();
}

void CSocketStream::ApplyIdleTimeout()
{
    if (m_socket == INVALID_SOCKET)
        return;
    const DWORD value = m_idleTimeoutMs;
    // The same millisecond value bounds both directions, and 0 leaves them unbounded.
    winsock::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
    winsock::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

int CSocketStream::UseCount()
{
    std::lock_guard<std::mutex> lock(g_useLock);
    return g_useCount;
}

CString CSocketStream::GetLocalHostName()
{
    char name[256] = {};
    if (winsock::gethostname(name, sizeof name) != 0)
        return CString("localhost");
    return CString(name);
}
