// `zelp game set|unset|show|remove|list|keys`: the games' settings maps, without the plug-in.
//
//   set [--force] NAME KEY=VALUE...   stores the keys (each argument split at its first "="),
//                                     creating the game when it is new. Each key and value is
//                                     checked first (GameKeys); --force stores them as given
//   set NAME --mail|--web|--direct [KEY=VALUE...]
//                                     stores the keys given, then lists what that connection type
//                                     needs and what of it the game still lacks
//   unset NAME KEY...                 removes keys; the plug-in then uses its default
//   show [--all] NAME                 prints the map, one KEY=VALUE per line in byte order of the
//                                     keys, escaped as in the settings file; passwords as *****;
//                                     the plug-in's own keys (and @tag, @version) only with --all
//   remove NAME                       deletes the game's settings and its remembered report turn
//   list                              prints the names of all games, one per line, escaped
//   keys                              documents every key (GameKeys::Describe)
//
// A mail game without a subject filter (SubjPOP3) gets a warning when set: every message of the
// mailbox would be filed as its own. Each returns the exit status (0) and throws ZelpError for an
// unknown game, a bad argument or a file that cannot be read or written. Main thread only.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/GameKeys.h"

class GameCommand {
public:
    GameCommand(std::string homePath, std::ostream& out, std::ostream& err);

    int Set(const std::string& name, const std::vector<std::string>& assignments, bool force = false,
            std::optional<GameKeys::Mode> listFor = std::nullopt);
    int Unset(const std::string& name, const std::vector<std::string>& keys);
    int Show(const std::string& name, bool all = false);
    int Remove(const std::string& name);
    int List();
    int Keys();

private:
    std::string m_homePath;
    std::ostream& m_out;
    std::ostream& m_err;
};
