// Whether a game can send an order the way its settings say, checked before the order is queued,
// so a mail game with no SMTP server or no recipient is told what is missing at once instead of
// failing later in the plug-in.
//
// A mail game (TRNMode 1) needs SrvSMTP (the outgoing mail server) and ToSMTP (the game server's
// address); both are empty by default. Web and Direct games are not checked here.
//
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "host/GameStore.h"

class OrderReadiness {
public:
    // One line that names what is missing and how to set it, or nothing when the game is ready.
    static std::optional<std::string> Missing(const std::string& name, const GameStore::Game& game);
};
