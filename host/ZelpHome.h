// The home folder of zelp and its layout:
//   HOME/games/     one settings file per game (GameStore)
//   HOME/turns/     the last report turn the host accepted, per game (GameStore)
//   HOME/registry/  the registry files the layer keeps for the plug-in
//   HOME/reports/NAME/  default reports folder of each game (NAME as GameFileName encodes it;
//                       games set up before kept HOME/reports itself, and keep it)
//   HOME/letters/NAME/  default letters folder of each game
//   HOME/archive/   what the plug-in handed over: a copy of every report and a line per report
//                   and letter (ReceivedArchive)
//   HOME/outbox/    the messages handed to the plug-in and not yet reported sent (Outbox)
//   HOME/ras-state  the remote-access library's phone book and line state (zelp dialup)
//   HOME/lock       held by the zelp that runs the plug-in (HomeLock)
//
// The constructor checks that the home is usable; with `create` it makes the home and its
// folders when they are missing. Without `create` a missing home is not an error (Exists() is
// false), so reading commands on a fresh machine simply find no games. A home that is not a
// folder, or cannot be read (or written, with `create`), throws ZelpError with the reason.
// Paths are absolute. Not thread-safe; zelp uses it from its main thread.
#pragma once

#include <optional>
#include <string>

class ZelpHome {
public:
    // --home when given, else $ZELP_HOME when set and not empty, else ~/.zelp.
    static std::string Choose(const std::optional<std::string>& option);

    ZelpHome(const std::string& path, bool create);

    bool Exists() const { return m_exists; }
    const std::string& Root() const { return m_root; }
    std::string Games() const { return m_root + "/games"; }
    std::string Turns() const { return m_root + "/turns"; }
    std::string Registry() const { return m_root + "/registry"; }
    std::string Reports() const { return m_root + "/reports"; }
    std::string Letters() const { return m_root + "/letters"; }
    // A game's own default folders.
    std::string ReportsOf(const std::string& game) const;
    std::string LettersOf(const std::string& game) const;
    std::string Archive() const { return m_root + "/archive"; }
    std::string Outbox() const { return m_root + "/outbox"; }
    std::string RasState() const { return m_root + "/ras-state"; }

    // Creates `folder` when it is missing; throws ZelpError when it cannot, or is no folder.
    static void EnsureFolder(const std::string& folder);

private:
    std::string m_root;
    bool m_exists = false;
};
