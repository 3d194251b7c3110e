// The web check of one game whose connection type is WEB-Interface: the work of its check thread.
//
// A check pass (on the profile's CheckNowEvent) fetches the list page at CheckUrl and records
// every listed message not seen before as a pending item: each table row of three cells is kind,
// description and address (ListPageReader, ItemRow). A fetch step (whenever the thread has been
// idle for IdleMs) takes one pending item, reports first, fetches it from its address into a new
// "wt" file in its folder, gives it its final name (ReportNames; the sender, turn and sequence of
// letters and listings come from the description, WebDescription) and tells the host: a report
// with QueryReportTurn, every other kind with NotifyReceived (its "Body" converted from the DOS to
// the Windows code page). HandledItems remembers what was fetched; the server is never told.
//
// Status texts, sent as they are: "Checking...", "No messages.", "%d new message(s) found.",
// "Empty reports or mail directory.", "Can't create unique file name.", "I/O error (%lu)", the
// message of a CInternetException, and "The web interface answered with HTTP status %lu." when
// the list page or a message comes with a status other than 2xx (an error page is neither a list
// nor a message: nothing is recorded or filed from it, and the state is Failed + Error).
//
// A message whose exchange fails stays pending (its partial "wt" file is removed) and is tried
// again at the next idle time-out. Filing that finds no final name (a description that does not
// match, a report the host refuses) still counts the item as handled and leaves the "wt" file.
// Addresses with the https scheme are fetched over TLS. With Param bit ParamUseProxy every request
// goes through the proxy with its header lines (WebProxy).
//
// Threads: Run is the check thread. It alone uses the profile's web objects, MessageFields and
// CheckHost/CheckObject/CheckPort, and closes the web objects after every exchange, also when it
// is cancelled in one. PendingItems and HandledItems are shared with the worker and touched only
// under ItemLock (a check pass waits for it at most ItemLockLimitMs); no host notification is
// sent while ItemLock is held. ThreadCancelled from any wait passes through.
#pragma once

#include <atomic>

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"
#include "plugin/ConnectionSettings.h"

class CGameProfile;
class HostNotifier;

class WebReportCheck {
public:
    WebReportCheck(CGameProfile& profile, HostNotifier& host);

    // Serves the profile's events until StopCheckEvent; returns 1.
    DWORD Run();
    void CheckPass();
    void FetchStep();
    // True once a network wait was ended by StopCheckEvent: the thread ends at its next turn.
    bool StopRequested() const { return m_stopRequested; }

    // How long the thread waits for its events before it runs a fetch step. Tests shorten it.
    static std::atomic<DWORD> IdleMs;
    static constexpr DWORD NetworkLimitMs = 30000;
    static constexpr DWORD ItemLockLimitMs = 1000;
    // "Body" keeps at most this much of a message; the file keeps all of it.
    static constexpr int MaxBodyLength = 4 * 1024 * 1024;

private:
    // Makes the session, connection and request of a GET for `object` on the profile; false (and
    // nothing sent) when the session or connection cannot be made. Throws CInternetException.
    bool OpenRequest(const ConnectionSettings& settings, const CString& server, INTERNET_PORT port,
                     const CString& object, DWORD flags);
    // The status text for an answer that is not 2xx; empty for a 2xx answer.
    CString RefusedAnswer() const;
    void FetchInto(const CString& path, bool keepBody);
    // The final name of a fetched item (empty when there is none); tells the host.
    CString File(char kind, const CString& description, const CString& path);

    CGameProfile& m_profile;
    HostNotifier& m_host;
    bool m_stopRequested = false;
};

// The check thread's procedure; the argument is the CGameProfile. 0 at once for a null profile,
// otherwise 1 when the thread ends.
DWORD WebCheckThreadProc(LPVOID profile);
