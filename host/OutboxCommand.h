// `zelp outbox [list] | show ID | remove ID`: the messages that wait for delivery (Outbox),
// without the plug-in.
//
//   list (the default)  one line per message, oldest first: ID, game, turn and the body's size
//                       in bytes, separated by tabs, each escaped with TextEscape
//   show ID             writes the message's body to standard output, byte for byte
//   remove ID           drops the message: it will not be handed over again
//
// Each returns the exit status (0) and throws ZelpError for an unknown ID or a file that
// cannot be read or removed. Main thread only.
#pragma once

#include <ostream>
#include <string>

class OutboxCommand {
public:
    OutboxCommand(std::string homePath, std::ostream& out, std::ostream& err);

    int List();
    int Show(const std::string& id);
    int Remove(const std::string& id);

private:
    std::string m_homePath;
    std::ostream& m_out;
    std::ostream& m_err;
};
