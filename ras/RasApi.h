// The remote-access interface shared by librasapi32.so and the plug-in that loads it at run time.
//
// The plug-in never links the library: it finds each function by name (the *Proc types below)
// and passes the structures defined here. Every structure starts with its size field, which the
// caller sets to the structure's size before the call; a call that finds another value there
// fails with ERROR_INVALID_SIZE. Texts are NUL-terminated within their fields.
//
// A connection handle is a 32-bit number that the library hands out (0 is no connection), so the
// connection entry keeps its 412-byte layout in a 64-bit build.
//
// Results: 0 for success, otherwise one of the codes below (or ERROR_INVALID_PARAMETER 87,
// ERROR_INVALID_HANDLE 6 from platform/WinTypes.h).
//
// The library keeps its phone book and line state in a text file; see ras/README.md.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

#define RAS_API __attribute__((visibility("default")))

typedef DWORD HRASCONN;

// Field lengths, without the terminating NUL.
constexpr size_t RasMaxEntryName = 256;
constexpr size_t RasMaxDeviceType = 16;
constexpr size_t RasMaxDeviceName = 128;
constexpr size_t RasMaxPhoneNumber = 128;
constexpr size_t RasMaxCallbackNumber = 128;
constexpr size_t RasMaxUserName = 256;
constexpr size_t RasMaxPassword = 256;
constexpr size_t RasMaxDomain = 15;
constexpr size_t RasMaxAreaCode = 10;

// One active connection, as RasEnumConnectionsA lists it.
struct RasConnectionEntry {
    DWORD Size;                               // sizeof(RasConnectionEntry)
    HRASCONN Connection;
    CHAR EntryName[RasMaxEntryName + 1];
    CHAR DeviceType[RasMaxDeviceType + 1];
    CHAR DeviceName[RasMaxDeviceName + 1];
};
static_assert(sizeof(RasConnectionEntry) == 412, "connection entries are 412 bytes");

// What RasDialA dials with; RasGetEntryDialParamsA fills the credentials of an entry.
struct RasDialParameters {
    DWORD Size;                               // sizeof(RasDialParameters)
    CHAR EntryName[RasMaxEntryName + 1];
    CHAR PhoneNumber[RasMaxPhoneNumber + 1];  // empty: the entry's own number
    CHAR CallbackNumber[RasMaxCallbackNumber + 1];
    CHAR UserName[RasMaxUserName + 1];
    CHAR Password[RasMaxPassword + 1];
    CHAR Domain[RasMaxDomain + 1];
};
static_assert(sizeof(RasDialParameters) == 1052, "dial parameters are 1052 bytes");

// The properties of a phone-book entry. The library may ask for a larger buffer than this
// structure; the size field still holds sizeof(RasEntryProperties).
struct RasEntryProperties {
    DWORD Size;                               // sizeof(RasEntryProperties)
    DWORD Options;
    DWORD CountryId;
    DWORD CountryCode;
    CHAR AreaCode[RasMaxAreaCode + 1];
    CHAR LocalPhoneNumber[RasMaxPhoneNumber + 1];
    CHAR DeviceType[RasMaxDeviceType + 1];
    CHAR DeviceName[RasMaxDeviceName + 1];
    BYTE Reserved[1466];
};
static_assert(sizeof(RasEntryProperties) == 1768, "entry properties are 1768 bytes");

// One phone-book entry, as RasEnumEntriesA lists it.
struct RasPhoneBookEntry {
    DWORD Size;                               // sizeof(RasPhoneBookEntry)
    CHAR EntryName[RasMaxEntryName + 1];
};
static_assert(sizeof(RasPhoneBookEntry) == 264, "phone-book entries are 264 bytes");

