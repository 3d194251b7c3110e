/*
 * Posts the order of one send job to its web target and reports the result to the host. Run checks
 * the URL and waits for the network. It then calls Post in a scope that closes the job's exchange
 * on every way out, and it turns exceptions into a failed state. Post opens the POST request,
 * sends the encoded body and reads the whole answer into AnswerHeading. It judges success by both
 * the HTTP status and the heading. WebSendThreadProc is the send thread procedure, and its
 * argument is the CSendJob.
 */
#include "plugin/web/WebOrderPost.h"

#include "platform/AfxParseURL.h"
#include "platform/CHttpFile.h"
#include "platform/CInternetException.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/profile/CSendJob.h"
#include "plugin/web/AnswerHeading.h"
#include "plugin/web/OrderForm.h"
#include "plugin/web/WebFailure.h"
#include "plugin/connectivity/NetworkGrant.h"

WebOrderPost::WebOrderPost(CSendJob& job, HostNotifier& host, const ConnectionSettings& settings)
    : m_job(job), m_host(host), m_settings(settings)
{
}

void WebOrderPost::Run()
{
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    // Only http and https targets pass; an ftp URL, for example, gives "Invalid out URL.".
    if (!AfxParseURL(m_job.Target, service, server, object, port) ||
        (service != AFX_INET_SERVICE_HTTP && service != AFX_INET_SERVICE_HTTPS)) {
        m_job.Result = "Invalid out URL.";
        m_host.SendStatus(m_job.Result);
        return;
    }
    NetworkGrant network;
    if (network.Wait(nullptr, INFINITE) != NetworkGrant::Granted)
        return;   // only a wait that cannot work ends here
    // Made before the try, so the exchange is closed after any catch handler has run, and also
    // when Post throws.
    WebExchange::ClosedAtExit closes(m_job.Web);
    try {
        Post(server, object, port, service == AFX_INET_SERVICE_HTTPS);
    } catch (const CInternetException& e) {
        m_job.Result = WebFailure::Text(e);
        m_host.SendStatus(m_job.Result);
        m_host.UpdateState(StateAll, StateFailed | StateError);
    } catch (const std::exception&) {
        // Anything else (out of memory, say) still ends as a failure the user sees.
        m_job.Result = "Error";
        m_host.SendStatus(m_job.Result);
        m_host.UpdateState(StateAll, StateFailed | StateError);
    }
}

void WebOrderPost::Post(const CString& server, const CString& object, INTERNET_PORT port, bool secure)
{
    // Each open failure below only sends its text, so this state is the last one set on those
    // paths.
    m_host.UpdateState(StateAll, StateReady);
    // The secure flag is added only for https.
    const DWORD flags = INTERNET_FLAG_EXISTING_CONNECT | (secure ? INTERNET_FLAG_SECURE : 0);
    switch (m_job.Web.Open(m_settings, server, port, "POST", object, flags)) {
    case WebExchange::Opened::NoSession:
        m_job.Result = "Can't create session.";
        m_host.SendStatus(m_job.Result);
        return;
    case WebExchange::Opened::NoConnection:
        m_job.Result.Format("Can't connect to server \"%s\"", server.GetString());
        m_host.SendStatus(m_job.Result);
        return;
    case WebExchange::Opened::NoRequest:
        m_job.Result.Format("Can't access to \"%s\"", object.GetString());
        m_host.SendStatus(m_job.Result);
        return;
    case WebExchange::Opened::Request:
        break;
    }

    const CString form = OrderForm::Data(m_job.Body);
    m_host.UpdateState(0, StateBusy);
    // When the send fails, only "Error" is reported, and the busy state set above is left as it
    // is.
    if (!m_job.Web.Send(m_settings, server, port, "Content-Type: application/x-www-form-urlencoded", &form)) {
        m_job.Result = "Error";
        m_host.SendStatus(m_job.Result);
        return;
    }

    CHttpFile& answer = *m_job.Web.Request();
    DWORD status = 0;
    // If the query fails, status stays 0, and the 2xx test below then counts the answer as a
    // failure.
    answer.QueryInfoStatusCode(status);
    AnswerHeading heading;
    CString line;
    // The whole answer is read; once the heading is decided, Add ignores the rest.
    while (answer.ReadString(line))
        heading.Add(line);

    // An error page that happens to say "ok" is still an error.
    if (heading.IsOk() && status >= 200 && status < 300) {
        // The job is marked finished before the host hears of the send.
        m_job.Finished = 1;
        m_host.UpdateState(StateBusy, 0);
        // The host gets the game name, the ID and the turn as a string map.
        CMapStringToString sent;
        sent["GameName"] = m_job.Game;
        sent["ID"] = m_job.ID;
        sent["Turn"] = m_job.Turn;
        m_host.ReportSent(sent);
        m_job.Result.Format("The message \"%s\" was sent successfully.", m_job.ID.GetString());
    } else {
        m_host.UpdateState(StateAll, StateFailed | StateError);
        m_job.Result.Format("Error delivering message \"%s\".", m_job.ID.GetString());
    }
    m_host.SendStatus(m_job.Result);
}

DWORD WebSendThreadProc(LPVOID argument)
{
    auto* job = static_cast<CSendJob*>(argument);
    if (job == nullptr)
        return 0;
    CTransportManager& manager = TheManager();
    // The poster is a temporary that lives for this statement only, so it is gone once Run
    // returns.
    WebOrderPost(*job, manager.Host, manager.LiveSettings()).Run();
    return 1;
}
