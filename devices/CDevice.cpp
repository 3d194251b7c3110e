/*
 * Base device, also the loopback device: each instance owns a shared DeviceCore holding the state
 * lock, the worker set and queued outgoing text. Connect starts the worker threads through
 * InitThreads and Disconnect stops them through CloseThreads, both under the core's state lock.
 * Received bytes enter through DataDone, go through the core's receive cycle, are forwarded to a
 * linked partner with zero bytes turned into breaks, and then queued text is flushed.
 * Notifications go to the window set by EnableNotify: the device's own threads send without limit,
 * other threads give up after a short start limit. Script fields and flags are guarded by
 * m_fieldsLock, partner links by one global lock.
 */
#include "devices/CDevice.h"

#include "devices/DeviceCore.h"
#include "devices/DeviceWorker.h"
#include "platform/CSingleLock.h"
#include "platform/Deadline.h"
#include "platform/Handle.h"
#include "platform/ThreadCancelled.h"
#include "platform/Threads.h"
#include "platform/Wait.h"

#include <mutex>

using portwell::DeviceCore;
using portwell::WorkerSet;
using portwell::WorkerSlot;

namespace {
// One lock for every link: linking touches two devices, and one lock cannot be taken in two orders.
std::mutex g_linkLock;

// Limit passed to StopThread for each worker in CloseThreads.
constexpr DWORD kWorkerStopMs = 5000;
constexpr DWORD kIdleWaitSliceMs = 100;
constexpr int kDisconnectScriptIdleMs = 60000;
// How long an application thread's notification may wait for its handling to start.
constexpr UINT kNotifyStartLimitMs = 1000;

// Marks the calling worker (if it is one of `core`'s) as inside a synchronous notification.
class NotifyingMark {
public:
    // Only a worker of this same core is marked; a worker of another device leaves no mark.
    explicit NotifyingMark(DeviceCore& core)
    {
        portwell::DeviceWorker* worker = portwell::DeviceWorker::Current();
        if (worker != nullptr && &worker->Core() == &core) {
            m_slot = &worker->Slot();
            m_slot->notifying.fetch_add(1);
        }
    }
    ~NotifyingMark()
    {
        if (m_slot != nullptr)
            m_slot->notifying.fetch_sub(1);
    }
    NotifyingMark(const NotifyingMark&) = delete;
    NotifyingMark& operator=(const NotifyingMark&) = delete;

private:
    WorkerSlot* m_slot = nullptr;
};
} // namespace

CDevice::CDevice() : m_core(std::make_shared<DeviceCore>()) { ClearAllFields(); }

// Delegates to the default constructor, so the copy gets its own core; only the scripts and flags
// are copied, under the source's lock, not its connection, link or window.
CDevice::CDevice(CDevice& other) : CDevice()
{
    std::lock_guard<std::mutex> lock(other.m_fieldsLock);
    m_autoOnline = other.m_autoOnline;
    m_sendDisconnectScript = other.m_sendDisconnectScript;
    m_sendConnectScript = other.m_sendConnectScript;
    m_connectScript = other.m_connectScript;
    m_disconnectScript = other.m_disconnectScript;
}

CDevice::~CDevice()
{
    CDevice::Disconnect();
    CloseThreads();
}

void CDevice::ClearAllFields()
{
    m_mode.store(0);
    m_connected.store(false);
    m_notifyWindow.store(nullptr);
    for (auto& id : m_messages)
        id.store(0);
    {
        std::lock_guard<std::mutex> lock(g_linkLock);
        // Under the link lock because Partner and LinkDevice read and write m_linked under it.
        m_linked = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    m_autoOnline = FALSE;
    m_sendDisconnectScript = FALSE;
    m_sendConnectScript = FALSE;
}

void CDevice::Serialize(CArchive& archive)
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    if (archive.IsStoring()) {
        archive << m_connectScript << m_disconnectScript << static_cast<BYTE>(m_autoOnline)
                << static_cast<BYTE>(m_sendDisconnectScript) << static_cast<BYTE>(m_sendConnectScript);
        return;
    }
    BYTE autoOnline, sendDisconnect, sendConnect;
    CString connectScript, disconnectScript;
    archive >> connectScript >> disconnectScript >> autoOnline >> sendDisconnect >> sendConnect;
    m_connectScript = connectScript;
    m_disconnectScript = disconnectScript;
    // Only the low byte is replaced, matching the one byte stored; e.g. a current 0 with a loaded
    // byte 1 gives TRUE.
    m_autoOnline = (m_autoOnline & ~0xFF) | autoOnline;
    m_sendDisconnectScript = (m_sendDisconnectScript & ~0xFF) | sendDisconnect;
    m_sendConnectScript = (m_sendConnectScript & ~0xFF) | sendConnect;
}

