#include "plugin/web/WebReportCheck.h"

#include <string>

#include "platform/AfxParseURL.h"
#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/CHttpConnection.h"
#include "platform/CHttpFile.h"
#include "platform/CInternetException.h"
#include "platform/CInternetSession.h"
#include "platform/CSingleLock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/connectivity/WebProxy.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/ItemRow.h"
#include "plugin/profile/ReportNames.h"
#include "plugin/web/ListPageReader.h"
#include "plugin/web/WebDescription.h"
#include "plugin/web/WebFailure.h"
#include "plugin/connectivity/NetworkGrant.h"

namespace {

// Every exchange ends with its objects closed, also when the thread is cancelled inside it.
struct ClosesWebObjects {
    CGameProfile& profile;
    ~ClosesWebObjects() { profile.CloseWebObjects(); }
};

// A "wt" file that was not filed is of no use: the item stays pending and is fetched anew.
struct RemovesUnfiledFile {
    CString path;
    bool filed = false;
    ~RemovesUnfiledFile()
    {
        if (!filed && !path.IsEmpty())
            DeleteFileA(path);
    }
};

bool FiledAsReport(char kind) { return kind == 'r' || kind == 't'; }

DWORD FlagsFor(DWORD service, DWORD flags)
{
    return service == AFX_INET_SERVICE_HTTPS ? flags | INTERNET_FLAG_SECURE : flags;
}

CString Decimal(DWORD value)
{
    CString text;
    text.Format("%lu", static_cast<unsigned long>(value));
    return text;
}

} // namespace

std::atomic<DWORD> WebReportCheck::IdleMs{2000};

WebReportCheck::WebReportCheck(CGameProfile& profile, HostNotifier& host) : m_profile(profile), m_host(host) {}

DWORD WebReportCheck::Run()
{
    const HANDLE events[2] = {m_profile.StopCheckEvent, m_profile.CheckNowEvent};
    while (!m_stopRequested) {
        switch (WaitForMultipleObjects(2, events, FALSE, IdleMs.load())) {
        case WAIT_OBJECT_0 + 1: CheckPass(); break;
        case WAIT_TIMEOUT: FetchStep(); break;
        default: return 1;   // the stop-check event (or a wait that cannot work: end, never spin)
        }
    }
    return 1;
}

bool WebReportCheck::OpenRequest(const ConnectionSettings& settings, const CString& server, INTERNET_PORT port,
                                 const CString& object, DWORD flags)
{
    m_profile.CloseWebObjects();
    m_profile.WebSession = WebProxy::CreateInternetSession(settings);
    if (m_profile.WebSession == nullptr)
        return false;
    m_profile.WebConnection = m_profile.WebSession->GetHttpConnection(server, port);
    if (m_profile.WebConnection == nullptr)
        return false;
    m_profile.WebRequest = m_profile.WebConnection->OpenRequest("GET", object, nullptr, 1, nullptr, nullptr, flags);
    if (m_profile.WebRequest == nullptr)
        return true;
    if ((settings.Param & ParamUseProxy) != 0) {
        const CString headers = WebProxy::ProxyRequestHeaders(settings, server, port);
        m_profile.WebRequest->SendRequest(headers, static_cast<DWORD>(headers.GetLength()));
    } else {
        m_profile.WebRequest->SendRequest();
    }
    return true;
}

CString WebReportCheck::RefusedAnswer() const
{
    DWORD status = 0;
    if (!m_profile.WebRequest->QueryInfoStatusCode(status) || (status >= 200 && status < 300))
        return CString();
    CString text;
    text.Format("The web interface answered with HTTP status %lu.", static_cast<unsigned long>(status));
    return text;
}

