/*
 * Keeps one game's settings and drives its check thread. Restore and Check stop the running thread
 * before changing what it uses. StartCheck then makes the mode's client or connection and starts
 * the procedure TransferThreads gives for TRNMode, with the profile as argument. StopCheck frees
 * those objects unless the thread could not be ended, and such a profile never starts a thread
 * again. Save and Restore keep SectionFiles and TurnFlags under numbered keys, each list under its
 * own lock.
 */
#include "plugin/profile/CGameProfile.h"

#include "platform/CSingleLock.h"
#include "platform/ThreadCancelled.h"
#include "platform/Threads.h"
#include "platform/Handle.h"
#include "platform/Wait.h"
#include "plugin/PluginModule.h"
#include "plugin/direct/CDirectConnection.h"
#include "plugin/mail/CPop3Client.h"
#include "plugin/mail/MailClassifier.h"
#include "plugin/profile/ProfileSettings.h"
#include "plugin/profile/SettingNumber.h"
#include "plugin/profile/TransferThreads.h"

namespace {

CString SlashesToUnderscores(CString text)
{
    text.Replace('/', '_');
    return text;
}

} // namespace

std::atomic<DWORD> CGameProfile::CheckStopLimitMs{30000};

CGameProfile::CGameProfile() : SectionFiles(10)
{
    Reports = PluginModule::Folder();
    Letters = Reports;
}

CGameProfile::CGameProfile(const CGameProfile& source)
    : GameFileName(SlashesToUnderscores(source.GameFileName)), Items(source.Items), SectionFiles(10)
{
    ProfileSettings::Copy(source, *this);
    // The source's check thread may be updating its flags, so its lock is held while they are
    // copied; the cast is needed because the source is const.
    CSingleLock lock(const_cast<CMutex*>(&source.TurnLock), TRUE);
    TurnFlags.SetSize(source.TurnFlags.GetSize());
    for (int i = 0; i < source.TurnFlags.GetSize(); ++i)
        TurnFlags.SetAt(i, source.TurnFlags.GetAt(i));
}

CGameProfile::~CGameProfile()
{
    try {
        StopCheck();
    } catch (const ThreadCancelled&) {
        // A destructor must not throw; the cancelled caller ends at its next wait anyway.
    }
    // A thread left running may still be inside the exchange, so the exchange goes to Abandon
    // instead of Close.
    if (m_strayThread)
        Web.Abandon();
    else
        Web.Close();
}

const CString& CGameProfile::SendTarget() const
{
    return TRNMode == ModeWeb ? BackURL : SrvSMTP;
}

void CGameProfile::Save(CMapStringToString& settings)
{
    ProfileSettings::Save(*this, settings);
    Items.Save(settings);
    {
        // This lock is released before TurnLock is taken, because the two are never nested.
        CSingleLock lock(&SectionLock, TRUE);
        int i = 0;
        // Keys run "SF.0", "SF.1", and so on in list order; Restore reads them back until the
        // first empty value.
        for (POSITION pos = SectionFiles.GetHeadPosition(); pos != nullptr; ++i)
            settings[NumberedSettingKey("SF.%d", i)] = SectionFiles.GetNext(pos);
    }
    CSingleLock lock(&TurnLock, TRUE);
    for (int i = 0; i < TurnFlags.GetSize(); ++i)
        settings[NumberedSettingKey("TLS.%d", i)] = FormatSettingNumber(TurnFlags.GetAt(i));
}

void CGameProfile::Restore(CMapStringToString& settings)
{
    StopCheck();
    ProfileSettings::Read(*this, settings);
    GameFileName = SlashesToUnderscores(Game);
    Items.Restore(settings);
    {
        CSingleLock lock(&SectionLock, TRUE);
        SectionFiles.RemoveAll();
        // A missing key reads as empty and ends the list, so a gap in the numbering ends it too.
        for (int i = 0;; ++i) {
            const CString file = settings[NumberedSettingKey("SF.%d", i)];
            if (file.IsEmpty())
                break;
            SectionFiles.AddTail(file);
        }
        SectionsChanged();
    }
    {
        CSingleLock lock(&TurnLock, TRUE);
        TurnFlags.RemoveAll();
        for (int i = 0;; ++i) {
            const CString flag = settings[NumberedSettingKey("TLS.%d", i)];
            if (flag.IsEmpty())
                break;
            TurnFlags.SetAtGrow(i, ParseSettingNumber(flag));
        }
    }
    StartCheck();
}

