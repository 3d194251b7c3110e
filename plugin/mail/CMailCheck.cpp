#include "plugin/mail/CMailCheck.h"

#include <climits>

#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/CSingleLock.h"
#include "platform/FileSystem.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/mail/CMessageDecoder.h"
#include "plugin/mail/CPop3Client.h"
#include "plugin/mail/MailClassifier.h"
#include "plugin/connectivity/NetworkGrant.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/ItemRow.h"
#include "plugin/profile/ReportNames.h"

namespace {

// atol as the 32-bit system read numbers, without its undefined result out of range.
long LeadingNumber(const CString& text)
{
    int i = 0;
    while (i < text.GetLength() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.GetLength() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

int MessageIndex(const CString& locator)
{
    const long value = LeadingNumber(locator);
    return value > INT_MAX - 1 ? INT_MAX - 1 : value < INT_MIN ? INT_MIN : int(value);
}

CString Lookup(const CMapStringToString& fields, const char* key)
{
    CString value;
    fields.Lookup(key, value);
    return value;
}

} // namespace

std::atomic<DWORD> CMailCheck::IdleMs{2000};

CMailCheck::CMailCheck(CGameProfile& profile, HostNotifier& host) : m_profile(profile), m_host(host) {}

DWORD CMailCheck::Run()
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

void CMailCheck::CheckPass()
{
    m_host.UpdateState(StateAll, StateReady);
    NetworkGrant network;
    const NetworkGrant::Outcome outcome = network.Wait(m_profile.StopCheckEvent, NetworkLimitMs);
    if (outcome != NetworkGrant::Granted) {
        m_stopRequested = outcome == NetworkGrant::Stopped;
        return;
    }
    m_host.SendStatus("Checking...");
    m_host.UpdateState(0, StateBusy);

    CPop3Client* client = m_profile.MailboxClient;
    if (client != nullptr && client->Open()) {
        int found = 0;
        int skipped = 0;
        CMapStringToString& fields = m_profile.MessageFields;
        const long count = client->Stat();
        for (long i = 0; i < count && i < INT_MAX; ++i) {
            if (!client->Top(int(i), fields)) {
                // A count the server cannot back up must not keep the pass going without a link.
                if (client->IsBroken())
                    break;
                continue;
            }
            if (!MailClassifier::Matches(Lookup(fields, "from:"), m_profile.FrmPOP3) ||
                !MailClassifier::Matches(Lookup(fields, "subject:"), m_profile.SubjPOP3)) {
                ++skipped;
                continue;
            }
            // The item is made from its cells directly: a Message-ID holding table tags must not
            // be able to change where its message is fetched from.
            CString position;
            position.Format("%ld", i);
            const CHandledItem item = ItemRow::Make(MailClassifier::Classify(Lookup(fields, "subject:")),
                                                    Lookup(fields, "message-id:"), position);
            const CString key = ItemRow::Key(item.name);
            CSingleLock lock(&m_profile.ItemLock);
            if (!lock.Lock(ItemLockLimitMs))
                break;
            void* known = nullptr;
            if (!m_profile.HandledItems.Lookup(key, known) && !m_profile.PendingItems.Lookup(key, known)) {
                m_profile.PendingItems.SetAt(key, new CHandledItem(item));
                ++found;
            }
        }
        client->Quit();
        CString text;
        if (found == 0)
            text = "No messages.";
        else
            text.Format("%d new message(s) found.", found);
        m_host.SendStatus(text);
        if (skipped > 0) {
            text.Format("%d message(s) was skipped.", skipped);
            m_host.SendStatus(text);
        }
    }
    m_host.UpdateState(StateBusy, 0);
    network.Release();
}

void CMailCheck::FetchStep()
{
    CString key;
    CString locator;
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
            kind = char(item->kind);
            if (kind == 'r')
                break;
        }
    }
    if (!pending) {
        CMessageDecoder(m_profile, m_host).JoinSections();
        return;
    }
    const CString& folder = MailClassifier::FiledAsReport(kind) ? m_profile.Reports : m_profile.Letters;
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
    m_host.UpdateState(StateAll, StateReady | StateBusy);
    CPop3Client* client = m_profile.MailboxClient;
    if (client == nullptr || !client->Open())
        return;

