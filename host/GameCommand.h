// `zelp game set|show|remove|list`: the games' settings maps, without the plug-in.
//
//   set NAME KEY=VALUE...   stores the keys (each argument split at its first "="; the key must
//                           not be empty), creating the game when it is new
//   show NAME               prints the map, one KEY=VALUE per line in byte order of the keys,
//                           escaped as in the settings file
//   remove NAME             deletes the game's settings and its remembered report turn
//   list                    prints the names of all games, one per line, escaped
//
// Each returns the exit status (0) and throws ZelpError for an unknown game, a bad argument or
// a file that cannot be read or written. Main thread only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class GameCommand {
public:
    GameCommand(std::string homePath, std::ostream& out, std::ostream& err);

    int Set(const std::string& name, const std::vector<std::string>& assignments);
    int Show(const std::string& name);
    int Remove(const std::string& name);
    int List();

private:
    std::string m_homePath;
    std::ostream& m_out;
    std::ostream& m_err;
};