void CDevice::AssertValid() const {}

void CDevice::Dump() const {}

BOOL CDevice::Connect(CDevice&) { return TRUE; }

// Returns FALSE when already connected; the state lock keeps this from overlapping CloseThreads.
BOOL CDevice::Connect()
{
    CSingleLock state(&m_core->stateLock, TRUE);
    if (m_connected.load())
        return FALSE;
    return InitThreads();
}

void CDevice::Disconnect()
{
    // The partner link is cut first, then the workers are stopped, then queued text is dropped.
    LinkDevice(nullptr);
    CloseThreads();
    m_core->DropPending();
}

BOOL CDevice::DoListening() { return TRUE; }

BOOL CDevice::WriteEx(const char* text)
{
    CString copy(text);
    // Empty text or a disconnected device counts as success with nothing sent.
    if (copy.IsEmpty() || !m_connected.load())
        return TRUE;
    uint64_t ticket = m_core->Enqueue(copy);
    m_core->FlushPending(10);
    // Success means the core reports this text's ticket as dispatched after the flush.
    return m_core->Dispatched(ticket) ? TRUE : FALSE;
}

BOOL CDevice::Write(BYTE* data, DWORD length)
{
    // The base device is a loopback: written bytes come straight back as received data.
    DataDone(data, length);
    return TRUE;
}

BOOL CDevice::Read(BYTE*, DWORD&) { return TRUE; }

BOOL CDevice::ChangeMode(DWORD mode)
{
    m_mode.store(mode);
    return TRUE;
}

void CDevice::SendBreak() {}

// Every idle event is reset first, so only idleness reached after this call counts; a negative
// timeout waits without limit, and TRUE comes back at once when no workers exist.
BOOL CDevice::WaitToIdle(int timeout)
{
    std::shared_ptr<WorkerSet> set = m_core->Workers();
    if (!set)
        return TRUE;
    HANDLE idle[portwell::kWorkerCount];
    for (int i = 0; i < portwell::kWorkerCount; ++i) {
        set->idle[i].ResetEvent();
        idle[i] = set->idle[i].m_hObject;
    }
    const Deadline deadline = Deadline::after(timeout >= 0 ? static_cast<DWORD>(timeout) : INFINITE);
    for (;;) {
        DWORD result =
            WaitForMultipleObjects(portwell::kWorkerCount, idle, TRUE, deadline.remainingMs(kIdleWaitSliceMs));
        if (result < WAIT_OBJECT_0 + portwell::kWorkerCount)
            return TRUE;
        // A failed wait, or workers that stopped before going idle, ends the wait with FALSE.
        if (result != WAIT_TIMEOUT || set->Stopped())
            return FALSE;
        if (deadline.passed())
            return FALSE;
    }
}

void CDevice::GetName(CString& name) { name = "Loopback"; }

UINT* CDevice::GetIndicators(int& count)
{
    count = 0;
    return nullptr;
}

BOOL CDevice::IsOK() { return TRUE; }

BOOL CDevice::IsConnected() { return m_connected.load() ? TRUE : FALSE; }

BOOL CDevice::IsControlEnabled(UINT) { return FALSE; }

BOOL CDevice::IsAutoOnline()
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    return m_autoOnline;
}

void CDevice::EnableNotify(HWND window) { m_notifyWindow.store(window); }

