/*
 * Does the check thread's two jobs for a web game. A check pass reads the list page and records
 * each new row as a pending item. A fetch step downloads one pending item into a temporary file,
 * files it and tells the host. Both open their GET through OpenRequest, which reports a failed
 * session, connection or request itself, and both then ask RefusedAnswer, which turns a non-2xx
 * status into a status text. FetchInto streams the answer to disk and can keep a capped copy in
 * MessageFields["Body"]; File then picks the final name and fills the fields for the host. A
 * WebExchange::ClosedAtExit guard is held across each exchange, and every path also closes the
 * exchange itself before it reports.
 */
#include "plugin/web/WebReportCheck.h"

#include <string>

#include "platform/AfxParseURL.h"
#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/CHttpFile.h"
#include "platform/CInternetException.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/connectivity/NetworkGrant.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/ItemRow.h"
#include "plugin/profile/FinalName.h"
#include "plugin/profile/ReportNames.h"
#include "plugin/profile/TemporaryFile.h"
#include "plugin/web/ListPageReader.h"
#include "plugin/web/WebDescription.h"
#include "plugin/web/WebFailure.h"

namespace {

DWORD FlagsFor(DWORD service, DWORD flags)
{
    // Only the HTTPS service adds INTERNET_FLAG_SECURE, so the request runs over TLS; any other
    // service keeps the flags as given, e.g. INTERNET_FLAG_NO_CACHE_WRITE alone for an http
    // address.
    return service == AFX_INET_SERVICE_HTTPS ? flags | INTERNET_FLAG_SECURE : flags;
}

CString Decimal(DWORD value)
{
    CString text;
    // The cast makes the argument match %lu whatever width DWORD has; 42 gives "42".
    text.Format("%lu", static_cast<unsigned long>(value));
    return text;
}

} // namespace

WebReportCheck::WebReportCheck(CGameProfile& profile, HostNotifier& host) : TransferCheck(profile, host) {}

bool WebReportCheck::OpenRequest(const ConnectionSettings& settings, const CString& server, INTERNET_PORT port,
                                 const CString& object, DWORD flags)
{
    // A list never asked for is not an empty list: say so instead of "No messages.".
    CString failure;
    // The three failed outcomes each pick their text here; Request leaves failure empty and falls
    // through to the send.
    switch (m_profile.Web.Open(settings, server, port, "GET", object, flags)) {
    case WebExchange::Opened::NoSession: failure = "Can't create session."; break;
    case WebExchange::Opened::NoConnection: failure.Format("Can't connect to server \"%s\"", server.GetString()); break;
    case WebExchange::Opened::NoRequest: failure.Format("Can't access to \"%s\"", object.GetString()); break;
    case WebExchange::Opened::Request: break;
    }
    if (!failure.IsEmpty()) {
        // A partly built exchange is closed before the host hears of it, so the caller can simply
        // return without reading.
        m_profile.Web.Close();
        m_host.SendStatus(failure);
        m_host.UpdateState(StateAll, StateFailed | StateError);
        return false;
    }
    // A GET carries no body, hence the empty text. A CInternetException thrown while sending
    // reaches the caller's catch.
    m_profile.Web.Send(settings, server, port, CString());
    return true;
}

CString WebReportCheck::RefusedAnswer() const
{
    DWORD status = 0;
    // A status code that cannot be read counts as accepted and gives empty text. A 404, for
    // example, gives "The web interface answered with HTTP status 404.".
    if (!m_profile.Web.Request()->QueryInfoStatusCode(status) || (status >= 200 && status < 300))
        return CString();
    CString text;
    text.Format("The web interface answered with HTTP status %lu.", static_cast<unsigned long>(status));
    return text;
}

