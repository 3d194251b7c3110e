// `zelp dialup ...`: sets up and shows the remote-access library's state file (ras/README.md),
// which the plug-in's dial-up thread reads through the library: the phone book, the connections
// that are up, what the next dials do, and the log of the calls made.
//
//   list                 one line per entry: name, user, phone, domain, and "password" when
//                        one is stored (never the password itself), separated by tabs
//   add NAME [--user U] [--password P | --password -] [--phone N] [--domain D] [--replace]
//                        adds an entry (--password - reads it from the first line of the
//                        standard input); an entry of that name is refused unless --replace
//   remove NAME          removes an entry
//   lines                one line per connection: handle, entry, device, and "up" or
//                        "partial" (a half-made connection of a failed dial)
//   next [OUTCOME...]    without outcomes prints the queue of dial outcomes, one per line;
//                        with, replaces it. OUTCOME is RESULT or RESULT/MS: RESULT is connect,
//                        busy, no-answer, no-carrier, bad-password or a number (0 connects,
//                        others fail with that code), MS the milliseconds the dial takes. Each
//                        dial takes the first outcome; the last one stays for every later dial.
//   log                  the calls made, oldest first
// Every value is printed escaped with TextEscape.
//
// The file is $POSTRIDER_RAS_STATE when set and not empty, else HOME/ras-state (StatePath);
// zelp points the plug-in at the same file. Changes go through RasStateFile::Update (locked,
// atomic), so a running plug-in never sees half a file and no change is lost.
//
// Each returns the exit status (0); a bad argument throws a usage ZelpError, an unknown entry,
// a malformed file or one that cannot be read or written ZelpError. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ras/RasState.h"

class DialupCommand {
public:
    struct Entry {
        std::string name;
        std::string user;
        std::string password;
        std::string phone;
        std::string domain;
    };

    // $POSTRIDER_RAS_STATE when set and not empty, else HOME/ras-state.
    static std::string StatePath(const std::string& homePath);

    static RasDialOutcome ParseOutcome(const std::string& word);
    static std::string OutcomeWord(const RasDialOutcome& outcome);

    DialupCommand(std::string homePath, std::ostream& out);

    int List();
    int Add(const Entry& entry, bool replace);
    int Remove(const std::string& name);
    int Lines();
    int Next(const std::vector<std::string>& outcomes);
    int Log();

private:
    RasState Read() const;
    void Update(const std::function<void(RasState&)>& change) const;

    std::string m_homePath;
    std::string m_path;
    std::ostream& m_out;
};
