#include "plugin/profile/CSendJob.h"

#include "platform/Threads.h"
#include "platform/Handle.h"
#include "platform/Wait.h"
#include "plugin/direct/CDirectConnection.h"
#include "plugin/mail/CSmtpClient.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/TransferThreads.h"

CSendJob::CSendJob(const CString& game, const CString& turn, const CString& id, const CString& body,
                   const CGameProfile& profile)
    : Body(body), Turn(turn), ID(id), Game(game), Mode(profile.TRNMode)
{
    if (Mode == ModeWeb) {
        Target = profile.SendTarget();
    } else if (Mode == ModeMail) {
        MailClient = new CSmtpClient(profile.SendTarget(), profile.PortSMTP);
        Target = profile.SendTarget();
        From = profile.FrmSMTP;
        To = profile.ToSMTP;
        Subject = profile.SubjSMTP;
    } else if (Mode == ModeDirect) {
        DirectConnection = new CDirectConnection(profile, *this);
    }
}

CSendJob::~CSendJob()
{
    Cancel();
    // A thread that never ended may still use the client: better kept than freed under it.
    if (MailClient != nullptr && !m_strayThread) {
        // The worker destroys jobs: a server that no longer answers must not hold it up.
        if (MailClient->IsConnected() && !m_skipGoodbye) {
            MailClient->SetIdleTimeout(QuitReplyLimitMs);
            MailClient->Quit();
        }
        delete MailClient;
        MailClient = nullptr;
    }
    if (!m_strayThread) {
        delete DirectConnection;
        DirectConnection = nullptr;
    }
    if (m_strayThread)
        Web.Abandon();
}

void CSendJob::Start()
{
    if (IsFinished() || SendThread != nullptr || m_strayThread)
        return;
    const LPTHREAD_START_ROUTINE proc = TransferThreads::SendProcFor(Mode);
    if (proc == nullptr)
        return;
    SendThread = CreateThread(nullptr, 0, proc, this, 0, nullptr);
}

void CSendJob::RequestCancel()
{
    m_skipGoodbye = true;
    if (SendThread != nullptr)
        TerminateThread(SendThread, 0xFFFFFFFFu);
}

void CSendJob::Cancel()
{
    if (SendThread != nullptr) {
        // A stopped thread ends at its next wait or socket call. Its clients and web objects are
        // used again by the next Start and freed with the job, so the thread must be gone first.
        if (StopThread(SendThread, CancelLimitMs, 0xFFFFFFFFu) != WAIT_OBJECT_0 &&
            WaitForSingleObject(SendThread, UnwindLimitMs) != WAIT_OBJECT_0)
            m_strayThread = true;
        CloseHandle(SendThread);
        SendThread = nullptr;
    }
    // A thread that is still unwinding closes the web exchange itself.
    if (!m_strayThread)
        Web.Close();
}
