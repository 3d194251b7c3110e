// CDevice: the root of the communication devices, and on its own a loopback device.
//
// A connected device runs three worker threads (packet, script and data worker, in that
// priority order) that share out every chunk of received bytes: a transport's reader thread calls
// DataDone for each chunk; the workers claim byte ranges of it (a lower slot keeps what it claimed,
// a higher one only gets the gaps; unclaimed bytes are not delivered), then each gets its
// segments delivered. Texts given to WriteEx are offered to the workers and run by the script
// worker as device scripts (or swallowed by the packet worker in packet mode). The workers send
// through the virtual Write, SendBreak and ChangeMode of the same object.
//
// Notifications 0-10 (SetMessage chooses a window message id per index, 0 = not sent) go to the
// window given to EnableNotify: 0 connected, 1 disconnected (lParam = device), 2 received bytes
// (wParam count, lParam bytes, valid during the call), 3 error text (wParam code, lParam CString*),
// 4 block received, 5 block wanted, 6 script wait, 7 packet mode cancelled, 8 script parameter,
// 9 script line (posted), 10 incoming call (lParam = device). All but 9 are sent synchronously,
// so the calling thread waits for the window; pointers in lParam are valid only during the call.
// A notification never waits for another one in progress, and none is sent to a destroyed window.
// Sent from an application thread (Disconnect's DisconnectDone, a failed Write's ErrorDone), a
// notification is dropped when the window has not started handling it within 1 s, so a window
// stuck in another handler cannot hang its application.
//
// Connecting and disconnecting: Connect() starts the workers (FALSE when already connected or a
// thread cannot start); Disconnect() unlinks the partner, stops the workers (each is given 5000 ms,
// then cancelled, Threads.h), drops queued texts. Both always return in bounded time, also when a
// window blocks in a notification handler; a cancelled worker may still be unwinding afterwards,
// but touches nothing of the device any more.
//
// WriteEx never blocks on a busy device: while a receive cycle runs, while another thread's write
// runs, or while a worker is inside a synchronous notification (so a window may call WriteEx from
// any notification handler without deadlock), the text is queued and WriteEx returns FALSE. Queued
// texts go out in order, at the end of the running receive cycle or as soon as the workers are
// free again (within a second at the latest); none is lost while the device stays connected.
//
// A bare CDevice's Write feeds the bytes back into DataDone, and its name is "Loopback". Bytes
// written by the device's own workers (the texts of WriteEx) are not looped back: a worker cannot
// take part in a receive cycle that it started itself.
//
// Thread safety: every member may be called from any thread. Connect, Disconnect and their
// variants are serialised per device. The object must not be destroyed while another thread is
// inside one of its calls.
#pragma once

#include "devices/PortwellApi.h"
#include "platform/CArchive.h"
#include "platform/CObject.h"
#include "platform/CString.h"
#include "platform/WindowMessages.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace portwell {
struct DeviceCore;
class DeviceWorker;
class PacketWorker;
class ScriptWorker;
class DataWorker;
}

// Device mode bits (ChangeMode).
#define DEVICE_MODE_PLAIN 1u          // what the packet worker sets when packet mode ends
#define DEVICE_MODE_PACKET 2u         // packet mode on
#define DEVICE_MODE_ACK_KEEPALIVE 8u  // ACK after every quiet second; accepted blocks get two ACKs

// Notification indices.
enum DeviceNotify {
    NotifyConnected = 0,
    NotifyDisconnected = 1,
    NotifyData = 2,
    NotifyError = 3,
    NotifyBlockReceived = 4,
    NotifyBlockWanted = 5,
    NotifyScriptWait = 6,
    NotifyPacketCancelled = 7,
    NotifyParameter = 8,
    NotifyScriptLine = 9,
    NotifyCall = 10,
    NotifyCount = 11
};

class PORTWELL_API CDevice : public CObject {
public:
    CDevice();
    // Copies the auto-online flag, both script switches and both scripts; nothing else.
    CDevice(CDevice& other);
    ~CDevice() override;

    // Stores/loads the connect script, the disconnect script (archive string encoding), then
    // the auto-online, send-disconnect-script and send-connect-script flags as one byte each;
    // loading sets only the low byte of each flag. Throws what CArchive throws.
    virtual void Serialize(CArchive& archive);
    virtual void AssertValid() const;
    virtual void Dump() const;