LRESULT CDevice::SendNotify(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Message 0 means the slot was never set, so nothing is sent.
    if (msg == 0)
        return 0;
    // A window that is gone fails the send itself (result 0), so no separate look-up is needed.
    HWND window = m_notifyWindow.load();
    if (window == nullptr)
        return 0;
    // The mark covers the whole send, so the worker counts as notifying while the window handles
    // the message.
    NotifyingMark mark(*m_core);
    if (m_core->IsOwnThread())
        return SendMessageA(window, msg, wParam, lParam);
    // An application thread (Disconnect, a failed Write) must not hang behind a window that is
    // stuck in another handler: the notification is dropped when its handling has not started
    // in time.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, msg, wParam, lParam, SMTO_NORMAL, kNotifyStartLimitMs, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

LRESULT CDevice::PostNotify(UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND window = m_notifyWindow.load();
    if (window == nullptr)
        return 0;
    // No message-0 check here; the post's own result is returned.
    return PostMessageA(window, msg, wParam, lParam);
}

void CDevice::SetMessage(int index, UINT msg)
{
    if (index >= 0 && index < NotifyCount)
        m_messages[index].store(msg);
}

UINT CDevice::GetMessageA(int index) const
{
    return index >= 0 && index < NotifyCount ? m_messages[index].load() : 0;
}

void CDevice::LinkDevice(CDevice* partner)
{
    // Links are symmetric: the existing link is cut on both sides, then the partner's old link,
    // then both sides point at each other; e.g. with A and B linked, C.LinkDevice(&B) leaves A
    // unlinked and C and B linked, while a null or self partner only unlinks.
    std::lock_guard<std::mutex> lock(g_linkLock);
    if (m_linked != nullptr) {
        m_linked->m_linked = nullptr;
        m_linked = nullptr;
    }
    if (partner != nullptr && partner != this) {
        if (partner->m_linked != nullptr)
            partner->m_linked->m_linked = nullptr;
        m_linked = partner;
        partner->m_linked = this;
    }
}

CDevice* CDevice::Partner()
{
    std::lock_guard<std::mutex> lock(g_linkLock);
    return m_linked;
}

void CDevice::DisconnectEx()
{
    CString script;
    BOOL send;
    {
        std::lock_guard<std::mutex> lock(m_fieldsLock);
        script = m_disconnectScript;
        send = m_sendDisconnectScript;
    }
    // The script and flag are copied under the lock and sent outside it, so WriteEx and the idle
    // wait do not hold m_fieldsLock.
    if (IsConnected() && send) {
        WriteEx(script);
        WaitToIdle(kDisconnectScriptIdleMs);
    }
    // The window is cleared first, so the Disconnect that follows sends no notifications.
    EnableNotify(nullptr);
    Disconnect();
}

void CDevice::SetConnectScript(const CString& script)
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    m_connectScript = script;
}

CString CDevice::GetConnectScript() const
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    return m_connectScript;
}

void CDevice::SetDisconnectScript(const CString& script)
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    m_disconnectScript = script;
}

CString CDevice::GetDisconnectScript() const
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    return m_disconnectScript;
}

void CDevice::SetSendConnectScript(BOOL send)
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    m_sendConnectScript = send;
}

BOOL CDevice::GetSendConnectScript() const
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    return m_sendConnectScript;
}

void CDevice::SetSendDisconnectScript(BOOL send)
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    m_sendDisconnectScript = send;
}

BOOL CDevice::GetSendDisconnectScript() const
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    return m_sendDisconnectScript;
}

void CDevice::SetAutoOnline(BOOL autoOnline)
{
    std::lock_guard<std::mutex> lock(m_fieldsLock);
    m_autoOnline = autoOnline;
}

DWORD CDevice::GetMode() const { return m_mode.load(); }

void CDevice::ErrorDone(CString& text, DWORD code)
{
    if (!text.IsEmpty())
        SendNotify(GetMessageA(NotifyError), code, reinterpret_cast<LPARAM>(&text));
}

