#include "plugin/profile/CGameProfile.h"

#include "platform/CHttpConnection.h"
#include "platform/CHttpFile.h"
#include "platform/CInternetSession.h"
#include "platform/CSingleLock.h"
#include "platform/Threads.h"
#include "platform/Handle.h"
#include "platform/Wait.h"
#include "plugin/PluginModule.h"
#include "plugin/mail/CPop3Client.h"
#include "plugin/mail/MailClassifier.h"
#include "plugin/profile/SettingNumber.h"
#include "plugin/profile/TransferThreads.h"

namespace {

CString Numbered(const char* pattern, int i)
{
    CString key;
    key.Format(pattern, i);
    return key;
}

CString SlashesToUnderscores(CString text)
{
    text.Replace('/', '_');
    return text;
}

} // namespace

std::atomic<DWORD> CGameProfile::CheckStopLimitMs{30000};

CGameProfile::CGameProfile()
    : HandledItems(10), PendingItems(10), SectionFiles(10)
{
    Reports = PluginModule::Folder();
    Letters = Reports;
}

CGameProfile::CGameProfile(const CGameProfile& source)
    : URL(source.URL), Game(source.Game), GameFileName(SlashesToUnderscores(source.GameFileName)),
      Race(source.Race), Password(source.Password), Suffix(source.Suffix), BackURL(source.BackURL),
      Reports(source.Reports), Letters(source.Letters), SrvSMTP(source.SrvSMTP),
      SrvPOP3(source.SrvPOP3), UsrPOP3(source.UsrPOP3), PswdPOP3(source.PswdPOP3),
      FrmPOP3(source.FrmPOP3), FrmSMTP(source.FrmSMTP), ToSMTP(source.ToSMTP),
      SubjSMTP(source.SubjSMTP), SubjPOP3(source.SubjPOP3), Direct(source.Direct),
      PortSMTP(source.PortSMTP), PortPOP3(source.PortPOP3), Days(source.Days), Every(source.Every),
      TRNMode(source.TRNMode), PortDirect(source.PortDirect),
      HandledItems(10), PendingItems(10), SectionFiles(10)
{
    {
        CSingleLock lock(const_cast<CMutex*>(&source.ItemLock), TRUE);
        CString key;
        void* record = nullptr;
        for (POSITION pos = source.HandledItems.GetStartPosition(); pos != nullptr;) {
            source.HandledItems.GetNextAssoc(pos, key, record);
            if (record != nullptr)
                HandledItems.SetAt(key, new CHandledItem(*static_cast<CHandledItem*>(record)));
        }
    }
    CSingleLock lock(const_cast<CMutex*>(&source.TurnLock), TRUE);
    TurnFlags.SetSize(source.TurnFlags.GetSize());
    for (int i = 0; i < source.TurnFlags.GetSize(); ++i)
        TurnFlags.SetAt(i, source.TurnFlags.GetAt(i));
}

CGameProfile::~CGameProfile()
{
    StopCheck();
    CloseWebObjects();
    FreeItems(HandledItems);
    FreeItems(PendingItems);
}

void CGameProfile::CloseWebObjects()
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

void CGameProfile::FreeItems(CMapStringToPtr& items)
{
    CString key;
    void* record = nullptr;
    for (POSITION pos = items.GetStartPosition(); pos != nullptr;) {
        items.GetNextAssoc(pos, key, record);
        delete static_cast<CHandledItem*>(record);
    }
    items.RemoveAll();
}

const CString& CGameProfile::SendTarget() const
{
    return TRNMode == ModeWeb ? BackURL : SrvSMTP;
}

void CGameProfile::Save(CMapStringToString& settings)
{
    settings["URL"] = URL;
    settings["BackURL"] = BackURL;
    settings["Game"] = Game;
    settings["Race"] = Race;
    settings["Password"] = Password;
    settings["Suffix"] = Suffix;
    settings["Reports"] = Reports;
    settings["Letters"] = Letters;
    settings["SrvSMTP"] = SrvSMTP;
    settings["SrvPOP3"] = SrvPOP3;
    settings["UsrPOP3"] = UsrPOP3;
    settings["PswdPOP3"] = PswdPOP3;
    settings["FrmPOP3"] = FrmPOP3;
    settings["FrmSMTP"] = FrmSMTP;
    settings["ToSMTP"] = ToSMTP;
    settings["SubjSMTP"] = SubjSMTP;
    settings["SubjPOP3"] = SubjPOP3;
    settings["Direct"] = Direct;
    settings["PortSMTP"] = FormatSettingNumber(PortSMTP);
    settings["PortPOP3"] = FormatSettingNumber(PortPOP3);
    settings["Days"] = FormatSettingNumber(Days);
    settings["Every"] = FormatSettingNumber(Every);
    settings["TRNMode"] = FormatSettingNumber(TRNMode);
    settings["PortDirect"] = FormatSettingNumber(PortDirect);

    {
        CSingleLock lock(&ItemLock, TRUE);
        int i = 0;
        CString key;
        void* record = nullptr;
        for (POSITION pos = HandledItems.GetStartPosition(); pos != nullptr;) {
            HandledItems.GetNextAssoc(pos, key, record);
            if (record == nullptr)
                continue;
            const CHandledItem& item = *static_cast<CHandledItem*>(record);
            settings[Numbered("N.%d", i)] = key;
            const CString prefix = Numbered("V.%d", i);
            settings[prefix + ".type"] = FormatSettingNumber(item.kind);
            settings[prefix + ".name"] = item.name;
            settings[prefix + ".url"] = item.locator;
            ++i;
        }
    }
    {
        CSingleLock lock(&SectionLock, TRUE);
        int i = 0;
        for (POSITION pos = SectionFiles.GetHeadPosition(); pos != nullptr; ++i)
            settings[Numbered("SF.%d", i)] = SectionFiles.GetNext(pos);
    }
    CSingleLock lock(&TurnLock, TRUE);
    for (int i = 0; i < TurnFlags.GetSize(); ++i)
        settings[Numbered("TLS.%d", i)] = FormatSettingNumber(TurnFlags.GetAt(i));
}

