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
// Threads: the loop, the network wait and the item bookkeeping are TransferCheck's, and so is
// the rule for the profile's locks. The check thread alone uses the profile's web exchange,
// MessageFields and CheckHost/CheckObject/CheckPort, and closes the exchange after every use,
// also when it is cancelled in one (a check pass waits for ItemLock at most ItemLockLimitMs).
// ThreadCancelled from any wait passes through.
#pragma once

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"
#include "plugin/ConnectionSettings.h"
#include "plugin/profile/TransferCheck.h"

class WebReportCheck : public TransferCheck {
public:
    WebReportCheck(CGameProfile& profile, HostNotifier& host);

    void CheckPass() override;
    void FetchStep() override;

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
};

// The check thread's procedure; the argument is the CGameProfile. 0 at once for a null profile,
// otherwise 1 when the thread ends.
DWORD WebCheckThreadProc(LPVOID profile);
