/*
 * Runs zelp fetch. Run checks the requested names against the store. For each game it loads the
 * settings and checks readiness. It then fetches through FetchGame, or through FetchDirectGame
 * when TRNMode is Direct, and prints one "fetched" summary. Both fetch paths install hooks that
 * turn the plug-in's status texts, states and filings into a Tally and into flags read by a done
 * predicate. Serve then pumps the session until it is done, the deadline passes or a stop comes,
 * and finishes it. The first failing game's cause becomes the exit status.
 */
#include "host/FetchCommand.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "host/EventPrinter.h"
#include "host/GameKeys.h"
#include "host/GameReadiness.h"
#include "host/GameStore.h"
#include "host/PluginSession.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"
#include "plugin/HostProtocol.h"

// One game's counts: found from the check's results, filed as items are handed over, and skipped
// as last reported. Fail sets the failure, and Run also sets it directly for a configuration
// problem.
struct FetchCommand::Tally {
    int found = 0;
    int filed = 0;
    int skipped = 0;
    bool failed = false;
    PluginStatus::Cause cause = PluginStatus::Cause::None;
    // Clamped at zero because filed may outrun found: found 2 and filed 3 gives 0.
    int Pending() const { return std::max(0, found - filed); }
    // The first failure's cause is the game's.
    void Fail(PluginStatus::Cause why)
    {
        if (!failed) {
            failed = true;
            cause = why;
        }
    }
};