#define ERROR_BUFFER_TOO_SMALL 603u             // *size (and *count) tell what is needed
#define ERROR_CANNOT_OPEN_PHONEBOOK 621u        // state file unreadable, locked too long, or another phone book named
#define ERROR_CANNOT_LOAD_PHONEBOOK 622u        // state file malformed (left as it is)
#define ERROR_CANNOT_FIND_PHONEBOOK_ENTRY 623u
#define ERROR_CANNOT_WRITE_PHONEBOOK 624u
#define ERROR_USER_DISCONNECTION 631u           // the dialling thread was stopped
#define ERROR_INVALID_SIZE 632u                 // a size field holds the wrong value
#define ERROR_LINE_BUSY 676u
#define ERROR_NO_ANSWER 678u
#define ERROR_NO_CARRIER 679u
#define ERROR_AUTHENTICATION_FAILURE 691u       // user name or password differ from the entry's

// Lists the active connections. *bufferSize is the size of `connections` in bytes; the first
// entry's size field must be set. Too small: ERROR_BUFFER_TOO_SMALL with *bufferSize the size
// needed and *count the number of connections. Half-made connections of failed dials are not listed.
typedef DWORD (*RasEnumConnectionsProc)(RasConnectionEntry* connections, LPDWORD bufferSize, LPDWORD count);

// Lists the entries of the phone book (`phoneBook` null or empty: the only one there is; `reserved`
// must be null), with the buffer protocol of RasEnumConnectionsA.
typedef DWORD (*RasEnumEntriesProc)(LPCSTR reserved, LPCSTR phoneBook, RasPhoneBookEntry* entries,
                                    LPDWORD bufferSize, LPDWORD count);

// Fills the user name, password and domain of the entry named in params->EntryName.
// *passwordRetrieved (may be null) tells whether a password is stored. ERROR_CANNOT_FIND_PHONEBOOK_ENTRY.
typedef DWORD (*RasGetEntryDialParamsProc)(LPCSTR phoneBook, RasDialParameters* params, BOOL* passwordRetrieved);

// Fills the properties of `entry`. A null `properties` or a *propertiesSize below the size needed
// gives ERROR_BUFFER_TOO_SMALL with the size needed in *propertiesSize. Device information is not
// kept: *deviceInfoSize (may be null) is set to 0.
typedef DWORD (*RasGetEntryPropertiesProc)(LPCSTR phoneBook, LPCSTR entry, RasEntryProperties* properties,
                                           LPDWORD propertiesSize, LPBYTE deviceInfo, LPDWORD deviceInfoSize);

// Dials params->EntryName and returns when the connection is up or has failed (only this
// synchronous form exists: `notifier` must be null). *connection must be 0 on entry. On success it
// receives the new connection. On a failure after the line was taken it receives the half-made
// connection, which the caller must hang up; ERROR_CANNOT_FIND_PHONEBOOK_ENTRY leaves it 0.
typedef DWORD (*RasDialProc)(LPVOID extensions, LPCSTR phoneBook, RasDialParameters* params, DWORD notifierType,
                             LPVOID notifier, HRASCONN* connection);

// Hangs up a connection, made or half-made. ERROR_INVALID_HANDLE when there is no such connection.
typedef DWORD (*RasHangUpProc)(HRASCONN connection);

extern "C" {
RAS_API DWORD RasEnumConnectionsA(RasConnectionEntry* connections, LPDWORD bufferSize, LPDWORD count);
RAS_API DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR phoneBook, RasPhoneBookEntry* entries, LPDWORD bufferSize,
                              LPDWORD count);
RAS_API DWORD RasGetEntryDialParamsA(LPCSTR phoneBook, RasDialParameters* params, BOOL* passwordRetrieved);
RAS_API DWORD RasGetEntryPropertiesA(LPCSTR phoneBook, LPCSTR entry, RasEntryProperties* properties,
                                     LPDWORD propertiesSize, LPBYTE deviceInfo, LPDWORD deviceInfoSize);
RAS_API DWORD RasDialA(LPVOID extensions, LPCSTR phoneBook, RasDialParameters* params, DWORD notifierType,
                       LPVOID notifier, HRASCONN* connection);
RAS_API DWORD RasHangUpA(HRASCONN connection);
}
