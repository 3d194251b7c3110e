// The arguments of a message to send, as `zelp send` and the `send` command of `zelp run` take
// them:
//
//   GAME --id ID [--turn T] (--body TEXT | --body-file FILE) [--replace] [--timeout SECONDS]
//
// --replace (zelp send only) lets the message take the place of one with the same ID that waits
// in the outbox.
// Options may also be written --id=ID; "--" ends the options, so a game name may begin with "-".
// --timeout belongs to `zelp send` only, and --body-file - (the standard input) as well, since
// the standard input of a run carries its commands. The body file is read whole, byte for byte
// (at most AtomicFile::MaxSize bytes).
//
// Parse throws a usage ZelpError for a bad argument and ZelpError for a body file that cannot be
// read. Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/Outbox.h"

class SendArguments {
public:
    static constexpr double DefaultTimeout = 120;

    struct Parsed {
        Outbox::Message message;
        double timeout = DefaultTimeout;
        bool replace = false;
    };

    // `commandLine`: the words of `zelp send` (else of a run's `send` command).
    static Parsed Parse(const std::vector<std::string>& words, bool commandLine);
};
