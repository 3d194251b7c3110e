// The mailbox check of one game whose connection type is SMTP/POP3: the work of its check thread.
//
// A check pass (on the profile's CheckNowEvent) reads the header of every message in the POP3
// mailbox, keeps those whose sender and subject pass the profile's FrmPOP3 and SubjPOP3 lists,
// classifies each by its subject and records every message not seen before (by the key of its
// Message-ID) as a pending item. A fetch step (whenever the thread has been idle for IdleMs) takes
// one pending item, reports first, copies the message into a new "mt" file in its folder, decodes
// it, gives it its final name (ReportNames) and tells the host; with nothing pending it joins
// multi-part reports instead. Messages are never deleted on the server; HandledItems remembers
// what was fetched.
//
// A report whose uuencoded attachment ends before its "end" line (cut off in transit) is a failed
// step: nothing is kept, the item stays pending and is fetched again; at the IncompleteAttempts-th
// time it is filed as it is, as "GAME_incomplete.EXT", with the status text "The report arrived
// incomplete IncompleteAttempts times; kept as FILE.".
//
// Status texts go to the host as they are: "Checking...", "No messages.", "%d new message(s)
// found.", "%d message(s) was skipped.", "Empty reports or mail directory.", "Can't create unique
// file name.", "Unspecified POP3 error", "I/O error (%lu)". A failed log-in gives no text; the
// item stays pending and is tried again at the next idle time-out, as after a failed copy (whose
// partial file is removed). Filing that fails part-way still counts the item as handled.
//
// Threads: the loop, the network wait and the item bookkeeping are TransferCheck's, and so is
// the rule for the profile's locks: a message is filed, and the host told, before its item is
// marked handled, never under ItemLock. The thread is the only user of the profile's
// MailboxClient and MessageFields (a check pass waits for ItemLock at most ItemLockLimitMs).
// ThreadCancelled from any wait passes through.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"
#include "plugin/profile/TransferCheck.h"

class CMailCheck : public TransferCheck {
public:
    CMailCheck(CGameProfile& profile, HostNotifier& host);

    void CheckPass() override;
    void FetchStep() override;

    // How often a report whose uuencoded attachment was cut off in transit is fetched before it is
    // kept as it is, under its "incomplete" name.
    static constexpr int IncompleteAttempts = 3;

private:
    enum class Filing { Done, Again };
    // Files the retrieved message `retrieved` (item `key`) of `kind`; fills the final name and
    // the file that gets it (both stay empty when filing stopped early). Again: the message came
    // incomplete and is to be fetched anew, nothing of it kept.
    Filing File(const CString& key, char kind, const CString& folder, const CString& retrieved, CString& finalName,
                CString& namedFile);
};

// The check thread's procedure; the argument is the CGameProfile. 0 at once for a null profile,
// otherwise 1 when the thread ends.
DWORD MailCheckThreadProc(LPVOID profile);
