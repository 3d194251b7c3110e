/*
 * One delivery per thread. It waits for the network grant, opens the job's SMTP client, sends the
 * envelope and then the data, quits, and reports. The grant is released before any status text
 * goes to the host. Result and the first status text are the same string, and the cause follows as
 * a second text.
 */
#include "plugin/mail/MailSendThread.h"

#include "platform/CMapStringToString.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/mail/CSmtpClient.h"
#include "plugin/connectivity/NetworkGrant.h"
#include "plugin/profile/CSendJob.h"

DWORD MailSendThreadProc(LPVOID param)
{
    auto* job = static_cast<CSendJob*>(param);
    if (job == nullptr)
        return 0;
    HostNotifier& host = TheManager().Host;

    NetworkGrant network;
    network.Wait(nullptr, INFINITE);
    host.UpdateState(StateAll, StateReady);

    // Preset to the failure text, so every path that does not reach delivery reports it.
    const CString failed = "Error delivering message \"" + job->ID + "\".";
    CString result = failed;
    CString cause;
    CSmtpClient* client = job->MailClient;
    if (client == nullptr) {
        host.UpdateState(StateAll, StateFailed | StateError);
        cause = "The game has no SMTP server to send through.";
    } else if (!client->Open()) {
        host.UpdateState(StateAll, StateFailed | StateError);
        cause = client->LastError();
    } else {
        if (client->SendEnvelope(job->From, job->To) && client->SendData(job->Subject, job->Body)) {
            job->Finished = 1;
            host.UpdateState(StateBusy, 0);
            CMapStringToString sent;
            sent["GameName"] = job->Game;
            sent["ID"] = job->ID;
            sent["Turn"] = job->Turn;
            host.ReportSent(sent);
            result = "The message \"" + job->ID + "\" was sent successfully.";
        } else {
            host.UpdateState(StateAll, StateFailed | StateError);
            cause = client->LastError();
        }
        // Reached only after Open succeeded, whether sending worked or not; a failed Open gets no
        // QUIT.
        client->Quit();
    }
    // Released before Result and the status texts, on every path that reaches this point.
    network.Release();
    job->Result = result;
    host.SendStatus(result);
    if (!cause.IsEmpty())
        host.SendStatus(cause);
    return 1;
}
