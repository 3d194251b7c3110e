/*
 * Decides whether a game lacks the settings its connection type needs for sending or checking.
 * Missing looks up the game's TRNMode, finds the first Needs row for that step and mode, and names
 * every key of that row that is absent, blank or (for PortDirect) zero. It returns one line with
 * each key's meaning from GameKeys and a ready `zelp game set` command.
 */
#include "host/GameReadiness.h"

#include <string_view>
#include <vector>

#include "host/GameKeys.h"
#include "host/TextEscape.h"

namespace {

// One row of requirements: the keys a mode needs for one step.
struct Need {
    GameReadiness::Step step;
    uint32_t mode;
    std::vector<const char*> keys;
};

// Rows are searched in order and the first with a matching step and mode decides. So each step and
// mode pair has at most one row; Web sending has none and never reports anything.
const Need Needs[] = {
    {GameReadiness::Step::Sending, GameKeys::Mail, {"SrvSMTP", "ToSMTP"}},
    {GameReadiness::Step::Checking, GameKeys::Mail, {"SrvPOP3", "UsrPOP3"}},
    {GameReadiness::Step::Checking, GameKeys::Web, {"URL"}},
    {GameReadiness::Step::Checking, GameKeys::Direct, {"Direct", "PortDirect", "Race"}},
    {GameReadiness::Step::Sending, GameKeys::Direct, {"Direct", "PortDirect", "Race"}},
};

// "outgoing mail (SMTP) server" of "mail: outgoing mail (SMTP) server".
std::string Meaning(const char* key)
{
    const GameKeys::Key* known = GameKeys::Find(key);
    std::string meaning = known != nullptr ? known->meaning : "";
    const size_t colon = meaning.find(": ");
    return colon == std::string::npos ? meaning : meaning.substr(colon + 2);
}

} // namespace

std::optional<std::string> GameReadiness::Missing(const std::string& name, const GameStore::Game& game, Step step)
{
    const auto& entries = game.content.entries;
    // Absent keys read as empty text, the same as keys set to nothing.
    const auto value = [&entries](const char* key) {
        const auto found = entries.find(key);
        return found == entries.end() ? std::string() : found->second;
    };
    // Compared as text against "0", "1" or "2". A game without TRNMode, or with any other
    // spelling, matches no row and counts as ready.
    const std::string mode = value("TRNMode");
    for (const Need& need : Needs) {
        if (need.step != step || mode != std::to_string(need.mode))
            continue;
        std::string missing;
        std::string example;
        int count = 0;
        for (const char* key : need.keys) {
            // Port 0 is the plug-in's "no server".
            const bool unsetPort = std::string_view(key) == "PortDirect" && value(key) == "0";
            // A value of only spaces and tabs counts as missing, as does "0" for PortDirect.
            if (value(key).find_first_not_of(" \t") != std::string::npos && !unsetPort)
                continue;
            missing += std::string(missing.empty() ? "" : " and ") + key + " (" + Meaning(key) + ")";
            example += std::string(" ") + key + "=...";
            ++count;
        }
        // The first matching row is final: all its keys are present, so the game is ready for this
        // step.
        if (count == 0)
            return std::nullopt;
        // A mail game lacking only ToSMTP yields: the mail game "NAME" cannot send orders: ToSMTP
        // (the game server's address that orders go to) is not set (zelp game set NAME
        // ToSMTP=...).
        return std::string("the ") + GameKeys::ModeName(need.mode) + " game \"" + TextEscape::Escape(name) +
               "\" cannot " + (step == Step::Sending ? "send orders" : "be checked") + ": " + missing +
               (count == 1 ? " is" : " are") + " not set (zelp game set " + TextEscape::Escape(name) + example + ")";
    }
    return std::nullopt;
}
