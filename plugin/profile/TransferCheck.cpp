/*
 * Implements the loop that every check thread shares and the helpers that the transports'
 * CheckPass and FetchStep call. Run waits on the profile's two events, with IdleMs as the
 * time-out, and sends each outcome to one of the two virtual steps. AwaitNetwork sets the stop
 * flag that Run tests before each wait. RunCheckThread builds the check through the given factory
 * and runs it on the calling thread.
 */
#include "plugin/profile/TransferCheck.h"

#include "platform/CFileException.h"
#include "platform/Wait.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"
#include "plugin/connectivity/NetworkGrant.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/ItemRow.h"

std::atomic<DWORD> TransferCheck::IdleMs{2000};

TransferCheck::TransferCheck(CGameProfile& profile, HostNotifier& host) : m_profile(profile), m_host(host) {}

DWORD TransferCheck::Run()
{
    // StopCheckEvent comes first: when both events are signalled, the wait reports the lower
    // index, so a stop wins over a pending check.
    const HANDLE events[2] = {m_profile.StopCheckEvent, m_profile.CheckNowEvent};
    while (!m_stopRequested) {
        // IdleMs is read again on each turn, so a changed value takes effect at the next wait.
        switch (WaitForMultipleObjects(2, events, FALSE, IdleMs.load())) {
        case WAIT_OBJECT_0 + 1: CheckPass(); break;
        case WAIT_TIMEOUT: FetchStep(); break;
        default: return 1;   // the stop-check event (or a wait that cannot work: end, never spin)
        }
    }
    return 1;
}

bool TransferCheck::AwaitNetwork(NetworkGrant& network)
{
    const NetworkGrant::Outcome outcome = network.Wait(m_profile.StopCheckEvent, NetworkLimitMs);
    // The stop is only recorded: the step goes on to unwind normally, and Run ends before its next
    // wait.
    if (outcome == NetworkGrant::Stopped)
        m_stopRequested = true;
    return outcome == NetworkGrant::Granted;
}

TransferCheck::Next TransferCheck::TakeNext(CString& key, CHandledItem& item, CString& folder)
{
    if (!m_profile.Items.NextPending(key, item))
        return Next::Nothing;
    // The item's kind picks the folder setting, so an empty reports folder blocks only report
    // items.
    folder = ItemRow::FiledAsReport(char(item.kind)) ? m_profile.Reports : m_profile.Letters;
    if (folder.IsEmpty()) {
        m_host.SendStatus("Empty reports or mail directory.");
        return Next::NoFolder;
    }
    return Next::Item;
}

void TransferCheck::MarkHandled(const CString& key)
{
    // The state changes only when the item list reports true; per the header, that happens with
    // the last pending item.
    if (m_profile.Items.MarkHandled(key))
        m_host.UpdateState(StateBusy, 0);
}

void TransferCheck::ReportFound(int found)
{
    CString text;
    if (found == 0)
        text = "No messages.";
    else
        text.Format("%d new message(s) found.", found);
    m_host.SendStatus(text);
}

void TransferCheck::ReportFileError(const CFileException& error)
{
    m_host.ReportFileError(error.m_lOsError);
}

DWORD RunCheckThread(LPVOID profile, std::unique_ptr<TransferCheck> (*make)(CGameProfile&, HostNotifier&))
{
    if (profile == nullptr)
        return 0;
    // The check returned by the factory lives only for this statement and is destroyed when Run
    // returns.
    return make(*static_cast<CGameProfile*>(profile), TheManager().Host)->Run();
}
