// A blocking TCP byte stream over the layer's Windows Sockets, with line reading, for the mail
// clients.
//
// Results: every int result below 0 is a negated Windows Sockets error code (-10054 for a reset
// connection, -10060 for the idle time-out below); 0 from Peek, Receive and ReadLine means that
// nothing was read (the peer closed, or a non-blocking socket had nothing), and callers treat it
// as the end of the stream.
//
// Reading is buffered inside the object: Peek, Receive and ReadLine see one byte stream, and
// ReadLine returns the same pieces as reading one byte at a time would (at most `length` bytes,
// ending with the terminator when it came within them; 0 when the peer closed before the
// terminator, even if bytes were stored). CloseSocket drops whatever was buffered.
//
// Idle time-out: a connected stream gives up a receive or send that makes no progress for
// IdleTimeoutMs (DefaultIdleTimeoutMs when the stream was made, 0 for none), so a server that
// stops answering ends the exchange instead of holding its thread. A thread cancelled by TerminateThread leaves every
// blocking call here with ThreadCancelled, which is never caught here.
//
// Windows Sockets is started with version 1.1 when the first stream is made and cleaned up when
// the last one goes (a process-wide use count, safe to change from any thread).
//
// Thread safety: one object is used by one thread at a time.
#pragma once

#include <atomic>
#include <vector>

#include "platform/CString.h"
#include "platform/WinTypes.h"
#include "platform/Winsock.h"

class CSocketStream {
public:
    // Bit 0 of `flags`: make the socket non-blocking once connected. `terminator` ends a line.
    CSocketStream(DWORD flags, char terminator);
    virtual ~CSocketStream();
    CSocketStream(const CSocketStream&) = delete;
    CSocketStream& operator=(const CSocketStream&) = delete;

    // Copies up to `length` waiting bytes without consuming them.
    virtual int Peek(char* buffer, int length);
    // Reads up to `length` bytes (at least one unless the peer closed or nothing is waiting on a
    // non-blocking socket, which gives 0).
    virtual int Receive(char* buffer, int length);
    // Sends all `length` bytes; returns `length`, or a negated error code.
    virtual int SendAll(const char* buffer, int length);
    // Shuts the connection down both ways and closes the socket; always 1.
    virtual int CloseSocket();
    // Reads one line, terminator included, into `buffer` (no terminating zero is written): at most
    // `length` bytes; the rest of a longer line is left for the next call. 0 for a length below 1.
    virtual int ReadLine(char* buffer, int length);

    // select() on the socket: mode bit 0 readable, bit 1 writable, bit 2 exception; a negative
    // `seconds` waits without time limit. Returns what select returns; 0 when not connected.
    int Wait(long seconds, long microseconds, int mode);
    int WaitReadable(long seconds, long microseconds) { return Wait(seconds, microseconds, 1); }
    int WaitWritable(long seconds, long microseconds) { return Wait(seconds, microseconds, 2); }

    // Applies at once to an open socket and to every later connection of this object.
    void SetIdleTimeout(DWORD milliseconds);
    DWORD IdleTimeout() const { return m_idleTimeoutMs; }
    bool IsConnected() const { return m_connected != 0; }
    // True once a receive met the end of the stream or an error, or a send failed, on the current
    // connection: nothing more will come through it.
    bool IsBroken() const { return m_broken; }

    // The local host's name, or "localhost" when it cannot be had.
    static CString GetLocalHostName();
    // How many streams exist: Windows Sockets is started while this is above 0.
    static int UseCount();

    // 60 s; tests shorten it.
    static std::atomic<DWORD> DefaultIdleTimeoutMs;

protected:
    void ApplyIdleTimeout();

    DWORD m_flags;
    int m_connected = 0;
    SOCKET m_socket = INVALID_SOCKET;
    char m_terminator;
    bool m_broken = false;

private:
    // Makes sure the read buffer holds at least one byte: 1, 0 when the peer closed, or a negated
    // error code.
    int FillReadBuffer();

    std::vector<char> m_readBuffer;
    size_t m_readPos = 0;
    size_t m_readEnd = 0;
    DWORD m_idleTimeoutMs = DefaultIdleTimeoutMs.load();
};
