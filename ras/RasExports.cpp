// The library's exported functions: each serves one call with the state file the environment names.
#include <exception>
#include <new>

#include "platform/ThreadCancelled.h"
#include "ras/RasApi.h"
#include "ras/RasLine.h"

namespace {

// Nothing thrown may cross the C interface; running out of memory is the only failure left.
template <class Call>
DWORD Serve(Call call)
{
    try {
        // Each call opens its own RasLine on a new RasStateFile; nothing kept in these objects
        // outlives the call.
        return call(RasLine(RasStateFile()));
    } catch (const ThreadCancelled&) {
        // Cancellation is rethrown, so it unwinds past the export to whatever owns the thread
        // instead of turning into an error code.
        throw;
    } catch (...) {
        // Any other exception, e.g. std::bad_alloc while building a log line, becomes this code.
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace

extern "C" {

RAS_API DWORD RasEnumConnectionsA(RasConnectionEntry* connections, LPDWORD bufferSize, LPDWORD count)
{
    // Arguments are passed on untouched; all checking of pointers and sizes is done in RasLine.
    return Serve([&](const RasLine& line) { return line.EnumConnections(connections, bufferSize, count); });
}

RAS_API DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR phoneBook, RasPhoneBookEntry* entries, LPDWORD bufferSize,
                              LPDWORD count)
{
    return Serve([&](const RasLine& line) { return line.EnumEntries(reserved, phoneBook, entries, bufferSize, count); });
}

RAS_API DWORD RasGetEntryDialParamsA(LPCSTR phoneBook, RasDialParameters* params, BOOL* passwordRetrieved)
{
    return Serve([&](const RasLine& line) { return line.GetEntryDialParams(phoneBook, params, passwordRetrieved); });
}

RAS_API DWORD RasGetEntryPropertiesA(LPCSTR phoneBook, LPCSTR entry, RasEntryProperties* properties,
                                     LPDWORD propertiesSize, LPBYTE deviceInfo, LPDWORD deviceInfoSize)
{
    return Serve([&](const RasLine& line) {
        return line.GetEntryProperties(phoneBook, entry, properties, propertiesSize, deviceInfo, deviceInfoSize);
    });
}

RAS_API DWORD RasDialA(LPVOID extensions, LPCSTR phoneBook, RasDialParameters* params, DWORD notifierType,
                       LPVOID notifier, HRASCONN* connection)
{
    // Dial may block for the whole dial time, and all of it runs inside Serve's try.
    return Serve([&](const RasLine& line) {
        return line.Dial(extensions, phoneBook, params, notifierType, notifier, connection);
    });
}

RAS_API DWORD RasHangUpA(HRASCONN connection)
{
    // A connection that is made and a half-made one are hung up the same way.
    return Serve([&](const RasLine& line) { return line.HangUp(connection); });
}

}