void CDevice::DataDone(BYTE* data, DWORD length)
{
    if (length == 0 || data == nullptr)
        return;
    // Keeps the shared state alive if this thread is cancelled inside the cycle.
    std::shared_ptr<DeviceCore> core = m_core;
    core->RunReceiveCycle(data, length);

    if (CDevice* partner = Partner()) {
        DWORD run = 0;
        // Worked example: bytes "ab", 0, "c" (length 4) write "ab", send a break, then write "c";
        // a trailing zero sends its break and no empty write.
        for (DWORD i = 0; i <= length; ++i) {
            if (i < length && data[i] != 0)
                continue;
            if (i > run)
                partner->Write(data + run, i - run);
            if (i < length)
                partner->SendBreak();
            run = i + 1;
        }
    }
    core->FlushPending(10);
}

void CDevice::CallDone() { SendNotify(GetMessageA(NotifyCall), 0, reinterpret_cast<LPARAM>(this)); }

void CDevice::DisconnectDone()
{
    SendNotify(GetMessageA(NotifyDisconnected), 0, reinterpret_cast<LPARAM>(this));
    // Cleared after notifying, so nothing more is sent until EnableNotify is called again.
    EnableNotify(nullptr);
}

void CDevice::ConnectDone()
{
    CString script;
    BOOL send;
    {
        std::lock_guard<std::mutex> lock(m_fieldsLock);
        script = m_connectScript;
        send = m_sendConnectScript;
    }
    // The connect script is queued before the connected notification goes out.
    if (send)
        WriteEx(script);
    SendNotify(GetMessageA(NotifyConnected), 0, 0);
}

BOOL CDevice::IsEnableNotify()
{
    HWND window = m_notifyWindow.load();
    // Unlike SendNotify, this also checks that the window still exists.
    return window != nullptr && IsWindow(window) ? TRUE : FALSE;
}

void CDevice::SignalWorkersToStop()
{
    if (std::shared_ptr<WorkerSet> set = m_core->Workers())
        set->stop.SetEvent();
}

BOOL CDevice::IsLinkedDevice() { return Partner() != nullptr ? TRUE : FALSE; }

BOOL CDevice::InitThreads()
{
    // Threads start suspended; the set is published before any resumes, also on failure, so
    // CloseThreads finds and stops the ones already created.
    auto set = std::make_shared<WorkerSet>();
    bool ok = true;
    for (int i = 0; i < portwell::kWorkerCount && ok; ++i) {
        WorkerSlot& slot = set->slots[i];
        slot.device = this;
        auto* start = new portwell::WorkerStart{m_core, set, i, this};
        slot.thread = CreateThread(nullptr, 0, portwell::WorkerMain, start, CREATE_SUSPENDED, &slot.threadId);
        if (slot.thread == nullptr) {
            delete start;
            ok = false;
            break;
        }
        SetThreadPriority(slot.thread, THREAD_PRIORITY_ABOVE_NORMAL);
    }
    m_core->SetWorkers(set);
    if (!ok) {
        CloseThreads();
        return FALSE;
    }
    // Set before the threads resume, so workers start on a connected device.
    m_connected.store(true);
    for (auto& slot : set->slots)
        ResumeThread(slot.thread);
    return TRUE;
}

void CDevice::CloseThreads()
{
    CSingleLock state(&m_core->stateLock, TRUE);
    std::shared_ptr<WorkerSet> set = m_core->Workers();
    if (!set) {
        m_connected.store(false);
        return;
    }
    set->stop.SetEvent();
    const DWORD self = GetCurrentThreadId();
    for (auto& slot : set->slots) {
        if (slot.thread == nullptr)
            continue;
        // A worker stopping its own device ends when it returns to its loop; it cannot wait for itself.
        if (slot.threadId != self) {
            // A suspended thread (start-up failed half way) must run to see the stop event.
            ResumeThread(slot.thread);
            StopThread(slot.thread, kWorkerStopMs, 1);
        }
        CloseHandle(slot.thread);
        slot.thread = nullptr;
    }
    m_core->SetWorkers(nullptr);
    // Cleared last, after every worker has stopped or been closed.
    m_connected.store(false);
}
