// The help texts of zelp: `zelp --help`, `zelp help COMMAND` and `zelp COMMAND --help`.
// Stateless; safe from any thread.
#pragma once

#include <string>

class HelpText {
public:
    // The help of a command ("game", "run", "send", "outbox", "convert", "menu", "dialup", "net",
    // "settings", "inbox", "show"; the first word counts); anything else gives the overview.
    static std::string For(const std::string& topic);
};
