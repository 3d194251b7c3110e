/*
 * Checks a game's settings before an order is queued. Only a game whose TRNMode equals
 * GameKeys::Mail is checked. Each of SrvSMTP and ToSMTP that is absent or only blanks is named in
 * one message, together with a ready-made set command.
 */
#include "host/OrderReadiness.h"

#include <utility>
#include <vector>

#include "host/GameKeys.h"
#include "host/TextEscape.h"

std::optional<std::string> OrderReadiness::Missing(const std::string& name, const GameStore::Game& game)
{
    const auto& entries = game.content.entries;
    const auto value = [&entries](const char* key) {
        const auto found = entries.find(key);
        return found == entries.end() ? std::string() : found->second;
    };
    if (value("TRNMode") != std::to_string(GameKeys::Mail))
        return std::nullopt;
    const std::vector<std::pair<const char*, const char*>> needed = {
        {"SrvSMTP", "the outgoing mail server"}, {"ToSMTP", "the game server's address"}};
    std::string missing;
    std::string example;
    for (const auto& [key, meaning] : needed) {
        const std::string set = value(key);
        // A value made only of spaces and tabs counts as unset, just like an absent key.
        if (set.find_first_not_of(" \t") != std::string::npos)
            continue;
        missing += std::string(missing.empty() ? "" : " and ") + key + " (" + meaning + ")";
        example += std::string(" ") + key + "=...";
    }
    if (missing.empty())
        return std::nullopt;
    // example starts with a space, so a second space after index 0 means two keys are missing:
    // with both, example is " SrvSMTP=... ToSMTP=..." and the verb is "are".
    return "the mail game \"" + TextEscape::Escape(name) + "\" cannot send orders: " + missing +
           (example.find(' ', 1) == std::string::npos ? " is" : " are") + " not set (zelp game set " +
           TextEscape::Escape(name) + example + ")";
}