void CGameProfile::StartCheck()
{
    // A stray thread may still use the old client or connection, so nothing new is started for
    // this profile.
    if (CheckThread != nullptr || m_strayThread)
        return;
    if (TRNMode == ModeMail) {
        delete MailboxClient;
        MailboxClient = new CPop3Client(SrvPOP3, PortPOP3, UsrPOP3, PswdPOP3);
        // Rewritten here, before the thread runs, so the worker never reads them half-changed.
        FrmPOP3 = MailClassifier::NormalizeSenders(FrmPOP3);
        SubjPOP3 = MailClassifier::NormalizeSubjects(SubjPOP3);
    }
    // Direct mode without host or port starts no thread; in mail mode the new client is kept
    // either way.
    if (TRNMode == ModeDirect && (Direct.IsEmpty() || PortDirect == 0))
        return;
    const LPTHREAD_START_ROUTINE proc = TransferThreads::CheckProcFor(TRNMode);
    if (proc == nullptr)
        return;
    if (TRNMode == ModeDirect) {
        delete DirectConnection;
        DirectConnection = new CDirectConnection(*this);
        // What an earlier connection signalled is no news for this one.
        for (CEvent* event : {&InfoRequestEvent, &LoginRefusedEvent, &InfoReceivedEvent, &ReportDoneEvent})
            event->ResetEvent();
    }
    CheckThread = CreateThread(nullptr, 0, proc, this, 0, nullptr);
}

void CGameProfile::RequestStop()
{
    if (CheckThread != nullptr)
        StopCheckEvent.SetEvent();
}

void CGameProfile::StopCheck()
{
    if (CheckThread != nullptr) {
        StopCheckEvent.SetEvent();
        // A check thread looks at its events every 2 s; one that ignores them for longer must
        // not hold the worker, and with it every waiting host call, for ever.
        // Stopped, it ends at its next wait or socket call: let it unwind before its client
        // (and maybe the profile) goes.
        if (StopThread(CheckThread, CheckStopLimitMs.load(), 0xFFFFFFFFu) != WAIT_OBJECT_0 &&
            WaitForSingleObject(CheckThread, UnwindLimitMs) != WAIT_OBJECT_0)
            m_strayThread = true;
        // The handle is closed in either case; m_strayThread alone then records a thread that
        // still runs.
        CloseHandle(CheckThread);
        CheckThread = nullptr;
    }
    if (m_strayThread)
        return;   // better kept than freed under a thread that still runs
    delete MailboxClient;
    MailboxClient = nullptr;
    delete DirectConnection;
    DirectConnection = nullptr;
}

CString CGameProfile::ComposeCheckUrl() const
{
    CString query;
    auto add = [&query](const CString& parameter) {
        if (!query.IsEmpty())
            query += "&";
        query += parameter;
    };
    const int slash = Game.Find('/');
    // Example: Game "North/Galaxy" gives "racename=North&gamename=Galaxy" and Race is not used;
    // Game "Galaxy" with Race "North" gives "gamename=Galaxy&racename=North".
    if (slash >= 0) {
        add("racename=" + Game.Left(slash));
        add("gamename=" + Game.Mid(slash + 1));
    } else {
        if (!Game.IsEmpty())
            add("gamename=" + Game);
        if (!Race.IsEmpty())
            add("racename=" + Race);
    }
    if (!Password.IsEmpty())
        add("password=" + Password);
    if (Days != 0) {
        CString date;
        date.Format("date=%lu", static_cast<unsigned long>(Days));
        add(date);
    }
    if (!Suffix.IsEmpty())
        add(Suffix);
    return URL + "?" + query;
}

void CGameProfile::Check(bool timed)
{
    if (timed) {
        if (Every == 0)
            return;
        // Example with Every 3: countdown 0 checks and sets 3, the next three timed calls count
        // down to 0, and the fifth checks again, so there is one check every Every + 1 calls.
        if (CheckCountdown != 0) {
            --CheckCountdown;
            return;
        }
        CheckCountdown = Every;
    }
    // Stopping first means the new CheckUrl is set while no check thread runs.
    StopCheck();
    CheckUrl = ComposeCheckUrl();
    StartCheck();
    CheckNowEvent.SetEvent();
}
