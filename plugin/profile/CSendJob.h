// One queued outgoing message with its send thread.
//
// The worker thread creates, starts, cancels and destroys jobs; the job's send thread reads the
// texts (fixed once constructed), fills Result and sets Finished when the message was delivered.
// A job holds no pointer to its profile.
#pragma once

#include <atomic>

#include "platform/CEvent.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"
#include "plugin/web/WebExchange.h"

class CDirectConnection;
class CGameProfile;
class CSmtpClient;

class CSendJob {
public:
    CSendJob(const CString& game, const CString& turn, const CString& id, const CString& body,
             const CGameProfile& profile);
    CSendJob(const CSendJob&) = delete;
    CSendJob& operator=(const CSendJob&) = delete;
    // Cancels the job first; a mail job then sends QUIT on its MailClient (waiting at most
    // QuitReplyLimitMs for the answer) and destroys it.
    ~CSendJob();

    // Starts the send thread of the job's mode, unless the job is finished or still holds a
    // thread handle (a failed delivery keeps its handle until Cancel).
    void Start();
    // Waits up to CancelLimitMs for the send thread, then stops it at its next wait (and lets it
    // unwind, at most UnwindLimitMs, so nothing it uses is freed or shared under it); clears the
    // handle, so the next Start runs the job again.
    void Cancel();

    // The first half of Cancel, for stopping many jobs at once: terminates the send thread (it
    // ends at its next wait or socket call) and returns. The job's own QUIT is skipped afterwards:
    // a stopping plug-in owes a server that kept it waiting no goodbye.
    void RequestCancel();

    bool IsFinished() const { return Finished.load() != 0; }
    bool HasStrayThread() const { return m_strayThread; }
    bool HasThread() const { return SendThread != nullptr; }

    static constexpr DWORD CancelLimitMs = 1000;
    static constexpr DWORD UnwindLimitMs = 5000;
    static constexpr DWORD QuitReplyLimitMs = 1000;

    CString Body;
    CString Turn;
    CString ID;        // names the message in status texts
    CString Game;
    CString Target;    // web: where the order form is posted
    CString From;      // mail: sender, recipients and subject of the outgoing mail
    CString To;
    CString Subject;
    DWORD Mode;
    HANDLE SendThread = nullptr;
    std::atomic<DWORD> Finished{0};   // set to 1 by the send thread on delivery
    CSmtpClient* MailClient = nullptr;   // owned; mail mode: made from SrvSMTP and PortSMTP
    // Direct mode: the job's own connection (owned; made with the profile's settings) and the
    // events it sets when its login ends (auto-reset).
    CDirectConnection* DirectConnection = nullptr;
    CEvent LoginDoneEvent;
    CEvent LoginFailedEvent;
    CString Result;                   // the send thread's last status text

    // Web mode: the exchange of the send thread. The thread closes it itself when it ends;
    // Cancel closes what is left once the thread can no longer use it.
    WebExchange Web;

private:
    bool m_strayThread = false;   // a cancelled thread that did not end within UnwindLimitMs
    bool m_skipGoodbye = false;
};
