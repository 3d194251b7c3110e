// The six operations of the remote-access library over its state file; the exported functions
// of RasApi.h call these with the file named by the environment (RasStateFile).
//
// Every call, failed or not, appends one line to the file's log: "call NAME ARG=VALUE... -> RESULT
// OUT=VALUE...", values escaped as in the file. The calls that cannot read or write the file
// return its error (ERROR_CANNOT_OPEN_PHONEBOOK, ERROR_CANNOT_LOAD_PHONEBOOK,
// ERROR_CANNOT_WRITE_PHONEBOOK) and log nothing. Passwords never reach the log.
//
// Parameters, results and buffer rules are those of RasApi.h. Dial holds the file's lock only
// before and after the dialling time, so other calls (and other processes) go on meanwhile; a
// layer thread that is being stopped (TerminateThread) ends its dialling within about
// DialSliceMs with ERROR_USER_DISCONNECTION.
//
// Thread safety: any thread, any number at once.
#pragma once

#include "ras/RasApi.h"
#include "ras/RasStateFile.h"

class RAS_API RasLine {
public:
    explicit RasLine(RasStateFile file);

    DWORD EnumConnections(RasConnectionEntry* connections, LPDWORD bufferSize, LPDWORD count) const;
    DWORD EnumEntries(LPCSTR reserved, LPCSTR phoneBook, RasPhoneBookEntry* entries, LPDWORD bufferSize,
                      LPDWORD count) const;
    DWORD GetEntryDialParams(LPCSTR phoneBook, RasDialParameters* params, BOOL* passwordRetrieved) const;
    DWORD GetEntryProperties(LPCSTR phoneBook, LPCSTR entry, RasEntryProperties* properties, LPDWORD propertiesSize,
                             LPBYTE deviceInfo, LPDWORD deviceInfoSize) const;
    DWORD Dial(LPVOID extensions, LPCSTR phoneBook, RasDialParameters* params, DWORD notifierType, LPVOID notifier,
               HRASCONN* connection) const;
    DWORD HangUp(HRASCONN connection) const;

    static constexpr unsigned DialSliceMs = 10;
    // What a connection shows as its device when the file names none.
    static constexpr const char* DefaultDeviceType = "modem";
    static constexpr const char* DefaultDeviceName = "Modem";

private:
    RasStateFile m_file;
};
