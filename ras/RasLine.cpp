/*
 * Serves the library's calls from the phone-book state file. Each method does its work inside an
 * m_file.Update callback, which hands it the parsed RasState, and appends one CallLog line about
 * the call to the state's log. A nonzero status from Update wins over the call's own result. Dial
 * alone uses two updates. The first checks the arguments, draws the outcome and records a
 * half-made connection. Dial then sleeps outside the file for the outcome's time, and the second
 * update marks the connection up. EnumConnections lists only connections marked up.
 */
#include "ras/RasLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <cerrno>

#include "platform/Threads.h"

namespace {

// One log line: "NAME ARG=VALUE... -> RESULT OUT=VALUE...".
class CallLog {
public:
    explicit CallLog(const char* name) : m_text(name) {}

    CallLog& Arg(const char* key, const std::string& value)
    {
        m_text += ' ';
        m_text += key;
        m_text += '=';
        m_text += RasState::Escape(value);
        return *this;
    }
    CallLog& Arg(const char* key, DWORD value) { return Arg(key, std::to_string(value)); }
    CallLog& Result(DWORD result)
    {
        // Result(603) appends " -> 603"; arguments added after Result read as outputs, such as
        // count and needed.
        m_text += " -> " + std::to_string(result);
        return *this;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// A null or empty name means the library's only phone book; any other name makes the callers
// answer ERROR_CANNOT_OPEN_PHONEBOOK.
bool NamesOtherPhoneBook(LPCSTR phoneBook) { return phoneBook != nullptr && *phoneBook != '\0'; }

template <size_t N>
bool Terminated(const CHAR (&field)[N])
{
    // A NUL within the N bytes makes it safe to read the field as a C string.
    return std::memchr(field, '\0', N) != nullptr;
}

template <size_t N>
void CopyField(CHAR (&field)[N], const std::string& value)
{
    // The value is cut to N - 1 characters and always terminated; a 20-character value in
    // DeviceType keeps 16.
    const size_t length = std::min(value.size(), N - 1);
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
}

// The buffer protocol of both enumerations: the first entry's size field names the layout, a
// buffer too small gets the size and count needed.
template <class Entry, class Fill>
DWORD EnumerateInto(Entry* buffer, LPDWORD bufferSize, LPDWORD count, size_t n, Fill fill)
{
    // A null buffer is allowed only with *bufferSize 0, which is a size query.
    if (bufferSize == nullptr || count == nullptr || (buffer == nullptr && *bufferSize != 0))
        return ERROR_INVALID_PARAMETER;
    // The size field is checked only when the buffer has room for it. A non-null buffer offered
    // with size 0 skips the check.
    if (buffer != nullptr && *bufferSize >= sizeof(DWORD) && buffer->Size != sizeof(Entry))
        return ERROR_INVALID_SIZE;
    // The product is taken in 64 bits so it cannot wrap; a size above 4 GiB could not be reported
    // in a DWORD.
    const uint64_t needed = static_cast<uint64_t>(n) * sizeof(Entry);
    if (needed > 0xFFFFFFFFu)
        return ERROR_NOT_ENOUGH_MEMORY;
    // Three entries of 264 bytes need 792, so a 500-byte buffer gets 603 with *bufferSize 792 and
    // *count 3. With no entries, 0 bytes are needed and the call succeeds even with a null buffer.
    if (*bufferSize < needed) {
        *bufferSize = static_cast<DWORD>(needed);
        *count = static_cast<DWORD>(n);
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < n; ++i) {
        // Each entry is zeroed and given its size before fill, so bytes fill does not set are 0.
        std::memset(&buffer[i], 0, sizeof(Entry));
        buffer[i].Size = sizeof(Entry);
        fill(buffer[i], i);
    }
    *bufferSize = static_cast<DWORD>(needed);
    *count = static_cast<DWORD>(n);
    return 0;
}

void SleepSlice(unsigned ms)
{
    // tv_sec is 0, so ms must stay below 1000 for the nanosecond field to be valid.
    timespec pause {0, static_cast<long>(ms) * 1000000L};
    // After a signal the sleep resumes with the time that remains; any other error ends it early.
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

} // namespace

RasLine::RasLine(RasStateFile file) : m_file(std::move(file)) {}

DWORD RasLine::EnumConnections(RasConnectionEntry* connections, LPDWORD bufferSize, LPDWORD count) const
{
    // The offered size is saved first, because EnumerateInto overwrites *bufferSize and the log
    // must show what the caller gave.
    const DWORD given = bufferSize != nullptr ? *bufferSize : 0;
    DWORD result = 0;
    const DWORD status = m_file.Update([&](RasState& state) {
        // Half-made connections, those of dials that failed or are still running, are left out.
        std::vector<const RasConnection*> up;
        for (const RasConnection& c : state.Connections)
            if (c.Up)
                up.push_back(&c);
        result = EnumerateInto(connections, bufferSize, count, up.size(), [&](RasConnectionEntry& e, size_t i) {
            e.Connection = up[i]->Handle;
            CopyField(e.EntryName, up[i]->Entry);
            CopyField(e.DeviceType, DefaultDeviceType);
            // A connection without a device of its own gets the default device name.
            CopyField(e.DeviceName, up[i]->Device.empty() ? DefaultDeviceName : up[i]->Device);
        });
        CallLog log("RasEnumConnectionsA");
        log.Arg("buffer", given).Result(result);
        // count is logged only when the caller is told it, on success or on a buffer too small.
        if (result == 0 || result == ERROR_BUFFER_TOO_SMALL)
            log.Arg("count", static_cast<DWORD>(up.size()));
        state.AddLog(log.Text());
    });
    return status != 0 ? status : result;
}

DWORD RasLine::EnumEntries(LPCSTR reserved, LPCSTR phoneBook, RasPhoneBookEntry* entries, LPDWORD bufferSize,
                           LPDWORD count) const
{
    const DWORD given = bufferSize != nullptr ? *bufferSize : 0;
    DWORD result = 0;
    const DWORD status = m_file.Update([&](RasState& state) {
        // reserved is checked before the phone-book name, so a call with both wrong answers
        // ERROR_INVALID_PARAMETER.
        if (reserved != nullptr)
            result = ERROR_INVALID_PARAMETER;
        else if (NamesOtherPhoneBook(phoneBook))
            result = ERROR_CANNOT_OPEN_PHONEBOOK;
        else
            result = EnumerateInto(entries, bufferSize, count, state.Entries.size(),
                                   [&](RasPhoneBookEntry& e, size_t i) { CopyField(e.EntryName, state.Entries[i].Name); });
        CallLog log("RasEnumEntriesA");
        log.Arg("buffer", given).Result(result);
        if (result == 0 || result == ERROR_BUFFER_TOO_SMALL)
            log.Arg("count", static_cast<DWORD>(state.Entries.size()));
        state.AddLog(log.Text());
    });
    return status != 0 ? status : result;
}

DWORD RasLine::GetEntryDialParams(LPCSTR phoneBook, RasDialParameters* params, BOOL* passwordRetrieved) const
{
    DWORD result = 0;
    const DWORD status = m_file.Update([&](RasState& state) {
        CallLog log("RasGetEntryDialParamsA");
        if (params == nullptr) {
            result = ERROR_INVALID_PARAMETER;
        } else if (params->Size != sizeof(RasDialParameters)) {
            result = ERROR_INVALID_SIZE;
        } else if (!Terminated(params->EntryName)) {
            result = ERROR_INVALID_PARAMETER;
        } else {
            log.Arg("entry", params->EntryName);
            const RasPhoneEntry* entry = state.FindEntry(params->EntryName);
            if (NamesOtherPhoneBook(phoneBook)) {
                result = ERROR_CANNOT_OPEN_PHONEBOOK;
            } else if (entry == nullptr) {
                result = ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
            } else {
                CopyField(params->UserName, entry->UserName);
                CopyField(params->Password, entry->Password);
                CopyField(params->Domain, entry->Domain);
                if (passwordRetrieved != nullptr)
                    *passwordRetrieved = entry->Password.empty() ? FALSE : TRUE;
                result = 0;
            }
        }
        state.AddLog(log.Result(result).Text());
    });
    return status != 0 ? status : result;
}

DWORD RasLine::GetEntryProperties(LPCSTR phoneBook, LPCSTR entryName, RasEntryProperties* properties,
                                  LPDWORD propertiesSize, LPBYTE, LPDWORD deviceInfoSize) const
{
    const DWORD given = propertiesSize != nullptr ? *propertiesSize : 0;
    DWORD result = 0;
    const DWORD status = m_file.Update([&](RasState& state) {
        CallLog log("RasGetEntryPropertiesA");
        if (entryName != nullptr)
            log.Arg("entry", entryName);
        log.Arg("buffer", given);
        const RasPhoneEntry* entry = entryName != nullptr ? state.FindEntry(entryName) : nullptr;
        // The checks run in a fixed order, so a buffer that is too small is reported only for an
        // entry that exists. A known entry with *propertiesSize 0 gets 603 and 1768.
        if (propertiesSize == nullptr || entryName == nullptr) {
            result = ERROR_INVALID_PARAMETER;
        } else if (NamesOtherPhoneBook(phoneBook)) {
            result = ERROR_CANNOT_OPEN_PHONEBOOK;
        } else if (entry == nullptr) {
            result = ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        } else if (properties == nullptr || *propertiesSize < sizeof(RasEntryProperties)) {
            *propertiesSize = sizeof(RasEntryProperties);
            result = ERROR_BUFFER_TOO_SMALL;
        } else if (properties->Size != sizeof(RasEntryProperties)) {
            result = ERROR_INVALID_SIZE;
        } else {
            // Zeroing leaves Options, the country fields, AreaCode and Reserved at 0.
            std::memset(properties, 0, sizeof(RasEntryProperties));
            properties->Size = sizeof(RasEntryProperties);
            CopyField(properties->LocalPhoneNumber, entry->PhoneNumber);
            CopyField(properties->DeviceType, DefaultDeviceType);
            CopyField(properties->DeviceName, DefaultDeviceName);
            if (deviceInfoSize != nullptr)
                *deviceInfoSize = 0;
            result = 0;
        }
        log.Result(result);
        if (result == ERROR_BUFFER_TOO_SMALL)
            log.Arg("needed", static_cast<DWORD>(sizeof(RasEntryProperties)));
        state.AddLog(log.Text());
    });
    return status != 0 ? status : result;
}

DWORD RasLine::Dial(LPVOID, LPCSTR phoneBook, RasDialParameters* params, DWORD, LPVOID notifier,
                    HRASCONN* connection) const
{
    // The checks stop at the first failure, so *connection and Size are read only after their
    // pointers are known to be non-null.
    const bool wellFormed = params != nullptr && connection != nullptr && notifier == nullptr && *connection == 0
                            && params->Size == sizeof(RasDialParameters) && Terminated(params->EntryName)
                            && Terminated(params->PhoneNumber) && Terminated(params->UserName)
                            && Terminated(params->Password);
    DWORD result = 0;
    HRASCONN handle = 0;
    DWORD timeMs = 0;
    // The lambda reads result and handle when it is called, so each log line shows their values at
    // that moment.
    auto callLog = [&] {
        CallLog log("RasDialA");
        if (wellFormed)
            log.Arg("entry", params->EntryName).Arg("phone", params->PhoneNumber).Arg("user", params->UserName);
        log.Result(result);
        if (handle != 0)
            log.Arg("handle", handle);
        return log.Text();
    };

    // Taking the line: the outcome is drawn and the half-made connection recorded at once, so
    // dials from several processes each get their own outcome and handle.
    DWORD status = m_file.Update([&](RasState& state) {
        if (!wellFormed) {
            // Only a wrong size field gives ERROR_INVALID_SIZE; null pointers, a non-null
            // notifier, a nonzero *connection and unterminated texts give ERROR_INVALID_PARAMETER.
            result = params != nullptr && params->Size != sizeof(RasDialParameters) ? ERROR_INVALID_SIZE
                                                                                     : ERROR_INVALID_PARAMETER;
        } else if (NamesOtherPhoneBook(phoneBook)) {
            result = ERROR_CANNOT_OPEN_PHONEBOOK;
        } else if (const RasPhoneEntry* entry = state.FindEntry(params->EntryName); entry == nullptr) {
            result = ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        } else {
            // The outcome is drawn even when the credentials are wrong. A mismatch changes only a
            // successful outcome into 691; a drawn failure such as 678 stays as it is.
            const RasDialOutcome outcome = state.TakeDialOutcome();
            result = outcome.Result;
            timeMs = outcome.TimeMs;
            if (result == 0 && (entry->UserName != params->UserName || entry->Password != params->Password))
                result = ERROR_AUTHENTICATION_FAILURE;
            // Every dial that reaches an entry gets a handle and a connection recorded as not up,
            // whatever its result.
            handle = state.NewHandle();
            RasConnection made;
            made.Handle = handle;
            made.Entry = entry->Name;
            made.Up = false;
            state.Connections.push_back(made);
            // Returning here skips the log line; the dial is logged once, in the second update.
            return;
        }
        state.AddLog(callLog());
    });
    if (status != 0)
        return status;
    // Without a handle the dial failed before taking the line; it is already logged, and
    // *connection stays 0.
    if (handle == 0)
        return result;

    // The wait goes in slices, with cancellation checked before each. With timeMs 1000 and 300 ms
    // slices, the sleeps are 300, 300, 300 and 100. A cancelled dial ends with 631 and leaves its
    // half-made connection.
    for (uint64_t slept = 0; slept < timeMs; slept += DialSliceMs) {
        if (IsThreadCancelRequested()) {
            result = ERROR_USER_DISCONNECTION;
            break;
        }
        SleepSlice(static_cast<unsigned>(std::min<uint64_t>(DialSliceMs, timeMs - slept)));
    }

    status = m_file.Update([&](RasState& state) {
        RasConnection* made = state.FindConnection(handle);
        // Only a successful dial marks its connection up; failed dials leave it half-made for the
        // caller to hang up.
        if (result == 0) {
            if (made != nullptr)
                made->Up = true;
            else
                result = ERROR_USER_DISCONNECTION;   // hung up by someone else while dialling
        }
        state.AddLog(callLog());
    });
    *connection = handle;
    return status != 0 ? status : result;
}

DWORD RasLine::HangUp(HRASCONN connection) const
{
    DWORD result = 0;
    const DWORD status = m_file.Update([&](RasState& state) {
        auto it = std::find_if(state.Connections.begin(), state.Connections.end(),
                               [&](const RasConnection& c) { return c.Handle == connection; });
        // Handle 0 is never valid, even if some record holds it.
        if (connection == 0 || it == state.Connections.end()) {
            result = ERROR_INVALID_HANDLE;
        } else {
            state.Connections.erase(it);
            result = 0;
        }
        state.AddLog(CallLog("RasHangUpA").Arg("handle", connection).Result(result).Text());
    });
    return status != 0 ? status : result;
}
