// Remote-access libraries that misbehave, built from this file with one definition each:
// OMIT_ENUMERATION leaves out RasEnumConnectionsA; OMIT_DIALLING leaves out RasDialA and
// RasHangUpA; STUBBORN_DIAL makes RasDialA first sleep for StubbornDialMs in its own code, deaf to
// a stop of its thread. Everything forwards to the real library's operations, so the calls still
// reach the state file's log.
#include <ctime>

#include "ras/RasLine.h"

namespace {
RasLine Line() { return RasLine(RasStateFile()); }
} // namespace

extern "C" {

#ifndef OMIT_ENUMERATION
RAS_API DWORD RasEnumConnectionsA(RasConnectionEntry* connections, LPDWORD bufferSize, LPDWORD count)
{
    return Line().EnumConnections(connections, bufferSize, count);
}
#endif

RAS_API DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR phoneBook, RasPhoneBookEntry* entries, LPDWORD bufferSize,
                              LPDWORD count)
{
    return Line().EnumEntries(reserved, phoneBook, entries, bufferSize, count);
}

RAS_API DWORD RasGetEntryDialParamsA(LPCSTR phoneBook, RasDialParameters* params, BOOL* passwordRetrieved)
{
    return Line().GetEntryDialParams(phoneBook, params, passwordRetrieved);
}

RAS_API DWORD RasGetEntryPropertiesA(LPCSTR phoneBook, LPCSTR entry, RasEntryProperties* properties,
                                     LPDWORD propertiesSize, LPBYTE deviceInfo, LPDWORD deviceInfoSize)
{
    return Line().GetEntryProperties(phoneBook, entry, properties, propertiesSize, deviceInfo, deviceInfoSize);
}

#ifndef OMIT_DIALLING
RAS_API DWORD RasDialA(LPVOID extensions, LPCSTR phoneBook, RasDialParameters* params, DWORD notifierType,
                       LPVOID notifier, HRASCONN* connection)
{
#ifdef STUBBORN_DIAL
    constexpr long StubbornDialMs = 6500;
    timespec pause {StubbornDialMs / 1000, (StubbornDialMs % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
#endif
    return Line().Dial(extensions, phoneBook, params, notifierType, notifier, connection);
}

RAS_API DWORD RasHangUpA(HRASCONN connection)
{
    return Line().HangUp(connection);
}
#endif

}