void WebReportCheck::CheckPass()
{
    m_host.UpdateState(StateAll, StateReady);
    DWORD service = 0;
    // An address AfxParseURL cannot split ends the pass silently: no status, and the state stays
    // Ready.
    if (!AfxParseURL(m_profile.CheckUrl, service, m_profile.CheckHost, m_profile.CheckObject, m_profile.CheckPort))
        return;
    NetworkGrant network;
    // The pass holds the network grant for its whole length; without it the pass does nothing.
    if (!AwaitNetwork(network))
        return;
    WebExchange::ClosedAtExit closes(m_profile.Web);
    try {
        m_host.SendStatus("Checking...");
        // Busy is cleared only on the successful path at the end; every failure path instead sets
        // the whole state to Failed + Error.
        m_host.UpdateState(0, StateBusy);
        int found = 0;
        // The live settings are copied once, so the whole pass uses one consistent set.
        const ConnectionSettings settings = TheManager().LiveSettings();
        if (!OpenRequest(settings, m_profile.CheckHost, m_profile.CheckPort, m_profile.CheckObject,
                         FlagsFor(service, INTERNET_FLAG_NO_CACHE_WRITE)))
            return;
        {
            CHttpFile* page = m_profile.Web.Request();
            const CString refused = RefusedAnswer();
            if (!refused.IsEmpty()) {
                m_profile.Web.Close();
                m_host.SendStatus(refused);
                m_host.UpdateState(StateAll, StateFailed | StateError);
                return;
            }
            ListPageReader reader;
            CString line;
            bool reading = true;
            // Each line read may complete zero or more table rows. Reading stops at the end of the
            // answer, or as soon as the item book's lock stays busy.
            while (reading && page->ReadString(line)) {
                for (const CString& row : reader.Add(line)) {
                    CHandledItem item;
                    // A row that is not a valid item row is skipped without any status.
                    if (!ItemRow::Parse(row, item))
                        continue;
                    // LockBusy ends the whole page, not just this row; items added before it stay
                    // recorded. found counts only New results, so 5 rows of which 2 were already
                    // known give 3.
                    const ItemBook::Added added = m_profile.Items.AddPending(item, ItemLockLimitMs);
                    if (added == ItemBook::Added::LockBusy) {
                        reading = false;
                        break;
                    }
                    if (added == ItemBook::Added::New)
                        ++found;
                }
            }
        }
        m_profile.Web.Close();
        ReportFound(found);
        // Busy is cleared only here, after the count has been reported.
        m_host.UpdateState(StateBusy, 0);
    } catch (const CInternetException& e) {
        m_profile.Web.Close();
        m_host.SendStatus(WebFailure::Text(e));
        m_host.UpdateState(StateAll, StateFailed | StateError);
    }
}

void WebReportCheck::FetchStep()
{
    CString key;
    CHandledItem item;
    CString folder;
    // Only a taken item goes on; every other TakeNext result ends the step with nothing to do.
    if (TakeNext(key, item, folder) != Next::Item)
        return;
    const char kind = char(item.kind);

    NetworkGrant network;
    if (!AwaitNetwork(network))
        return;
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    if (!AfxParseURL(item.locator, service, server, object, port))
        return;

    WebExchange::ClosedAtExit closes(m_profile.Web);
    TemporaryFile temporary;   // not filed, it is of no use: the item stays pending
    try {
        m_host.UpdateState(StateAll, StateReady);
        // Fields left over from the previous item must not reach this item's report.
        m_profile.MessageFields.RemoveAll();
        char tempPath[MAX_PATH] = {};
        // With 0 as the unique number, GetTempFileNameA creates a new empty "wt" file in the
        // item's folder; 0 as its result means failure, and the state stays Ready.
        if (GetTempFileNameA(folder, "wt", 0, tempPath) == 0) {
            m_host.SendStatus("Can't create unique file name.");
            return;
        }
        // From here the temporary object holds the path, so an exit before Keep removes the
        // partial file.
        temporary.Reset(tempPath);
        m_host.UpdateState(0, StateBusy);
        if (!OpenRequest(TheManager().LiveSettings(), server, port, object,
                         FlagsFor(service, INTERNET_FLAG_EXISTING_CONNECT)))
            return;
        const CString refused = RefusedAnswer();
        if (!refused.IsEmpty()) {
            m_profile.Web.Close();
            m_host.SendStatus(refused);
            m_host.UpdateState(StateAll, StateFailed | StateError);
            return;
        }
        // Reports ('r') keep no body; every other kind keeps a capped copy in "Body" for File.
        FetchInto(temporary.Path(), kind != 'r');
        m_profile.Web.Close();

        // Whatever filing finds, the item has been fetched once and for all.
        temporary.Keep();
        // The order matters: Keep, then File, then MarkHandled, then the rename. An item is
        // therefore handled even when filing yields no name, and its "wt" file stays under its
        // temporary name.
        const CString finalName = File(kind, item.name, temporary.Path());
        MarkHandled(key);
        if (!finalName.IsEmpty())
            FinalName::Give(temporary.Path(), finalName);
    } catch (const CInternetException& e) {
        m_profile.Web.Close();
        m_host.SendStatus(WebFailure::Text(e));
        m_host.UpdateState(StateAll, StateFailed | StateError);
    } catch (const CFileException& e) {
        m_profile.Web.Close();
        // A write failure on the temporary file goes to ReportFileError. The state is not changed
        // here, and the item stays pending.
        ReportFileError(e);
    }
}

