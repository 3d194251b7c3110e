/*
 * Carries out the check thread's two kinds of work for a POP3 game. CheckPass opens the profile's
 * MailboxClient and reads each header with Top, then filters and classifies it. It adds an item
 * whose locator is the message's 0-based position. FetchStep later turns that locator back into a
 * number with MessageIndex and retrieves the message into a temporary file. It passes that file to
 * File, which decodes and names it by kind. Both steps take a NetworkGrant from AwaitNetwork
 * before touching the server.
 */
#include "plugin/mail/CMailCheck.h"

#include <climits>

#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/FileSystem.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/mail/CMessageDecoder.h"
#include "plugin/mail/CPop3Client.h"
#include "plugin/mail/MailClassifier.h"
#include "plugin/connectivity/NetworkGrant.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/ItemRow.h"
#include "plugin/profile/FinalName.h"
#include "plugin/profile/ReportNames.h"
#include "plugin/profile/TemporaryFile.h"

namespace {

// atol as the 32-bit system read numbers, without its undefined result out of range.
long LeadingNumber(const CString& text)
{
    // " -12x" skips the blank, reads the sign and gives -12; text without digits gives 0.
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
    // Clamped to INT_MIN through INT_MAX - 1 so the cast to int is defined. A locator "3" gives 3,
    // the number CheckPass used for Top.
    return value > INT_MAX - 1 ? INT_MAX - 1 : value < INT_MIN ? INT_MIN : int(value);
}

CString Lookup(const CMapStringToString& fields, const char* key)
{
    CString value;
    fields.Lookup(key, value);
    return value;
}

// The name that identifies a message: its Message-ID. Without one, the headers that tell messages
// apart stand in for it, so a second message without an ID is not taken for the first.
CString MessageName(const CMapStringToString& fields)
{
    const CString id = Lookup(fields, "message-id:");
    if (!id.IsEmpty())
        return id;
    // Two messages without an ID get different names whenever their date, sender or subject
    // differ.
    return "<no message-id; date " + Lookup(fields, "date:") + "; from " + Lookup(fields, "from:") + "; subject " +
           Lookup(fields, "subject:") + ">";
}

} // namespace

CMailCheck::CMailCheck(CGameProfile& profile, HostNotifier& host) : TransferCheck(profile, host) {}