void WebReportCheck::CheckPass()
{
    m_host.UpdateState(StateAll, StateReady);
    DWORD service = 0;
    if (!AfxParseURL(m_profile.CheckUrl, service, m_profile.CheckHost, m_profile.CheckObject, m_profile.CheckPort))
        return;
    NetworkGrant network;
    const NetworkGrant::Outcome outcome = network.Wait(m_profile.StopCheckEvent, NetworkLimitMs);
    if (outcome != NetworkGrant::Granted) {
        m_stopRequested = outcome == NetworkGrant::Stopped;
        return;
    }
    ClosesWebObjects closes{m_profile};
    try {
        m_host.SendStatus("Checking...");
        m_host.UpdateState(0, StateBusy);
        int found = 0;
        const ConnectionSettings settings = TheManager().LiveSettings();
        if (!OpenRequest(settings, m_profile.CheckHost, m_profile.CheckPort, m_profile.CheckObject,
                         FlagsFor(service, INTERNET_FLAG_NO_CACHE_WRITE)))
            return;
        if (m_profile.WebRequest != nullptr) {
            const CString refused = RefusedAnswer();
            if (!refused.IsEmpty()) {
                m_profile.CloseWebObjects();
                m_host.SendStatus(refused);
                m_host.UpdateState(StateAll, StateFailed | StateError);
                return;
            }
            ListPageReader page;
            CString line;
            bool reading = true;
            while (reading && m_profile.WebRequest->ReadString(line)) {
                for (const CString& row : page.Add(line)) {
                    CHandledItem item;
                    if (!ItemRow::Parse(row, item))
                        continue;
                    const CString key = ItemRow::Key(item.name);
                    CSingleLock lock(&m_profile.ItemLock);
                    if (!lock.Lock(ItemLockLimitMs)) {
                        reading = false;
                        break;
                    }
                    void* known = nullptr;
                    if (!m_profile.HandledItems.Lookup(key, known) && !m_profile.PendingItems.Lookup(key, known)) {
                        m_profile.PendingItems.SetAt(key, new CHandledItem(item));
                        ++found;
                    }
                }
            }
        }
        m_profile.CloseWebObjects();
        CString text;
        if (found == 0)
            text = "No messages.";
        else
            text.Format("%d new message(s) found.", found);
        m_host.SendStatus(text);
        m_host.UpdateState(StateBusy, 0);
    } catch (const CInternetException& e) {
        m_profile.CloseWebObjects();
        m_host.SendStatus(WebFailure::Text(e));
        m_host.UpdateState(StateAll, StateFailed | StateError);
    }
}

void WebReportCheck::FetchStep()
{
    CString key;
    CString locator;
    CString description;
    char kind = 0;
    bool pending = false;
    {
        CSingleLock lock(&m_profile.ItemLock, TRUE);
        CString itemKey;
        void* record = nullptr;
        for (POSITION pos = m_profile.PendingItems.GetStartPosition(); pos != nullptr;) {
            m_profile.PendingItems.GetNextAssoc(pos, itemKey, record);
            const auto* item = static_cast<const CHandledItem*>(record);
            if (item == nullptr)
                continue;
            pending = true;
            key = itemKey;
            locator = item->locator;
            description = item->name;
            kind = static_cast<char>(item->kind);
            if (kind == 'r')
                break;
        }
    }
    if (!pending)
        return;
    const CString folder = FiledAsReport(kind) ? m_profile.Reports : m_profile.Letters;
    if (folder.IsEmpty()) {
        m_host.SendStatus("Empty reports or mail directory.");
        return;
    }

    NetworkGrant network;
    const NetworkGrant::Outcome outcome = network.Wait(m_profile.StopCheckEvent, NetworkLimitMs);
    if (outcome != NetworkGrant::Granted) {
        m_stopRequested = outcome == NetworkGrant::Stopped;
        return;
    }
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    if (!AfxParseURL(locator, service, server, object, port))
        return;

    ClosesWebObjects closes{m_profile};
    RemovesUnfiledFile temporary;
    try {
        m_host.UpdateState(StateAll, StateReady);
        m_profile.MessageFields.RemoveAll();
        char tempPath[MAX_PATH] = {};
        if (GetTempFileNameA(folder, "wt", 0, tempPath) == 0) {
            m_host.SendStatus("Can't create unique file name.");
            return;
        }
        temporary.path = tempPath;
        m_host.UpdateState(0, StateBusy);
        if (!OpenRequest(TheManager().LiveSettings(), server, port, object,
                         FlagsFor(service, INTERNET_FLAG_EXISTING_CONNECT)) ||
            m_profile.WebRequest == nullptr)
            return;
        const CString refused = RefusedAnswer();
        if (!refused.IsEmpty()) {
            m_profile.CloseWebObjects();
            m_host.SendStatus(refused);
            m_host.UpdateState(StateAll, StateFailed | StateError);
            return;
        }
        FetchInto(temporary.path, kind != 'r');
        m_profile.CloseWebObjects();

        // Whatever filing finds, the item has been fetched once and for all.
        temporary.filed = true;
        const CString finalName = File(kind, description, temporary.path);
        {
            CSingleLock lock(&m_profile.ItemLock, TRUE);
            void* record = nullptr;
            if (m_profile.PendingItems.Lookup(key, record)) {
                m_profile.PendingItems.RemoveKey(key);
                void* previous = nullptr;
                if (m_profile.HandledItems.Lookup(key, previous))
                    delete static_cast<CHandledItem*>(previous);
                m_profile.HandledItems.SetAt(key, record);
            }
            if (m_profile.PendingItems.GetCount() == 0) {
                lock.Unlock();
                m_host.UpdateState(StateBusy, 0);
            }
        }
        if (!finalName.IsEmpty())
            CFile::Rename(temporary.path, finalName);
    } catch (const CInternetException& e) {
        m_profile.CloseWebObjects();
        m_host.SendStatus(WebFailure::Text(e));
        m_host.UpdateState(StateAll, StateFailed | StateError);
    } catch (const CFileException& e) {
        m_profile.CloseWebObjects();
        CString text;
        text.Format("I/O error (%lu)", static_cast<unsigned long>(e.m_lOsError));
        text.Replace("\r\n", "");
        m_host.SendStatus(text);
        m_host.UpdateState(StateAll, StateFailed | StateError);
    }
}