void WebReportCheck::FetchInto(const CString& path, bool keepBody)
{
    CHttpFile& answer = *m_profile.Web.Request();
    // modeCreate truncates the empty file GetTempFileNameA already made.
    CFile file(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    std::string pending;
    CString body;
    CString line;
    while (answer.ReadString(line)) {
        pending.append(line.View());
        // Every line is written back with CRLF, so the file's line ends are CRLF whatever the
        // server sent.
        pending += "\r\n";
        // Writes go out in chunks of at least 64 KiB. With 100-byte lines (102 with CRLF) the
        // first write comes after 643 lines.
        if (pending.size() >= 64 * 1024) {
            file.Write(pending.data(), static_cast<UINT>(pending.size()));
            pending.clear();
        }
        // The body grows only while it is under the cap, so it can overshoot by at most one line
        // plus CRLF; the trim below cuts it back to MaxBodyLength.
        if (keepBody && body.GetLength() < MaxBodyLength) {
            body += line;
            body += "\r\n";
        }
    }
    // The remainder, which may be empty, is written after the last line.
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
        // A negative number from the host means it refused the report; the result is then an empty
        // name.
        const LONG number = m_host.ReportFile(path);
        return number >= 0 ? ReportNames::Report(m_profile.Reports, game, DWORD(number), CString()) : CString();
    }

    CMapStringToString& fields = m_profile.MessageFields;
    CString& body = fields["Body"];
    if (!body.IsEmpty()) {
        // The conversion works in place on the body's own buffer; releasing with the same length
        // keeps the string's length unchanged.
        char* text = body.GetBuffer(body.GetLength());
        OemToCharBuffA(text, text, static_cast<DWORD>(body.GetLength()));
        body.ReleaseBuffer(body.GetLength());
    }
    fields["GameName"] = m_profile.Game;
    fields["To"] = "You";
    CString finalName;
    DWORD turn = 0;
    DWORD sequence = 0;
    // Letters 'p', 'b' and 'h' get Type "1", "3" and "2"; a listing 't' is from Server, and an
    // invitation 'i' is from GameMaster, both with Type "1". A description that does not parse
    // leaves From, Type and Turn unset and the name empty. An unknown kind gets only Body,
    // GameName and To.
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
    // The host is told for every kind other than a report, whether or not a final name was found.
    m_host.ReportReceived(fields);
    return finalName;
}

DWORD WebCheckThreadProc(LPVOID profile)
{
    // The shared CheckThreadProc template runs the thread's loop and calls CheckPass and FetchStep
    // on a WebReportCheck.
    return CheckThreadProc<WebReportCheck>(profile);
}