    // Accepts a connection waiting on `other`; the base has none to accept and returns TRUE.
    virtual BOOL Connect(CDevice& other);
    // Starts the workers. FALSE when already connected or they cannot start.
    virtual BOOL Connect();
    virtual void Disconnect();
    virtual BOOL DoListening();
    // Hands a device script text to the workers (copied). TRUE when it was dispatched (or there
    // was nothing to do: empty text, not connected); FALSE when it was queued (see above).
    virtual BOOL WriteEx(const char* text);
    // Loopback: DataDone(data, length). TRUE.
    virtual BOOL Write(BYTE* data, DWORD length);
    virtual BOOL Read(BYTE* buffer, DWORD& length);
    virtual BOOL ChangeMode(DWORD mode);
    virtual void SendBreak();
    // Waits until every worker reports idle after the call began (timeout -1: no limit).
    // TRUE at once when not connected; FALSE on time-out or when the device disconnects meanwhile.
    virtual BOOL WaitToIdle(int timeout);
    virtual void GetName(CString& name);
    virtual UINT* GetIndicators(int& count);
    virtual BOOL IsOK();
    virtual BOOL IsConnected();
    virtual BOOL IsControlEnabled(UINT id);
    virtual BOOL IsAutoOnline();

    // NULL stops all notifications.
    void EnableNotify(HWND window);
    // Sends message `msg` to the notify window and returns its result; 0 when msg is 0, no window
    // is set or it no longer exists.
    LRESULT SendNotify(UINT msg, WPARAM wParam, LPARAM lParam);
    // Posts it; returns the post's success (a message id of 0 is posted too).
    LRESULT PostNotify(UINT msg, WPARAM wParam, LPARAM lParam);
    // Index 0-10; others are ignored (GetMessageA gives 0).
    void SetMessage(int index, UINT msg);
    UINT GetMessageA(int index) const;
    // Links this device and `partner` both ways (NULL unlinks); what one receives is written to the other.
    void LinkDevice(CDevice* partner);
    // Graceful end: the disconnect script (when enabled) and up to 60 s for idle, notifications
    // off, then Disconnect.
    void DisconnectEx();

    // The stored scripts and switches (also kept by Serialize).
    void SetConnectScript(const CString& script);
    CString GetConnectScript() const;
    void SetDisconnectScript(const CString& script);
    CString GetDisconnectScript() const;
    void SetSendConnectScript(BOOL send);
    BOOL GetSendConnectScript() const;
    void SetSendDisconnectScript(BOOL send);
    BOOL GetSendDisconnectScript() const;
    void SetAutoOnline(BOOL autoOnline);
    // The value last given to ChangeMode.
    DWORD GetMode() const;

protected:
    // Notification 3 with wParam = code and lParam = &text; nothing for an empty text.
    virtual void ErrorDone(CString& text, DWORD code);
    // Receive dispatch for one chunk (called by the transport's reader thread).
    virtual void DataDone(BYTE* data, DWORD length);
    // Notification 10 with lParam = this.
    virtual void CallDone();
    // Notification 1 with lParam = this, then the notify window is cleared.
    virtual void DisconnectDone();
    // The connect script (when enabled), then notification 0.
    virtual void ConnectDone();

    BOOL IsEnableNotify();
    BOOL IsLinkedDevice();
    // Tells the workers to stop without waiting for them: a transport calls it before it waits for
    // its reader thread, so that a reader inside a receive cycle is released at once.
    void SignalWorkersToStop();

    // The state shared with this device's threads (DeviceCore.h).
    std::shared_ptr<portwell::DeviceCore> CoreRef() const { return m_core; }

private:
    friend class portwell::DeviceWorker;
    friend class portwell::PacketWorker;
    friend class portwell::ScriptWorker;
    friend class portwell::DataWorker;

    void ClearAllFields();
    BOOL InitThreads();
    void CloseThreads();
    CDevice* Partner();

    std::atomic<DWORD> m_mode{0};
    std::atomic<bool> m_connected{false};
    std::atomic<HWND> m_notifyWindow{nullptr};
    std::atomic<UINT> m_messages[NotifyCount];
    CDevice* m_linked = nullptr;             // guarded by the library's link lock
    mutable std::mutex m_fieldsLock;         // guards the scripts and switches below
    CString m_connectScript;
    CString m_disconnectScript;
    BOOL m_autoOnline = FALSE;
    BOOL m_sendDisconnectScript = FALSE;
    BOOL m_sendConnectScript = FALSE;
    std::shared_ptr<portwell::DeviceCore> m_core;
};