    try {
        char tempPath[MAX_PATH] = {};
        if (GetTempFileNameA(folder, "mt", 0, tempPath) == 0) {
            m_host.SendStatus("Can't create unique file name.");
        } else {
            const CString retrieved(tempPath);
            CFile file(retrieved, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
            const BOOL copied = client->Retrieve(MessageIndex(locator), file);
            file.Close();
            if (!copied) {
                // The message stays on the server and pending; a partial copy is of no use.
                DeleteFileA(retrieved);
                m_host.SendStatus("Unspecified POP3 error");
                m_host.UpdateState(StateAll, StateFailed | StateError);
            } else {
                CString finalName;
                CString namedFile;
                {
                    CSingleLock lock(&m_profile.ItemLock, TRUE);
                    File(kind, folder, retrieved, finalName, namedFile);
                    void* record = nullptr;
                    if (m_profile.PendingItems.Lookup(key, record)) {
                        m_profile.PendingItems.RemoveKey(key);
                        void* previous = nullptr;
                        if (m_profile.HandledItems.Lookup(key, previous))
                            delete static_cast<CHandledItem*>(previous);
                        m_profile.HandledItems.SetAt(key, record);
                    }
                    if (m_profile.PendingItems.GetCount() == 0)
                        m_host.UpdateState(StateBusy, 0);
                }
                if (!finalName.IsEmpty())
                    CFile::Rename(namedFile, finalName);
            }
        }
    } catch (const CFileException& error) {
        CString text;
        text.Format("I/O error (%lu)", static_cast<unsigned long>(error.m_lOsError));
        text.Replace("\r\n", "");
        m_host.SendStatus(text);
        m_host.UpdateState(StateAll, StateFailed | StateError);
    }
    client->Quit();
    network.Release();
}

void CMailCheck::File(char kind, const CString& folder, const CString& retrieved, CString& finalName,
                      CString& namedFile)
{
    CMessageDecoder decoder(m_profile, m_host);
    CMapStringToString& fields = m_profile.MessageFields;
    const CString& game = m_profile.GameFileName;

    if (kind == 'r') {
        CString decoded = retrieved;
        if (!decoder.DecodeAttachment(decoded))
            return;
        const LONG number = m_host.ReportFile(decoded);
        if (number >= 0)
            finalName = ReportNames::Report(folder, game, DWORD(number), ReportNames::ExtensionOf(decoded));
        if (!decoder.WasSection())
            DeleteFileA(retrieved);
        namedFile = decoded;
        return;
    }

    if (kind != 'p' && kind != 'b' && kind != 'h' && kind != 't' && kind != 'i')
        return;
    if (!decoder.ParseMessage(retrieved))
        return;
    const DWORD turn = DWORD(LeadingNumber(fields["Turn"]));
    switch (kind) {
    case 't':
        fields["From"] = "Server";
        fields["Type"] = "1";
        finalName = ReportNames::MailListing(folder, game, turn);
        break;
    case 'i':
        fields["From"] = "GameMaster";
        fields["Type"] = "1";
        finalName = ReportNames::Invitation(folder, game);
        break;
    default:
        fields["Type"] = kind == 'p' ? "1" : kind == 'b' ? "3" : "2";
        finalName = ReportNames::MailLetter(kind, folder, game, fields["From"], turn);
        break;
    }
    fields["GameName"] = m_profile.Game;
    if (fields["To"].IsEmpty())
        fields["To"] = "You";
    namedFile = retrieved;
    m_host.ReportReceived(fields);
}

DWORD MailCheckThreadProc(LPVOID param)
{
    auto* profile = static_cast<CGameProfile*>(param);
    if (profile == nullptr)
        return 0;
    CMailCheck check(*profile, TheManager().Host);
    return check.Run();
}
