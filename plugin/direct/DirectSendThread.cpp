/*
 * Delivers one send job on its own thread. DirectSendThreadProc holds a NetworkGrant around the
 * login and upload, and AwaitLogin watches the job's two login events while it looks at the link
 * once a second. The outcome reaches the host as ReportSent, a status text and, on failure, the
 * failed state. The job's Result keeps the same text.
 */
#include "plugin/direct/DirectSendThread.h"

#include <string>

#include "platform/CMapStringToString.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/connectivity/NetworkGrant.h"
#include "plugin/direct/CDirectConnection.h"
#include "plugin/profile/CSendJob.h"

namespace {

// How often the login wait looks whether the link is still there.
constexpr DWORD LinkLookMs = 1000;

enum class LoginEnd { Done, Failed };

LoginEnd AwaitLogin(CSendJob& job, CDirectConnection& connection)
{
    // LoginDoneEvent comes first, so if both events are set, the login counts as done.
    const HANDLE events[2] = {job.LoginDoneEvent, job.LoginFailedEvent};
    for (;;) {
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, LinkLookMs);
        if (result == WAIT_OBJECT_0)
            return LoginEnd::Done;
        if (result == WAIT_OBJECT_0 + 1)
            return LoginEnd::Failed;
        // Waiting on for a link that is gone would wait until the job is cancelled.
        if (result != WAIT_TIMEOUT || !connection.IsLinkUp())
            return LoginEnd::Failed;
    }
}

} // namespace

DWORD DirectSendThreadProc(LPVOID param)
{
    auto* job = static_cast<CSendJob*>(param);
    if (job == nullptr)
        return 0;
    HostNotifier& host = TheManager().Host;

    NetworkGrant network;
    // This wait has no stop event and no time limit.
    network.Wait(nullptr, INFINITE);

    CString result;
    // A job without a connection leaves the result empty: an empty status is sent and no failed
    // state follows.
    if (CDirectConnection* connection = job->DirectConnection) {
        connection->Login();
        if (AwaitLogin(*job, *connection) == LoginEnd::Done) {
            static const char command[] = "order\r\n";
            // 7 is the length of "order\r\n" without its terminating zero. Write takes a non-const
            // pointer, hence the casts.
            connection->Write(reinterpret_cast<BYTE*>(const_cast<char*>(command)), 7);
            // The body is copied into a writable buffer for Write. An empty body sends only the
            // command.
            std::string body(job->Body.GetString(), size_t(job->Body.GetLength()));
            if (!body.empty())
                connection->Write(reinterpret_cast<BYTE*>(body.data()), DWORD(body.size()));
            // Waits until the device is idle before Disconnect ends the upload.
            connection->WaitToIdle(-1);
            connection->Disconnect();
            // Finished is set before the host hears of the sending, so the final check below skips
            // the failed state.
            job->Finished = 1;
            host.UpdateState(StateBusy, 0);
            CMapStringToString sent;
            sent["GameName"] = job->Game;
            sent["ID"] = job->ID;
            sent["Turn"] = job->Turn;
            host.ReportSent(sent);
            result = "The message \"" + job->ID + "\" was sent successfully.";
        } else {
            connection->Disconnect();
            result = "Error delivering message \"" + job->ID + "\".";
        }
    }
    // The network is given back before the host is told.
    network.Release();
    job->Result = result;
    host.SendStatus(result);
    // The failed state last: a host that stops waiting at a failure has been told which message
    // failed by then.
    if (!job->IsFinished() && !result.IsEmpty())
        host.UpdateState(StateAll, StateFailed | StateError);
    return 1;
}
