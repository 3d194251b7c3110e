// Sends the plug-in's notifications and queries to the host window (see HostProtocol.h).
//
// Any thread may call every member. All sends are synchronous: the caller waits until the host's
// window procedure has returned. The state flags are one value shared by all threads; an update is
// an atomic read-modify-write, and each update sends the value it stored.
#pragma once

#include <atomic>

#include "platform/CMapStringToString.h"
#include "platform/CMutex.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

class HostNotifier {
public:
    // The queries for race, password and folders are asked for the game being configured:
    // `configGame` is read under `configLock`, which stays held while the host answers.
    HostNotifier(CMutex& configLock, const CString& configGame);
    HostNotifier(const HostNotifier&) = delete;
    HostNotifier& operator=(const HostNotifier&) = delete;

    void SetHost(HWND window, UINT message);
    HWND HostWindow() const { return m_window.load(); }
    UINT HostMessage() const { return m_message.load(); }

    void SendStatus(const char* text) const;
    // The one notification that must not hold up its sender: dropped when the host has not
    // started handling it within `timeoutMs`.
    void SendStatusBounded(const char* text, UINT timeoutMs) const;

    // flags = (flags & ~clearMask) | setBits, then sends the stored value, changed or not.
    DWORD UpdateState(DWORD clearMask, DWORD setBits);
    DWORD StateFlags() const { return m_stateFlags.load(); }
    // "I/O error (N)" with the system's error number, and the state Failed + Error: how every
    // transfer thread reports a file it could not write.
    void ReportFileError(DWORD osError);

    void ReportSent(CMapStringToString& message) const;
    void ReportReceived(CMapStringToString& message) const;

    // Each returns the text as the host left it; the configuration game itself when unanswered.
    CString AskRace() const;
    CString AskPassword() const;
    CString AskReportsFolder() const;
    CString AskLettersFolder() const;

    // Hands a received report to the host; its answer is the turn number, negative for a refusal,
    // 0 when the host window is gone.
    LONG ReportFile(const char* path) const;

    // The host fills `server` and `port` in place for `game`.
    void AskDirectServer(CString& game, CString& server, DWORD& port) const;

private:
    LRESULT Send(WPARAM code, LPARAM payload) const;
    CString AskAboutConfigGame(WPARAM code) const;

    CMutex& m_configLock;
    const CString& m_configGame;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<UINT> m_message{0};
    std::atomic<DWORD> m_stateFlags{0};
};
