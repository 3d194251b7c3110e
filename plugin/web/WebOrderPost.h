// The send thread of a web game (TRNMode 0): posts one CSendJob's text as the form field "order"
// (OrderForm) to the job's Target, the profile's BackURL, and reports the outcome to the host.
//
// The order counts as delivered when the answer has a 2xx status and its first <h1> heading is
// "ok" (AnswerHeading); then the job is finished and the host gets NotifySent. Status texts, sent
// as they are: "Invalid out URL." (not an HTTP or HTTPS address; nothing else happens),
// "Can't create session.", "Can't connect to server \"SERVER\"", "Can't access to \"OBJECT\"",
// "Error", "The message \"ID\" was sent successfully.", "Error delivering message \"ID\".", and
// the message of a CInternetException (with the state then Failed + Error). A refused delivery
// adds one status text with its cause: "The web interface answered with HTTP status N.", "The
// answer's first heading is not \"ok\"." or "The answer has no heading.".
//
// An HTTPS address is posted over TLS. With Param bit ParamUseProxy the request goes through the
// proxy with its header lines (WebProxy).
//
// Threads: Run is the job's send thread; it alone uses the job's web objects, and closes them
// before it gives the network back, also when it is cancelled. ThreadCancelled passes through.
#pragma once

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"
#include "plugin/ConnectionSettings.h"

class CSendJob;
class HostNotifier;

class WebOrderPost {
public:
    WebOrderPost(CSendJob& job, HostNotifier& host, const ConnectionSettings& settings);
    void Run();

private:
    void Post(const CString& server, const CString& object, INTERNET_PORT port, bool secure);

    CSendJob& m_job;
    HostNotifier& m_host;
    ConnectionSettings m_settings;
};

// The send thread's procedure; the argument is the CSendJob. 0 at once for a null job,
// otherwise 1. Uses the manager's host and live connection settings.
DWORD WebSendThreadProc(LPVOID job);
