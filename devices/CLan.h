// CLan: the Windows Sockets device. One object is one of: an outgoing TCP client (Connect), a
// TCP listener that hands waiting connections to new CLan objects (DoListening, CallDone,
// Connect(listener)), a UDP broadcaster that collects answers (SendBroadcast), or a UDP responder
// that answers every datagram with a fixed text (AutoReply).
//
// A watch thread reads the socket: it calls ConnectDone first, then DataDone once per chunk of
// 1 to 1024 bytes in stream order (sized by the pending-byte count, so a read never blocks), on
// that one thread, one call at a time; the buffer is valid only during the call and the next chunk
// is not read until DataDone returns. Datagrams also reach DatagramProcessing with their sender,
// each one, before DataDone. CallDone (incoming connection) and, when the peer closes the
// connection, DisconnectDone also run on the watch thread, which then ends. The device stays
// connected until its owner calls Disconnect, which delivers DisconnectDone a second time.
//
// Failures: connecting returns FALSE with everything released and no notification; Write errors
// go to ErrorDone with the error's text and code 0 on the writing thread, and Write returns FALSE;
// a read error delivers nothing (10053 closes the connection silently).
//
// Blocking: Connect(host, port) blocks through the name look-up and the TCP handshake; Write until
// every byte is handed to the system; Disconnect up to 10 s for the watch thread (a DataDone or a
// notification handler that blocks delays it; the thread is then cancelled, and a cancelled
// thread touches nothing of the device any more). Disconnect may be called from any thread,
// including the watch thread itself (from DataDone), in which case it does not wait for it.
//
// Destruction stops the threads after a subclass's part is gone: a subclass that overrides
// DataDone, DatagramProcessing or the notifications calls Disconnect in its own destructor.
//
// Thread safety: Write, WriteEx and SendBreak may be called from several threads at once (the
// workers write while the application does). Connecting, listening and disconnecting are meant
// for one owner thread at a time; the telnet filter is set before connecting.
#pragma once

#include "devices/CDevice.h"
#include "platform/Winsock.h"

#include <atomic>

class PORTWELL_API CLan : public CDevice {
public:
    CLan();
    // Copies the device part, host, port and the datagram, auto-reply and telnet flags.
    CLan(CLan& other);
    ~CLan() override;

    // Stores/loads the host (archive string), the port (16 bits), then the device part.
    void Serialize(CArchive& archive) override;

    // Stores host and port, then Connect().
    BOOL Connect(CString host, UINT port);
    // Outgoing TCP connection to the stored host and port.
    BOOL Connect() override;
    // Accepts the connection waiting on `listener` (a listening CLan). FALSE when it is not one,
    // when no connection is waiting, or the accept fails.
    BOOL Connect(CDevice& listener) override;
    // Listens for TCP connections on `port` on every local address (backlog 5). The device's
    // workers are not started; it stays unconnected.
    BOOL DoListening(UINT port);
    using CDevice::DoListening;
    // Broadcasts `text` by UDP to `port` (the layer's broadcast address) and collects answers.
    void SendBroadcast(CString text, UINT port);
    // Answers every datagram arriving on `port` with `reply`.
    BOOL AutoReply(UINT port, CString reply);
    void Disconnect() override;

    BOOL Write(BYTE* data, DWORD length) override;
    // Reads up to 1024 bytes (length in/out); see the watch thread. FALSE when not connected.
    BOOL Read(BYTE* buffer, DWORD& length) override;
    void SendBreak() override;
    // "TCP/IP host:port".
    void GetName(CString& name) override;
    BOOL IsConnected() override;

    // TRUE when (address AND mask) equals (mask AND the accepted peer's address), all in network
    // byte order; `message` tells the peer's dotted address and the verdict.
    BOOL IsAccessGranted(ULONG address, ULONG mask, CString& message);
    UINT GetPort() const;
    CString GetHost() const;

    // Received telnet option commands are removed and DO is refused with WONT (see Read). Set it
    // before connecting.
    std::atomic<BOOL> m_telnetFilter{FALSE};

protected:
    // With a notify window: notification 10. Without one the waiting connection is accepted and
    // closed at once.
    void CallDone() override;
    // Every received datagram with its sender; does nothing here.
    virtual void DatagramProcessing(BYTE* data, DWORD length, sockaddr& from);

private:
    static DWORD WatchMain(LPVOID arg);
    void Watch();
    BOOL CreateWatchThread();
    void ReleaseWatchThread();
    BOOL AcceptCheck();
    void ProcessError(int code);
    BOOL StartDatagram(UINT port, bool bindPort);
    void CloseSocket();
    DWORD ReadStream(BYTE* buffer, DWORD length);
    DWORD ReadDatagram(BYTE* buffer, DWORD length);

    std::atomic<SOCKET> m_socket{0};
    mutable std::mutex m_hostLock;    // guards host and reply text
    CString m_host;
    std::atomic<UINT> m_port{23};
    std::atomic<HANDLE> m_watchThread{nullptr};
    std::atomic<DWORD> m_watchThreadId{0};
    sockaddr m_peer{};
    std::atomic<BOOL> m_datagram{FALSE};
    std::atomic<BOOL> m_autoReply{FALSE};
    CString m_reply;
};
