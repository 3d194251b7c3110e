// The messages handed to the plug-in that it has not yet reported sent, so that none is lost
// when the host ends before delivery: one file per message in HOME/outbox/, named after its ID
// (GameFileName's encoding) with ".msg", written atomically before the message is handed over
// and removed when the plug-in reports it sent.
//
// A message file holds "KEY=VALUE" lines in the escapes of SettingsFile: GameName, ID, Turn,
// Body (any bytes) and Queued (nanoseconds since 1970 when it was added, which orders the
// outbox). An ID names one message in the whole outbox, whatever its game.
//
// Reading never loses data: a file that does not read cleanly is reported as
// "zelp: warning: FILE: ..." and left where it is. File system failures throw ZelpError.
// Not thread-safe; zelp uses it from its main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/ZelpHome.h"

class Outbox {
public:
    struct Message {
        std::string game;
        std::string id;
        std::string turn;
        std::string body;
        int64_t queued = 0;
    };

    Outbox(const ZelpHome& home, std::ostream& warnings);

    // Throws a usage ZelpError for an empty ID or one too long for a file name.
    static void CheckId(const std::string& id);

    // Stores the message (setting `queued`); the home must exist. Throws ZelpError when a
    // message with the same ID waits already (unless `replace`: then it takes that one's place,
    // atomically), or for a bad ID.
    void Add(Message& message, bool replace = false) const;
    // The waiting messages, oldest first.
    std::vector<Message> List() const;
    std::optional<Message> Find(const std::string& id) const;
    // Removes the message with this ID; false when there is none. With `game`, only a message
    // for that game is removed.
    bool Remove(const std::string& id, const std::optional<std::string>& game = std::nullopt) const;

    std::string PathOf(const std::string& id) const;

private:
    std::optional<Message> Load(const std::string& path, const std::string& expectedId) const;
    void Warn(const std::string& text) const;

    const ZelpHome& m_home;
    std::ostream& m_warnings;
};
