/*
 * Sends the plug-in's status texts, state changes, sent and received messages and queries to the
 * host window as messages that wait for the host's answer. SetHost stores the target window and
 * message number, and every send reads both. The state flags change through a compare-and-swap
 * loop, so concurrent updates never lose a bit, and each update then reports its own result. The
 * race, password and folder queries copy the configured game's name under the config lock and keep
 * that lock held until the host has answered.
 */
#include "plugin/HostNotifier.h"

#include "platform/CSingleLock.h"
#include "platform/WindowMessages.h"
#include "plugin/HostProtocol.h"

HostNotifier::HostNotifier(CMutex& configLock, const CString& configGame)
    : m_configLock(configLock), m_configGame(configGame)
{
}

void HostNotifier::SetHost(HWND window, UINT message)
{
    m_window.store(window);
    m_message.store(message);
}

LRESULT HostNotifier::Send(WPARAM code, LPARAM payload) const
{
    // Returns whatever the host's window procedure returns for this code, which makes the answer
    // of ReportFile.
    return SendMessageA(m_window.load(), m_message.load(), code, payload);
}

void HostNotifier::SendStatus(const char* text) const
{
    Send(HostCode::NotifyStatus, reinterpret_cast<LPARAM>(text));
}

void HostNotifier::SendStatusBounded(const char* text, UINT timeoutMs) const
{
    DWORD_PTR result = 0;
    // The host's result is not used; after timeoutMs without the host starting to handle it, the
    // status text is dropped and the sender goes on.
    SendMessageTimeoutA(m_window.load(), m_message.load(), HostCode::NotifyStatus,
                        reinterpret_cast<LPARAM>(text), SMTO_NORMAL, timeoutMs, &result);
}

DWORD HostNotifier::UpdateState(DWORD clearMask, DWORD setBits)
{
    // On failure compare_exchange_weak reloads `old` with the current value, so the new value is
    // recomputed from fresh flags. It may also fail spuriously, hence the loop. Example: flags 6
    // (Busy|Failed), clearMask 2, setBits 1 gives (6 & ~2) | 1 = 5.
    DWORD old = m_stateFlags.load();
    DWORD updated;
    do {
        updated = (old & ~clearMask) | setBits;
    } while (!m_stateFlags.compare_exchange_weak(old, updated));
    // Sent after the store and outside any lock, so each caller reports the value its own exchange
    // stored.
    Send(HostCode::NotifyState, static_cast<LPARAM>(updated));
    return updated;
}

void HostNotifier::ReportSent(CMapStringToString& message) const
{
    Send(HostCode::NotifySent, reinterpret_cast<LPARAM>(&message));
}

void HostNotifier::ReportReceived(CMapStringToString& message) const
{
    Send(HostCode::NotifyReceived, reinterpret_cast<LPARAM>(&message));
}

CString HostNotifier::AskAboutConfigGame(WPARAM code) const
{
    // Held across the Send, so the configured game cannot change while the host reads the name or
    // writes its reply.
    CSingleLock lock(&m_configLock, TRUE);
    CString answer = m_configGame;
    Send(code, reinterpret_cast<LPARAM>(&answer));
    return answer;
}

CString HostNotifier::AskRace() const { return AskAboutConfigGame(HostCode::QueryRace); }
CString HostNotifier::AskPassword() const { return AskAboutConfigGame(HostCode::QueryPassword); }
CString HostNotifier::AskReportsFolder() const { return AskAboutConfigGame(HostCode::QueryReportsFolder); }
CString HostNotifier::AskLettersFolder() const { return AskAboutConfigGame(HostCode::QueryLettersFolder); }

void HostNotifier::ReportFileError(DWORD osError)
{
    CString text;
    text.Format("I/O error (%lu)", static_cast<unsigned long>(osError));
    SendStatus(text);
    // StateAll clears every bit first, so the flags end up exactly Failed|Error, which is 12.
    UpdateState(StateAll, StateFailed | StateError);
}

LONG HostNotifier::ReportFile(const char* path) const
{
    return static_cast<LONG>(Send(HostCode::QueryReportTurn, reinterpret_cast<LPARAM>(path)));
}

void HostNotifier::AskDirectServer(CString& game, CString& server, DWORD& port) const
{
    DWORD count = DirectServerQueryCount;
    // The layout the host expects: the entry count (3) first, then pointers to the three values it
    // reads or fills.
    void* payload[4] = {&count, &game, &server, &port};
    Send(HostCode::QueryDirectServer, reinterpret_cast<LPARAM>(payload));
}
