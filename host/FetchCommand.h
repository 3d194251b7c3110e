// `zelp fetch [GAME...]`: one check of the games, then fetching until nothing found is left, for
// scripts and cron. Without GAME: every game.
//
// A game whose settings lack what its check needs (GameReadiness) fails with one line on
// standard error, without loading the plug-in. The games are fetched one after another, each in a session of its own (PluginSession with only
// that game), so every status text the plug-in sends belongs to the game at hand. For each game:
// the plug-in is started, asked for a check, and served until the check pass found nothing, until
// the plug-in says nothing is pending any more (the ready state after its last fetch step, sent
// once the last item is recorded as handled) and every message found was filed (a letter handed
// over, a report's turn asked for, a report kept as incomplete; otherwise a short grace for
// reports joined from sections), until it reports a failure (state with StateFailed), or until
// its time limit (Options::seconds, for each game) passes. The game's settings are written back as after
// a run. Then one summary line: "fetched Filed=N;Game=NAME;Pending=N;Skipped=N;Failed=0|1[;Cause=C]"
// (readable: "NAME: 4 filed, 0 pending, 2 skipped").
//
// A failure's cause is read from the last failure text before the failed state (PluginStatus);
// a check pass without a result within the time limit counts as a network failure.
//
// Exit status: 0 when every check succeeded (messages may still be pending at the time limit);
// else the status of the first game that failed: NetworkStatus, LoginStatus,
// ConfigurationStatus, or 1 for any other failure (and for SIGINT/SIGTERM). An unknown GAME, no
// games at all, a game whose settings cannot be read or
// lack what the check needs is a configuration failure. Errors before
// the plug-in runs throw ZelpError. Main thread only; one per process.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/PluginStatus.h"

class PluginSession;

class FetchCommand {
public:
    static constexpr int NetworkStatus = 3;
    static constexpr int LoginStatus = 4;
    static constexpr int ConfigurationStatus = 5;
    static constexpr double DefaultSeconds = 120;
    // After the plug-in said nothing is pending: time for the reports joined from sections.
    static constexpr double JoinGraceSeconds = 3;
    // A Direct game's server has been quiet this long: every missing report was asked for.
    static constexpr double DirectQuietSeconds = 3;

    struct Options {
        std::vector<std::string> games;   // empty: every game
        double seconds = DefaultSeconds;  // for each game
    };

    FetchCommand(std::string homePath, std::string pluginPath, Options options, FILE* out, std::ostream& err);
    int Run();

    // The exit status of a failure of that cause.
    static int StatusOf(PluginStatus::Cause cause);

private:
    struct Tally;
    // Fetches one game until its end or `seconds` pass; false when zelp was asked to stop.
    bool FetchGame(const std::string& name, double seconds, Tally& tally);
    // Serves the plug-in of one game until `done`, `deadline` or a stop, then finishes the
    // session. `early` is an end a hook may set meanwhile (a grace or quiet time). When the
    // deadline passes before the plug-in was `heard` from, `silence` says so, as a network
    // failure. False when zelp was asked to stop.
    bool Serve(PluginSession& session, const std::string& name, std::chrono::steady_clock::time_point deadline,
               const std::optional<std::chrono::steady_clock::time_point>& early, const std::function<bool()>& done,
               const bool& heard, const std::string& silence, Tally& tally);
    // A Direct game: its server is asked for every missing turn right after the login, so the
    // fetch ends once nothing more arrived for DirectQuietSeconds after the login or the last
    // report; a report still on its way then is asked for again by the next fetch.
    bool FetchDirectGame(const std::string& name, double seconds, Tally& tally);

    std::string m_homePath;
    std::string m_pluginPath;
    Options m_options;
    FILE* m_out;
    std::ostream& m_err;
};