void CMailCheck::CheckPass()
{
    m_host.UpdateState(StateAll, StateReady);
    NetworkGrant network;
    // A pass that gets no network grant sends no status and never opens the mailbox.
    if (!AwaitNetwork(network))
        return;
    m_host.SendStatus("Checking...");
    m_host.UpdateState(0, StateBusy);

    CPop3Client* client = m_profile.MailboxClient;
    if (client == nullptr || !client->Open()) {
        // A missing client has no LastError to ask, so a fixed text is sent instead.
        Failed(client != nullptr ? client->LastError() : CString("The game has no POP3 server to check."));
    } else {
        int found = 0;
        int skipped = 0;
        CMapStringToString& fields = m_profile.MessageFields;
        const long count = client->Stat();
        // Why the pass saw less than the whole mailbox, when it did.
        CString lost = client->LastError();
        // The i < INT_MAX bound keeps int(i) in range for Top even if Stat returns a larger count.
        for (long i = 0; i < count && i < INT_MAX; ++i) {
            if (!client->Top(int(i), fields)) {
                // A count the server cannot back up must not keep the pass going without a link.
                if (client->IsBroken()) {
                    lost = client->LastError();
                    break;
                }
                // One unreadable header on a working link is passed over and not counted as
                // skipped.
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
            // The position is the loop index in decimal: the fourth header read gets "3", which
            // FetchStep hands to Retrieve through MessageIndex.
            position.Format("%ld", i);
            const CHandledItem item = ItemRow::Make(MailClassifier::Classify(Lookup(fields, "subject:")),
                                                    MessageName(fields), position);
            const ItemBook::Added added = m_profile.Items.AddPending(item, ItemLockLimitMs);
            // A busy ItemLock ends the pass; the headers not yet read wait for the next pass.
            if (added == ItemBook::Added::LockBusy)
                break;
            // An item already recorded is not counted, so found counts only new messages.
            if (added == ItemBook::Added::New)
                ++found;
        }
        client->Quit();
        ReportFound(found);
        if (skipped > 0) {
            CString text;
            text.Format("%d message(s) was skipped.", skipped);
            m_host.SendStatus(text);
        }
        if (!lost.IsEmpty())
            Failed(lost);
    }
    m_host.UpdateState(StateBusy, 0);
    network.Release();
}

void CMailCheck::FetchStep()
{
    CString key;
    CHandledItem item;
    CString folder;
    switch (TakeNext(key, item, folder)) {
    case Next::Nothing:
        // With nothing pending, an idle step joins multi-part reports, and only when sections are
        // waiting.
        if (m_profile.SectionsWaiting())
            CMessageDecoder(m_profile, m_host).JoinSections();
        return;
    case Next::NoFolder: return;
    case Next::Item: break;
    }
    const char kind = char(item.kind);

    NetworkGrant network;
    if (!AwaitNetwork(network))
        return;
    m_host.UpdateState(StateAll, StateReady | StateBusy);
    CPop3Client* client = m_profile.MailboxClient;
    if (client == nullptr || !client->Open()) {
        // Tried again at every idle step: said once, not every two seconds.
        const CString cause = client != nullptr ? client->LastError() : CString();
        // Three steps failing with the same cause send it once, and a different cause is sent
        // again. A success in between clears m_fetchFailure. A null client's empty cause is never
        // sent.
        if (!cause.IsEmpty() && cause != m_fetchFailure)
            Failed(cause);
        m_fetchFailure = cause;
        return;
    }
    m_fetchFailure.Empty();

    try {
        char tempPath[MAX_PATH] = {};
        // With 0 as its unique number, GetTempFileNameA creates the empty file in `folder`. On
        // failure it returns 0, and no file exists to clean up.
        if (GetTempFileNameA(folder, "mt", 0, tempPath) == 0) {
            m_host.SendStatus("Can't create unique file name.");
        } else {
            // Until it is filed the copy is of no use: a failed or broken-off step removes it, and
            // the message stays on the server and pending.
            TemporaryFile retrieved{CString(tempPath)};
            CFile file(retrieved.Path(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
            const BOOL copied = client->Retrieve(MessageIndex(item.locator), file);
            // The file is closed before filing so the decoder reads a complete copy. A
            // CFileException from here or Retrieve skips filing, and `retrieved` then removes the
            // file.
            file.Close();
            if (!copied) {
                m_host.SendStatus("Unspecified POP3 error");
                Failed(client->LastError());
            } else {
                CString finalName;
                CString namedFile;
                // Only Done keeps the file and marks the item. Again lets `retrieved` remove it,
                // leaving the item pending for the next idle step.
                if (File(key, kind, folder, retrieved.Path(), finalName, namedFile) == Filing::Done) {
                    retrieved.Keep();
                    MarkHandled(key);
                    if (!finalName.IsEmpty())
                        FinalName::Give(namedFile, finalName);
                }
            }
        }
    } catch (const CFileException& error) {
        ReportFileError(error);
    }
    // Quit is reached after a caught CFileException too, so the session ends whatever filing did.
    client->Quit();
    network.Release();
}

void CMailCheck::Failed(const CString& cause)
{
    // An empty cause sets the failed state without a status text.
    if (!cause.IsEmpty())
        m_host.SendStatus(cause);
    m_host.UpdateState(StateAll, StateFailed | StateError);
}

CMailCheck::Filing CMailCheck::File(const CString& key, char kind, const CString& folder, const CString& retrieved,
                                    CString& finalName, CString& namedFile)
{
    CMessageDecoder decoder(m_profile, m_host);
    CMapStringToString& fields = m_profile.MessageFields;
    const CString& game = m_profile.GameFileName;

    if (kind == 'r') {
        CString decoded = retrieved;
        // DecodeAttachment takes the retrieved path in `decoded` and leaves the decoded file's
        // path there. A failed decode is Done, so the raw copy is kept and the item counts as
        // handled.
        if (!decoder.DecodeAttachment(decoded))
            return Filing::Done;
        if (decoder.WasIncomplete()) {
            TemporaryFile partial(decoded);
            // With IncompleteAttempts 3, a returned count of 1 or 2 gives Again, and `partial`
            // then removes the torn decoded file; 3 or more keeps it.
            if (m_profile.Items.NoteFailure(key) < IncompleteAttempts)
                return Filing::Again;
            // Kept as it came rather than lost: the host is not asked for a turn of a torn report.
            partial.Keep();
            finalName = ReportNames::IncompleteReport(folder, game, ReportNames::ExtensionOf(decoded));
            namedFile = decoded;
            // The raw message is deleted once the partial decode is kept, so only the incomplete
            // report remains.
            DeleteFileA(retrieved);
            CString text;
            text.Format("The report arrived incomplete %d times; kept as %s.", IncompleteAttempts,
                        finalName.GetString());
            m_host.SendStatus(text);
            return Filing::Done;
        }
        const LONG number = m_host.ReportFile(decoded);
        // A negative number from ReportFile leaves finalName empty, so the decoded report keeps
        // its name.
        if (number >= 0)
            finalName = ReportNames::Report(folder, game, DWORD(number), ReportNames::ExtensionOf(decoded));
        // A section's raw copy is left in place; any other raw copy is deleted once it has been
        // decoded.
        if (!decoder.WasSection())
            DeleteFileA(retrieved);
        namedFile = decoded;
        return Filing::Done;
    }

    // Any other kind is Done with nothing parsed: the raw copy stays under its temporary name and
    // the item counts as handled.
    if (kind != 'p' && kind != 'b' && kind != 'h' && kind != 't' && kind != 'i')
        return Filing::Done;
    if (!decoder.ParseMessage(retrieved))
        return Filing::Done;
    // A missing or non-numeric Turn gives turn 0.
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
        // Type is "1" for 'p', "3" for 'b' and "2" for 'h'.
        fields["Type"] = kind == 'p' ? "1" : kind == 'b' ? "3" : "2";
        finalName = ReportNames::MailLetter(kind, folder, game, fields["From"], turn);
        break;
    }
    fields["GameName"] = m_profile.Game;
    if (fields["To"].IsEmpty())
        fields["To"] = "You";
    // For these kinds the raw message itself receives the final name.
    namedFile = retrieved;
    m_host.ReportReceived(fields);
    return Filing::Done;
}

DWORD MailCheckThreadProc(LPVOID profile)
{
    // The loop and thread handling belong to the shared template, which runs it with CMailCheck as
    // the check.
    return CheckThreadProc<CMailCheck>(profile);
}
