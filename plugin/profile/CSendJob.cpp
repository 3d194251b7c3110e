#include "plugin/profile/CSendJob.h"

#include "platform/CHttpConnection.h"
#include "platform/CHttpFile.h"
#include "platform/CInternetSession.h"
#include "platform/Threads.h"
#include "platform/Handle.h"
#include "platform/Wait.h"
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
    }
}

CSendJob::~CSendJob()
{
    Cancel();
    if (MailClient != nullptr) {
        // The worker destroys jobs: a server that no longer answers must not hold it up.
        if (MailClient->IsConnected()) {
            MailClient->SetIdleTimeout(QuitReplyLimitMs);
            MailClient->Quit();
        }
        delete MailClient;
        MailClient = nullptr;
    }
}

void CSendJob::Start()
{
    if (IsFinished() || SendThread != nullptr)
        return;
    const LPTHREAD_START_ROUTINE proc = TransferThreads::SendProcFor(Mode);
    if (proc == nullptr)
        return;
    SendThread = CreateThread(nullptr, 0, proc, this, 0, nullptr);
}

void CSendJob::Cancel()
{
    bool webObjectsFree = true;
    if (SendThread != nullptr) {
        StopThread(SendThread, CancelLimitMs, 0xFFFFFFFFu);
        webObjectsFree = WaitForSingleObject(SendThread, WebUnwindLimitMs) == WAIT_OBJECT_0;
        CloseHandle(SendThread);
        SendThread = nullptr;
    }
    // A thread that is still unwinding closes them itself.
    if (webObjectsFree)
        CloseWebObjects();
}

void CSendJob::CloseWebObjects()
{
    if (WebRequest != nullptr)
        WebRequest->Close();
    delete WebRequest;
    WebRequest = nullptr;
    if (WebConnection != nullptr)
        WebConnection->Close();
    delete WebConnection;
    WebConnection = nullptr;
    if (WebSession != nullptr)
        WebSession->Close();
    delete WebSession;
    WebSession = nullptr;
}
