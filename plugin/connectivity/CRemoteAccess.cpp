#include "plugin/connectivity/CRemoteAccess.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/WindowMessages.h"
#include "plugin/HostNotifier.h"
#include "plugin/HostProtocol.h"

namespace {

// A library that claims more lines, or a larger entry, than this is not believed.
constexpr DWORD MaxConnections = 4096;
constexpr DWORD MaxEntryPropertiesBytes = 64 * 1024;
constexpr DWORD MaxPhoneBookEntries = 4096;

} // namespace

CRemoteAccess::CRemoteAccess(const HostNotifier& host) : m_host(host) {}

CRemoteAccess::~CRemoteAccess() = default;

void CRemoteAccess::PostStatus(const char* staticText) const
{
    // A window that is gone or a full queue loses the text, as a sent one would be lost.
    PostMessageA(m_host.HostWindow(), m_host.HostMessage(), HostCode::NotifyStatus,
                 reinterpret_cast<LPARAM>(staticText));
}

BOOL CRemoteAccess::ListEntries(CStringList& names) const
{
    const auto enumerate = Find<RasEnumEntriesProc>("RasEnumEntriesA");
    if (enumerate == nullptr)
        return FALSE;
    std::vector<RasPhoneBookEntry> entries(1);
    DWORD size = sizeof(RasPhoneBookEntry);
    DWORD count = 0;
    entries[0].Size = sizeof(RasPhoneBookEntry);
    DWORD result = enumerate(nullptr, nullptr, entries.data(), &size, &count);
    if (result == ERROR_BUFFER_TOO_SMALL) {
        const DWORD needed = (size + sizeof(RasPhoneBookEntry) - 1) / sizeof(RasPhoneBookEntry);
        if (needed == 0 || needed > MaxPhoneBookEntries)
            return FALSE;
        entries.assign(needed, RasPhoneBookEntry{});
        entries[0].Size = sizeof(RasPhoneBookEntry);
        size = needed * sizeof(RasPhoneBookEntry);
        count = 0;
        result = enumerate(nullptr, nullptr, entries.data(), &size, &count);
    }
    if (result != 0 || count > entries.size())
        return FALSE;
    for (DWORD i = 0; i < count; ++i) {
        const CHAR* name = entries[i].EntryName;
        names.AddTail(CString(name, static_cast<int>(strnlen(name, sizeof entries[i].EntryName))));
    }
    return TRUE;
}

bool CRemoteAccess::NewConnectionList(DWORD count)
{
    m_connections.reset();
    m_connectionCount = 0;
    m_connections.reset(new (std::nothrow) RasConnectionEntry[count]());
    if (!m_connections)
        return false;
    m_connections[0].Size = sizeof(RasConnectionEntry);
    m_connectionCount = count;
    return true;
}

BOOL CRemoteAccess::IsDialupUp()
{
    const auto enumerate = Find<RasEnumConnectionsProc>("RasEnumConnectionsA");
    if (enumerate == nullptr)
        return TRUE;
    if (!NewConnectionList(1))
        return FALSE;
    DWORD size = sizeof(RasConnectionEntry);
    DWORD count = 0;
    // A failure, more than one line included, counts as up: dialling again would not help.
    if (enumerate(m_connections.get(), &size, &count) != 0)
        return TRUE;
    return count > 0 ? TRUE : FALSE;
}