namespace {

using Clock = PluginSession::Clock;

// A pump's end is fixed when it begins, while a hook may set an earlier `end` (a grace or quiet
// time) during it: until one is set, pump in short slices so that it is seen when it comes.
Clock::time_point PumpEnd(Clock::time_point deadline, const std::optional<Clock::time_point>& end)
{
    // With the deadline 10 s away and no early end, a pump lasts 250 ms. Once a hook sets an end 3
    // s ahead, the pump runs up to it. A pump never runs past the deadline.
    return std::min(deadline, end ? *end : Clock::now() + std::chrono::milliseconds(250));
}

Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

FetchCommand::FetchCommand(std::string homePath, std::string pluginPath, Options options, FILE* out,
                           std::ostream& err)
    : m_homePath(std::move(homePath)),
      m_pluginPath(std::move(pluginPath)),
      m_options(std::move(options)),
      m_out(out),
      m_err(err)
{
}

int FetchCommand::StatusOf(PluginStatus::Cause cause)
{
    // Causes without a status of their own, Other and None included, map to the general failure
    // status.
    switch (cause) {
    case PluginStatus::Cause::Network: return NetworkStatus;
    case PluginStatus::Cause::Login: return LoginStatus;
    case PluginStatus::Cause::Configuration: return ConfigurationStatus;
    default: return ZelpError::FailureStatus;
    }
}

int FetchCommand::Run()
{
    const ZelpHome home(m_homePath, true);
    const GameStore store(home, m_err);
    std::vector<std::string> names;
    {
        // An empty store fails first. Every requested name is checked before any game is fetched,
        // so a typo starts no plug-in.
        const std::vector<std::string> all = store.List();
        if (all.empty())
            throw ZelpError("no games to fetch (zelp game set NAME --mail sets one up)", ConfigurationStatus);
        const std::set<std::string> known(all.begin(), all.end());
        for (const std::string& name : m_options.games)
            if (known.count(name) == 0)
                throw ZelpError("unknown game \"" + TextEscape::Escape(name) + "\" (zelp game list shows the games)",
                                ConfigurationStatus);
        // Requested names keep their order as given, so a repeated name is fetched twice.
        names = m_options.games.empty() ? all : m_options.games;
    }

    EventPrinter summary(m_out, home.Root());
    int status = 0;
    bool anyFetched = false;
    for (const std::string& name : names) {
        Tally tally;
        bool goOn = true;
        std::optional<GameStore::Game> game;
        // A load error is reported and counts as this game's configuration failure; the remaining
        // games still run.
        try {
            game = store.Load(name);
        } catch (const ZelpError& error) {
            m_err << "zelp: " << error.what() << std::endl;
        }
        if (!game) {
            tally.failed = true;
            tally.cause = PluginStatus::Cause::Configuration;
        } else {
            const auto mode = game->content.entries.find("TRNMode");
            // Only an explicit TRNMode equal to GameKeys::Direct takes the Direct path; a missing
            // key takes FetchGame.
            const bool direct =
                mode != game->content.entries.end() && mode->second == std::to_string(GameKeys::Direct);
            if (const std::optional<std::string> missing =
                    GameReadiness::Missing(name, *game, GameReadiness::Step::Checking)) {
                m_err << "zelp: " << *missing << std::endl;
                tally.failed = true;
                tally.cause = PluginStatus::Cause::Configuration;
            } else {
                goOn = direct ? FetchDirectGame(name, m_options.seconds, tally)
                              : FetchGame(name, m_options.seconds, tally);
            }
        }
        anyFetched = true;
        HostWindow::Map fields{{"Game", name},
                               {"Filed", std::to_string(tally.filed)},
                               {"Pending", std::to_string(tally.Pending())},
                               {"Skipped", std::to_string(tally.skipped)},
                               {"Failed", tally.failed ? "1" : "0"}};
        if (tally.failed)
            fields["Cause"] = PluginStatus::CauseName(tally.cause);
        std::fflush(m_out);
        summary.Print(EventPrinter::Event{"fetched " + HostWindow::MapLine(fields), name, {}, {}, fields});
        // Only the first failing game sets the status; later causes do not change it.
        if (tally.failed && status == 0)
            status = StatusOf(tally.cause);
        // A stop still prints this game's summary. Then it ends the run without the remaining
        // games, with a failure status even if no game failed.
        if (!goOn)
            return status != 0 ? status : ZelpError::FailureStatus;
    }
    if (!anyFetched)
        throw ZelpError("no games to fetch", ConfigurationStatus);
    return status;
}

bool FetchCommand::FetchGame(const std::string& name, double seconds, Tally& tally)
{
    // Declared before the session: its hooks may still fire while the session stops.
    bool begun = false;
    // passStarted and passResult mark the check's start and its Found result. passEnded marks the
    // first not-busy state after that result, fetching the first busy state after it, and
    // nothingPending the ready state that follows.
    bool passStarted = false;
    bool passResult = false;
    bool passEnded = false;
    bool fetching = false;
    bool nothingPending = false;
    std::optional<Clock::time_point> graceEnd;
    std::optional<PluginStatus::Cause> lastFailure;

    PluginSession session(m_homePath, m_pluginPath, m_out, m_err, name);
    // A session that could not read this game fails it as a configuration problem, but Run goes on
    // to the next game.
    if (session.Games().count(name) == 0) {
        // Its settings could not be read; the session said why.
        tally.Fail(PluginStatus::Cause::Configuration);
        return true;
    }
    HostWindow::Hooks hooks;
    hooks.status = [&](const std::string& text) {
        const PluginStatus::Reading reading = PluginStatus::Read(text);
        switch (reading.kind) {
        case PluginStatus::Kind::Progress:
            if (text == "Checking...")
                passStarted = true;
            break;
        case PluginStatus::Kind::Found:
            // Found texts add up, Skipped replaces the count, and a report kept as incomplete
            // counts as filed.
            tally.found += reading.count;
            passResult = true;
            break;
        case PluginStatus::Kind::Skipped: tally.skipped = reading.count; break;
        case PluginStatus::Kind::Incomplete: ++tally.filed; break;
        // A failure text only records its cause. The game fails when the failed state follows,
        // with cause Other if no text came first.
        case PluginStatus::Kind::Failure: lastFailure = reading.cause; break;
        case PluginStatus::Kind::Other: break;
        }
    };
    hooks.state = [&](DWORD state) {
        if (!begun)
            return;
        if ((state & StateFailed) != 0) {
            tally.Fail(lastFailure.value_or(PluginStatus::Cause::Other));
            return;
        }
        // The first state without the busy bit after a Found result ends the check pass. That
        // state is not taken as a fetch step.
        if (passResult && !passEnded && (state & StateBusy) == 0) {
            passEnded = true;
            return;
        }
        if (passEnded && (state & StateBusy) != 0)
            fetching = true;
        // The plug-in's last pending item was filed and recorded as handled: only now may the
        // session end, or the next fetch would fetch it again.
        if (fetching && state == StateReady && !nothingPending) {
            nothingPending = true;
            graceEnd = Clock::now() + Seconds(JoinGraceSeconds);
        }
    };
    hooks.filed = [&] { ++tally.filed; };
    session.SetHooks(std::move(hooks));

    session.Start();
    // What the plug-in said while it started (its greeting) is not the check's.
    begun = true;
    session.Call().Check();

    const auto deadline = Clock::now() + Seconds(seconds);
    // A filing alone does not end the game: the plug-in records the item as handled after it
    // told the host, and says so with the state that ends its pending items.
    const auto done = [&] {
        // With found 2: if the ready state comes when filed is 2, the game ends at once. If filed
        // is 1, it ends when the second filing arrives or when JoinGraceSeconds runs out.
        return tally.failed || (passEnded && tally.found == 0) || (nothingPending && tally.filed >= tally.found) ||
               (graceEnd && Clock::now() >= *graceEnd);
    };
    const std::string silence = std::string("no result of the check ") + (passStarted ? "(it began) " : "") +
                                "within the time limit";
    // passEnded serves as "heard": a deadline before the pass ended is a network failure, while a
    // later one leaves the rest as pending.
    return Serve(session, name, deadline, graceEnd, done, passEnded, silence, tally);
}

bool FetchCommand::FetchDirectGame(const std::string& name, double seconds, Tally& tally)
{
    // Declared before the session: its hooks may still fire while the session stops.
    bool begun = false;
    bool loggedIn = false;
    std::optional<Clock::time_point> quietEnd;

    PluginSession session(m_homePath, m_pluginPath, m_out, m_err, name);
    if (session.Games().count(name) == 0) {
        tally.Fail(PluginStatus::Cause::Configuration);
        return true;
    }
    HostWindow::Hooks hooks;
    hooks.status = [&](const std::string& text) {
        // Texts from start-up are ignored, so only the check's login counts.
        if (!begun)
            return;
        if (text == "Login complete...") {
            loggedIn = true;
            quietEnd = Clock::now() + Seconds(DirectQuietSeconds);
            return;
        }
        // A refused login is retried by the plug-in for ever, without a failed state.
        const PluginStatus::Reading reading = PluginStatus::Read(text);
        if (reading.kind == PluginStatus::Kind::Failure)
            tally.Fail(reading.cause);
    };
    hooks.state = [&](DWORD state) {
        // Any failed state after the check began counts as a network failure, whatever text came
        // before it.
        if (begun && (state & StateFailed) != 0)
            tally.Fail(PluginStatus::Cause::Network);
    };
    hooks.filed = [&] {
        // Each arrival counts as both found and filed, so a Direct game's summary always shows 0
        // pending. After the login, each arrival also restarts the quiet time.
        ++tally.found;
        ++tally.filed;
        if (loggedIn)
            quietEnd = Clock::now() + Seconds(DirectQuietSeconds);
    };
    session.SetHooks(std::move(hooks));

    session.Start();
    begun = true;
    session.Call().Check();

    const auto deadline = Clock::now() + Seconds(seconds);
    // Ends on a failure, or once DirectQuietSeconds pass with no filing after the login. A game
    // that never logs in runs to the deadline and fails as silent.
    const auto done = [&] { return tally.failed || (quietEnd && Clock::now() >= *quietEnd); };
    return Serve(session, name, deadline, quietEnd, done, loggedIn, "no login to the game server within the time limit",
                 tally);
}

bool FetchCommand::Serve(PluginSession& session, const std::string& name, Clock::time_point deadline,
                         const std::optional<Clock::time_point>& early, const std::function<bool()>& done,
                         const bool& heard, const std::string& silence, Tally& tally)
{
    bool stopped = false;
    for (;;) {
        // early is read through its reference for every slice, so an end that a hook sets during
        // one pump bounds the next.
        const PluginSession::PumpEnd end = session.Pump(PumpEnd(deadline, early), done);
        // A slice ended before the deadline with nothing done, so pump again.
        if (end == PluginSession::PumpEnd::Deadline && !done() && Clock::now() < deadline)
            continue;
        // Reaching the deadline unheard is a network failure. Once heard, reaching it only ends
        // the game, and whatever is left counts as pending.
        if (end == PluginSession::PumpEnd::Deadline && !done() && !heard) {
            m_err << "zelp: " << TextEscape::Escape(name) << ": " << silence << std::endl;
            tally.Fail(PluginStatus::Cause::Network);
        }
        if (end == PluginSession::PumpEnd::Stopped || end == PluginSession::PumpEnd::Failed) {
            stopped = true;
            tally.Fail(PluginStatus::Cause::Other);
        }
        break;
    }
    // Finish runs however the pump ended. Its failure adds Other only when no earlier cause was
    // set, since Fail keeps the first.
    if (session.Finish() != 0)
        tally.Fail(PluginStatus::Cause::Other);
    return !stopped;
}