void WebReportCheck::FetchInto(const CString& path, bool keepBody)
{
    CFile file(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    std::string pending;
    CString body;
    CString line;
    while (m_profile.WebRequest->ReadString(line)) {
        pending.append(line.View());
        pending += "\r\n";
        if (pending.size() >= 64 * 1024) {
            file.Write(pending.data(), static_cast<UINT>(pending.size()));
            pending.clear();
        }
        if (keepBody && body.GetLength() < MaxBodyLength) {
            body += line;
            body += "\r\n";
        }
    }
    file.Write(pending.data(), static_cast<UINT>(pending.size()));
    file.Close();
    if (keepBody) {
        if (body.GetLength() > MaxBodyLength)
            body = body.Left(MaxBodyLength);
        m_profile.MessageFields["Body"] = body;
    }
}

CString WebReportCheck::File(char kind, const CString& description, const CString& path)
{
    const CString& game = m_profile.GameFileName;
    if (kind == 'r') {
        const LONG number = m_host.ReportFile(path);
        return number >= 0 ? ReportNames::Report(m_profile.Reports, game, DWORD(number), CString()) : CString();
    }

    CMapStringToString& fields = m_profile.MessageFields;
    CString& body = fields["Body"];
    if (!body.IsEmpty()) {
        char* text = body.GetBuffer(body.GetLength());
        OemToCharBuffA(text, text, static_cast<DWORD>(body.GetLength()));
        body.ReleaseBuffer(body.GetLength());
    }
    fields["GameName"] = m_profile.Game;
    fields["To"] = "You";
    CString finalName;
    DWORD turn = 0;
    DWORD sequence = 0;
    switch (kind) {
    case 'p':
    case 'b':
    case 'h': {
        CString sender;
        if (WebDescription::ReadLetter(description, turn, sequence, sender)) {
            finalName = ReportNames::WebLetter(kind, m_profile.Letters, game, sender, turn, sequence);
            fields["From"] = sender;
            fields["Type"] = kind == 'p' ? "1" : kind == 'b' ? "3" : "2";
            fields["Turn"] = Decimal(turn);
        }
        break;
    }
    case 't':
        if (WebDescription::ReadListing(description, turn, sequence)) {
            fields["From"] = "Server";
            fields["Type"] = "1";
            finalName = ReportNames::WebListing(m_profile.Reports, game, turn, sequence);
            fields["Turn"] = Decimal(turn);
        }
        break;
    case 'i':
        fields["From"] = "GameMaster";
        fields["Type"] = "1";
        finalName = ReportNames::Invitation(m_profile.Letters, game);
        break;
    default:
        break;
    }
    m_host.ReportReceived(fields);
    return finalName;
}

DWORD WebCheckThreadProc(LPVOID argument)
{
    auto* profile = static_cast<CGameProfile*>(argument);
    if (profile == nullptr)
        return 0;
    return WebReportCheck(*profile, TheManager().Host).Run();
}