BOOL CRemoteAccess::DialEntry(const CString& entry)
{
    const int length = entry.GetLength();
    // A name cut to fit, or cut at an embedded zero, would dial another entry.
    if (length == 0 || static_cast<size_t>(length) > RasMaxEntryName
        || std::memchr(static_cast<const char*>(entry), '\0', static_cast<size_t>(length)) != nullptr)
        return FALSE;

    m_entryProperties.reset();
    m_dialParameters.reset(new (std::nothrow) RasDialParameters());
    if (!m_dialParameters)
        return FALSE;
    RasDialParameters& params = *m_dialParameters;
    params.Size = sizeof(RasDialParameters);
    std::memcpy(params.EntryName, static_cast<const char*>(entry), static_cast<size_t>(length));

    const auto getDialParams = Find<RasGetEntryDialParamsProc>("RasGetEntryDialParamsA");
    if (getDialParams == nullptr)
        return FALSE;
    BOOL passwordRetrieved = FALSE;
    if (getDialParams(nullptr, &params, &passwordRetrieved) != 0)
        return FALSE;

    const auto getProperties = Find<RasGetEntryPropertiesProc>("RasGetEntryPropertiesA");
    if (getProperties == nullptr)
        return FALSE;
    DWORD needed = 0;
    getProperties(nullptr, params.EntryName, nullptr, &needed, nullptr, nullptr);
    if (needed == 0 || needed > MaxEntryPropertiesBytes)
        return FALSE;
    // Never smaller than the structure: a library that asks for less would have us write the size
    // field, and read the phone number, past the buffer.
    DWORD bytes = std::max<DWORD>(needed, sizeof(RasEntryProperties));
    m_entryProperties.reset(new (std::nothrow) std::byte[bytes]());
    if (!m_entryProperties)
        return FALSE;
    auto* properties = new (m_entryProperties.get()) RasEntryProperties();
    properties->Size = sizeof(RasEntryProperties);
    if (getProperties(nullptr, params.EntryName, properties, &bytes, nullptr, nullptr) == 0) {
        const size_t number = strnlen(properties->LocalPhoneNumber, RasMaxPhoneNumber);
        std::memcpy(params.PhoneNumber, properties->LocalPhoneNumber, number);
        params.PhoneNumber[number] = '\0';
    }
    // Otherwise the number stays empty, and the library dials the entry's own number.

    const auto dial = Find<RasDialProc>("RasDialA");
    if (dial == nullptr)
        return FALSE;
    PostStatus(DialingText);
    HRASCONN connection = 0;
    const DWORD result = dial(nullptr, nullptr, &params, 0, nullptr, &connection);
    // The buffer outlives the call; the password need not.
    explicit_bzero(params.Password, sizeof params.Password);
    if (result == 0)
        return TRUE;
    PostStatus(HangupText);
    const auto hangUp = Find<RasHangUpProc>("RasHangUpA");
    if (hangUp != nullptr && connection != 0)
        hangUp(connection);
    return FALSE;
}

BOOL CRemoteAccess::HangUpAll()
{
    PostStatus(HangupText);
    const auto enumerate = Find<RasEnumConnectionsProc>("RasEnumConnectionsA");
    if (enumerate == nullptr)
        return FALSE;
    DWORD listed = 0;
    for (int attempt = 1;; ++attempt) {
        if (!NewConnectionList(attempt == 1 ? 1 : listed))
            return FALSE;
        DWORD size = m_connectionCount * static_cast<DWORD>(sizeof(RasConnectionEntry));
        DWORD reported = 0;
        const DWORD result = enumerate(m_connections.get(), &size, &reported);
        if (result == 0) {
            // Only what the list holds: a count beyond it would read past the buffer.
            listed = std::min(reported, m_connectionCount);
            break;
        }
        // More lines than the list holds (they may come up between two calls): enlarge and
        // retry a few times; any other failure leaves nothing known to hang up.
        if (reported <= m_connectionCount || reported > MaxConnections || attempt == EnumerationAttempts) {
            m_connections.reset();
            m_connectionCount = 0;
            return FALSE;
        }
        listed = reported;
    }
    const auto hangUp = Find<RasHangUpProc>("RasHangUpA");
    if (hangUp == nullptr)
        return FALSE;
    for (DWORD i = 0; i < listed; ++i)
        hangUp(m_connections[i].Connection);
    m_connections.reset();
    m_connectionCount = 0;
    return TRUE;
}
