// What a status text of the plug-in means to zelp: progress, the outcome of a check pass, or a
// failure and its cause. The plug-in's texts stay as they are; this is the one place that reads
// them, for the readable output (EventPrinter) and the exit status of `zelp fetch`.
//
// Failures are told apart by the form of the text, the plug-in's prescribed text followed by the
// cause ("Cannot log in to HOST:PORT: -ERR ..."):
//   Login          the server refused the login (an "-ERR" reply to the greeting, USER or PASS)
//   Network        no connection, or a connection lost or silent (connect, log-in steps broken
//                  off, counting, reading, retrieving, sending; the web interface unreachable)
//   Configuration  the game lacks a setting it needs (no POP3 or SMTP server, one set empty so
//                  that the connection names only ":PORT", no folder)
//   Other          every other failure (a file error, an HTTP status, the plug-in's own errors)
//
// Stateless; safe from any thread.
#pragma once

#include <string>

class PluginStatus {
public:
    // Incomplete: a report kept as it came after repeated cut-off copies (it counts as filed).
    enum class Kind { Progress, Found, Skipped, Incomplete, Failure, Other };
    enum class Cause { None, Network, Login, Configuration, Other };
    struct Reading {
        Kind kind = Kind::Other;
        Cause cause = Cause::None;
        int count = 0;   // Found, Skipped: the number the text gives
    };

    static Reading Read(const std::string& text);
    // "network", "login", "configuration", "other" (empty for None).
    static const char* CauseName(Cause cause);
};
