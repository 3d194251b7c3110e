// The phone book and line state of the remote-access library, and its text form (ras/README.md).
//
// A plain value: parse a file's text into it, change it, format it back. RasStateFile does the
// locked reading and writing; a program that sets up entries or lines (a test, a command of the
// host) uses both. Not thread-safe: one object per thread.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"
#include "ras/RasApi.h"

struct RasPhoneEntry {
    std::string Name;          // at most RasMaxEntryName bytes; unique
    std::string UserName;
    std::string Password;
    std::string PhoneNumber;
    std::string Domain;
};

struct RasConnection {
    HRASCONN Handle = 0;       // unique, non-zero
    std::string Entry;
    std::string Device;        // shown as the connection's device name
    bool Up = true;            // false: half-made by a failed dial, waiting to be hung up
};

// How one dial ends: Result 0 connects, anything else fails with that code, after TimeMs.
struct RasDialOutcome {
    DWORD Result = 0;
    DWORD TimeMs = 0;
};

class RAS_API RasState {
public:
    // Parses `text`. On a malformed line returns false with "line N: reason" in *error and leaves
    // the object as it was. Blank lines and lines starting with '#' are skipped (and not kept).
    bool Parse(std::string_view text, std::string* error);
    // The text form: entries, connections, dial outcomes, the handle counter, then the log.
    std::string Format() const;

    const RasPhoneEntry* FindEntry(std::string_view name) const;
    // The connection with that handle (made or half-made), or null.
    RasConnection* FindConnection(HRASCONN handle);
    // A handle never handed out by this state before.
    HRASCONN NewHandle();
    // The outcome of the next dial: the first one queued, removed unless it is the last;
    // success at once when none is queued.
    RasDialOutcome TakeDialOutcome();
    // Appends one log line (the text after "call "), dropping the oldest beyond LogLimit.
    void AddLog(const std::string& line);

    // Percent-escapes '%', '=', blanks, control bytes and DEL, so a value is one field of one line.
    static std::string Escape(std::string_view value);
    // Reverses Escape; false for a '%' not followed by two hex digits.
    static bool Unescape(std::string_view text, std::string& value);

    static constexpr size_t LogLimit = 1000;

    std::vector<RasPhoneEntry> Entries;
    std::vector<RasConnection> Connections;   // in the order they were made
    std::deque<RasDialOutcome> DialOutcomes;
    HRASCONN NextHandle = 1;                  // never below the largest handle + 1 after Parse
    std::deque<std::string> Log;
};
