// Whether a game's settings hold what its connection type needs for a step, checked before the
// plug-in is asked, so a missing setting is named at once instead of failing later (or, for a
// web check without an address, never being tried).
//
//   sending an order   a mail game (TRNMode 1) needs SrvSMTP and ToSMTP
//   checking           a mail game needs SrvPOP3 and UsrPOP3, a web game (TRNMode 0) URL
// A setting of blanks counts as missing; the keys' meanings come from GameKeys. Direct games,
// and web orders, are left to the plug-in.
//
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "host/GameStore.h"

class GameReadiness {
public:
    enum class Step { Sending, Checking };
    // One line that names what is missing and how to set it, or nothing when the game is ready.
    static std::optional<std::string> Missing(const std::string& name, const GameStore::Game& game, Step step);
};