void CGameProfile::ReadSingleSettings(CMapStringToString& settings)
{
    URL = settings["URL"];
    BackURL = settings["BackURL"];
    Game = settings["Game"];
    Race = settings["Race"];
    Password = settings["Password"];
    Suffix = settings["Suffix"];
    Reports = settings["Reports"];
    Letters = settings["Letters"];
    SrvSMTP = settings["SrvSMTP"];
    SrvPOP3 = settings["SrvPOP3"];
    UsrPOP3 = settings["UsrPOP3"];
    PswdPOP3 = settings["PswdPOP3"];
    FrmPOP3 = settings["FrmPOP3"];
    FrmSMTP = settings["FrmSMTP"];
    ToSMTP = settings["ToSMTP"];
    SubjSMTP = settings["SubjSMTP"];
    SubjPOP3 = settings["SubjPOP3"];
    Direct = settings["Direct"];
    PortSMTP = WORD(ParseSettingNumber(settings["PortSMTP"]));
    PortPOP3 = WORD(ParseSettingNumber(settings["PortPOP3"]));
    Days = ParseSettingNumber(settings["Days"]);
    Every = ParseSettingNumber(settings["Every"]);
    TRNMode = ParseSettingNumber(settings["TRNMode"]);
    PortDirect = ParseSettingNumber(settings["PortDirect"]);
    GameFileName = SlashesToUnderscores(Game);
}

void CGameProfile::Restore(CMapStringToString& settings)
{
    StopCheck();
    ReadSingleSettings(settings);
    {
        CSingleLock lock(&ItemLock, TRUE);
        for (int i = 0;; ++i) {
            const CString key = settings[Numbered("N.%d", i)];
            if (key.IsEmpty())
                break;
            void* previous = nullptr;
            if (HandledItems.Lookup(key, previous))
                delete static_cast<CHandledItem*>(previous);
            auto* item = new CHandledItem;
            HandledItems.SetAt(key, item);
            const CString prefix = Numbered("V.%d", i);
            item->kind = BYTE(ParseSettingNumber(settings[prefix + ".type"]));
            item->name = settings[prefix + ".name"];
            item->locator = settings[prefix + ".url"];
            item->ok = 1;
        }
    }
    {
        CSingleLock lock(&SectionLock, TRUE);
        SectionFiles.RemoveAll();
        for (int i = 0;; ++i) {
            const CString file = settings[Numbered("SF.%d", i)];
            if (file.IsEmpty())
                break;
            SectionFiles.AddTail(file);
        }
    }
    {
        CSingleLock lock(&TurnLock, TRUE);
        TurnFlags.RemoveAll();
        for (int i = 0;; ++i) {
            const CString flag = settings[Numbered("TLS.%d", i)];
            if (flag.IsEmpty())
                break;
            TurnFlags.SetAtGrow(i, ParseSettingNumber(flag));
        }
    }
    StartCheck();
}

void CGameProfile::StartCheck()
{
    if (CheckThread != nullptr)
        return;
    if (TRNMode == ModeMail) {
        delete MailboxClient;
        MailboxClient = new CPop3Client(SrvPOP3, PortPOP3, UsrPOP3, PswdPOP3);
        // Rewritten here, before the thread runs, so the worker never reads them half-changed.
        FrmPOP3 = MailClassifier::NormalizeSenders(FrmPOP3);
        SubjPOP3 = MailClassifier::NormalizeSubjects(SubjPOP3);
    }
    // The direct connection of a check is made here once its transport exists; until then the
    // mode's check procedure works from the profile alone.
    if (TRNMode == ModeDirect && (Direct.IsEmpty() || PortDirect == 0))
        return;
    const LPTHREAD_START_ROUTINE proc = TransferThreads::CheckProcFor(TRNMode);
    if (proc == nullptr)
        return;
    CheckThread = CreateThread(nullptr, 0, proc, this, 0, nullptr);
}

void CGameProfile::StopCheck()
{
    if (CheckThread != nullptr) {
        StopCheckEvent.SetEvent();
        // A check thread looks at its events every 2 s; one that ignores them for longer must
        // not hold the worker, and with it every waiting host call, for ever.
        // Stopped, it ends at its next wait or socket call: let it unwind before its client
        // (and maybe the profile) goes.
        if (StopThread(CheckThread, CheckStopLimitMs.load(), 0xFFFFFFFFu) != WAIT_OBJECT_0)
            WaitForSingleObject(CheckThread, UnwindLimitMs);
        CloseHandle(CheckThread);
        CheckThread = nullptr;
    }
    delete MailboxClient;
    MailboxClient = nullptr;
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
        if (CheckCountdown != 0) {
            --CheckCountdown;
            return;
        }
        CheckCountdown = Every;
    }
    StopCheck();
    CheckUrl = ComposeCheckUrl();
    StartCheck();
    CheckNowEvent.SetEvent();
}
