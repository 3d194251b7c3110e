// One game's transport profile: its settings (stored in the host's settings map), the memory of
// what was already fetched, and its check thread.
//
// Ownership and threads: the worker thread creates, copies and destroys profiles and runs
// StartCheck/StopCheck/Check; the game's check thread reads the settings (fixed while it runs,
// because every settings change stops it first) and updates Items, SectionFiles and TurnFlags.
//
// The locks' rule: Items' ItemLock, SectionLock and TurnLock are never nested, and each is held
// for bookkeeping of its own list only. No host message, network exchange, file work or wait for
// another thread happens under any of them, so the worker (saving or copying under them) never
// waits for a host that is itself waiting for the worker.
#pragma once

#include <atomic>

#include "platform/CDWordArray.h"
#include "platform/CEvent.h"
#include "platform/CMapStringToString.h"
#include "platform/CMutex.h"
#include "platform/CString.h"
#include "platform/CStringList.h"
#include "platform/WinTypes.h"
#include "plugin/profile/ItemBook.h"
#include "plugin/web/WebExchange.h"

class CDirectConnection;
class CPop3Client;

class CGameProfile {
public:
    // Defaults: PortSMTP 25, PortPOP3 110, Days 1, TRNMode 2 (Direct), Reports and Letters the
    // plug-in's own folder; everything else empty or zero.
    CGameProfile();
    // The settings, GameFileName, copies of the HandledItems records and TurnFlags; no runtime
    // state, no SectionFiles, no check thread.
    CGameProfile(const CGameProfile& source);
    CGameProfile& operator=(const CGameProfile&) = delete;
    // Stops the check, closes the web exchange, then frees the item records. Files named in
    // SectionFiles stay on disk. Never throws: a caller that is itself being cancelled leaves the
    // check thread to its stop event. Owners that may be cancelled (the worker) stop the check
    // first and keep a profile whose thread never ended (HasStrayThread) allocated.
    ~CGameProfile();

    void Save(CMapStringToString& settings);
    // Stops the check, reads the settings (missing keys read as empty or 0, and are added to the
    // map empty, as the map's look-up does), then starts the check again.
    void Restore(CMapStringToString& settings);

    // BackURL for the web, SrvSMTP otherwise.
    const CString& SendTarget() const;

    // Check scheduling. Run on the worker thread only. For SMTP/POP3 (TRNMode 1) starting also
    // makes a new MailboxClient from SrvPOP3, PortPOP3, UsrPOP3 and PswdPOP3 and rewrites the
    // FrmPOP3 and SubjPOP3 lists into the comma-separated form the check uses (and saves); for
    // Direct (TRNMode 2, with Direct and PortDirect set) it makes a new DirectConnection.
    void StartCheck();
    // Signals the stop-check event and waits for the check thread, at most CheckStopLimitMs;
    // a thread still running then is terminated at its next wait, and given UnwindLimitMs to
    // end. Then destroys the MailboxClient and the DirectConnection, unless the thread is still
    // running.
    void StopCheck();
    // The first half of StopCheck, for stopping many games at once: signals the stop-check event
    // and returns.
    void RequestStop();
    // A check thread that was stopped and terminated but never ended: what it uses stays.
    bool HasStrayThread() const { return m_strayThread; }
    // A timed check (once per quiet minute) honours Every and the countdown; an immediate one
    // always checks. Either restarts the check thread and signals CheckNowEvent.
    void Check(bool timed);
    // URL "?" and the query parameters of the web check, inserted as they stand.
    CString ComposeCheckUrl() const;

    // How long stopping waits for a check thread before cancelling it. Tests shorten it.
    static std::atomic<DWORD> CheckStopLimitMs;
    // How long a cancelled check thread may take to unwind before its objects are freed.
    static constexpr DWORD UnwindLimitMs = 5000;

    // Settings.
    CString URL;
    CString Game;
    CString GameFileName;   // Game with every "/" replaced by "_"; used in file names
    CString Race;
    CString Password;
    CString Suffix;
    CString BackURL;
    CString Reports;
    CString Letters;
    CString SrvSMTP;
    CString SrvPOP3;
    CString UsrPOP3;
    CString PswdPOP3;
    CString FrmPOP3;
    CString FrmSMTP;
    CString ToSMTP;
    CString SubjSMTP;
    CString SubjPOP3;
    CString Direct;
    WORD PortSMTP = 25;
    WORD PortPOP3 = 110;
    DWORD Days = 1;
    DWORD Every = 0;
    DWORD TRNMode = 2;
    DWORD PortDirect = 0;

    // Runtime.
    CString CheckUrl;
    DWORD CheckCountdown = 0;
    CEvent StopCheckEvent;
    CEvent CheckNowEvent;
    HANDLE CheckThread = nullptr;
    CPop3Client* MailboxClient = nullptr;   // owned; the mail check thread's POP3 client
    // Direct mode: the check thread's connection (owned, made by StartCheck, freed by StopCheck)
    // and the events its receiving side sets for the check thread (auto-reset).
    CDirectConnection* DirectConnection = nullptr;
    CEvent InfoRequestEvent;
    CEvent LoginRefusedEvent;
    CEvent InfoReceivedEvent;
    CEvent ReportDoneEvent;

    ItemBook Items;                 // HandledItems and PendingItems, under their ItemLock
    CStringList SectionFiles;       // under SectionLock; call SectionsChanged after every change
    CDWordArray TurnFlags;          // per turn number: non-zero once that turn's report arrived
    CMutex SectionLock;
    CMutex TurnLock;

    // Publishes SectionFiles' size (SectionLock held); SectionsWaiting reads it without the lock,
    // so an idle check thread's wake-up takes no lock when there is nothing to join.
    void SectionsChanged() { m_sectionCount.store(SectionFiles.GetCount(), std::memory_order_release); }
    bool SectionsWaiting() const { return m_sectionCount.load(std::memory_order_acquire) != 0; }

    CMapStringToString MessageFields;   // the item being filed; payload of the received notification

    // Web mode: the check thread's current exchange and the parts of the address it last split.
    // The thread closes the exchange after every use, also when it is stopped in one.
    WebExchange Web;
    CString CheckHost;
    CString CheckObject;
    WORD CheckPort = 0;

private:
    std::atomic<int> m_sectionCount{0};
    bool m_strayThread = false;
};
