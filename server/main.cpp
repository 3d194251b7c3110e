// zelp-server: command line. Serving: zelp-server --games DIR [options]; the demo maker:
// zelp-server make-demo DIR [options]. Every failure is one line on standard error and a
// non-zero exit status (2 for a wrong command line, 1 for anything else).
#include "server/DemoGame.h"
#include "server/GameFolder.h"
#include "server/Log.h"
#include "server/Server.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// main prints this text when any argument is --help or -h, before either parser runs. The options
// and defaults it names are the ones MakeDemo and Serve below check.
const char kHelp[] =
    "Usage: zelp-server --games DIR [--port N] [--directory-port N] [--listen ADDRESS]\n"
    "                   [--max-order BYTES]\n"
    "       zelp-server make-demo DIR [--game NAME] [--turns N] [--race RACE] [--password PASSWORD]\n"
    "                               [--size BYTES]\n"
    "\n"
    "A game server for the Direct and directory protocols, serving the games in DIR.\n"
    "\n"
    "  --games DIR          the games folder (see below)\n"
    "  --port N             Direct port (default 3667)\n"
    "  --directory-port N   directory port, TCP and UDP (default 3666); it serves the\n"
    "                       Direct protocol after its login as well\n"
    "  --listen ADDRESS     IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 hears\n"
    "                       broadcast queries from the network)\n"
    "  --max-order BYTES    longest order upload (default 16777216); a longer one is cut\n"
    "                       there and kept as incomplete\n"
    "  Port 0 takes a free port. At start the server prints one line on standard output:\n"
    "    listening direct=PORT directory=PORT\n"
    "\n"
    "Standard input, one command a line, each answered with one line on standard output:\n"
    "  new-turn GAME        advance GAME's turn, tell its connected Direct clients and\n"
    "                       announce it to directory clients   -> new-turn GAME TURN\n"
    "  rescan               read DIR again; announce new games and turns that went up\n"
    "                                                           -> rescan GAMES\n"
    "  quit                 stop                                -> quit\n"
    "A failing command answers \"error: TEXT\". SIGHUP or SIGUSR1 rescan; SIGTERM or SIGINT stop.\n"
    "Every request is logged with one line on standard error.\n"
    "\n"
    "The games folder holds one folder per game:\n"
    "  GAME/game              key=value lines, '#' comments: turn=N is the current turn\n"
    "                         (without it: the highest folder in reports/); open=1 lets a\n"
    "                         new race join through the directory port's login; every pair\n"
    "                         is announced and sent in the Direct information\n"
    "  GAME/players           RACE<TAB>PASSWORD per line\n"
    "  GAME/reports/T/RACE    the report of turn T for RACE\n"
    "  GAME/orders/T/RACE     orders uploaded during turn T, byte for byte; later uploads of\n"
    "                         the same turn are RACE.2, RACE.3 ...; one cut off by a broken\n"
    "                         connection is RACE.incomplete\n"
    "A race logs in with its password or with RACE_PASSWORD. Through the directory port an\n"
    "unknown race of an open game joins with the password it gives and is added to players.\n"
    "\n"
    "make-demo writes the game DIR/NAME (default Demo) with turns 0..N-1 (default 3) whose\n"
    "reports are BYTES long (default 30000), for RACE (default North, password secret) and\n"
    "the races South and Vega (passwords South-pw, Vega-pw); the same bytes every time.\n";

// UsageError marks a wrong command line. main turns it into exit status 2 with a hint to --help,
// and turns every other std::exception into status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses `text` as a base-10 long and accepts it only if the whole text is used and the value lies
// in [low, high]. Example: "12x" stops strtol at 'x', so *end is not zero and the call throws. An
// empty text fails on !*text. A value too large for long sets errno to ERANGE.
long Number(const std::string& option, const char* text, long low, long high)
{
    char* end = nullptr;
    // strtol sets errno only when it fails, so errno has to be cleared here. A value left from an
    // earlier call would make a valid number fail.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || errno || value < low || value > high)
        throw UsageError(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not \"" + text + "\"");
    return value;
}

// The value after option `args[*i]`.
const char* Value(const std::vector<std::string>& args, size_t* i)
{
    // `*i` must index an option, and that option needs a following argument. The returned pointer
    // lives in args and stays valid while args lives.
    if (*i + 1 >= args.size())
        throw UsageError(args[*i] + " needs a value");
    // This moves *i onto the value, so the caller's ++i then skips it. Example: args {"--port",
    // "80"} with i 0 returns "80" and leaves i at 1, and the loop goes on at 2.
    return args[++*i].c_str();
}

// args[0] is "make-demo", so the loop starts at 1. Options that are not given keep the DemoOptions
// defaults. Exactly one argument that does not start with '-' is the folder, so a folder name
// starting with '-' is taken for an unknown option.
int MakeDemo(const std::vector<std::string>& args)
{
    DemoOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--game")
            options.game = Value(args, &i);
        else if (arg == "--turns")
            options.turns = static_cast<int>(Number(arg, Value(args, &i), 1, 1000));
        else if (arg == "--race")
            options.race = Value(args, &i);
        else if (arg == "--password")
            options.password = Value(args, &i);
        else if (arg == "--size")
            options.size = static_cast<uint64_t>(Number(arg, Value(args, &i), 1, 1l << 30));
        else if (!arg.empty() && arg[0] == '-')
            throw UsageError("make-demo: unknown option " + arg);
        else if (options.folder.empty())
            options.folder = arg;
        else
            throw UsageError("make-demo takes one folder, not also \"" + arg + "\"");
    }
    if (options.folder.empty())
        throw UsageError("make-demo needs the games folder: zelp-server make-demo DIR");
    if (!GameFolder::ValidGameName(options.game))
        throw UsageError("--game: \"" + options.game + "\" cannot be a game name (no blanks, colons or '/', not starting with '.')");
    // Besides ValidRaceName, this refuses a race with a space or tab. The players file holds
    // RACE<TAB>PASSWORD per line.
    if (!GameFolder::ValidRaceName(options.race) || options.race.find_first_of(" \t") != std::string::npos)
        throw UsageError("--race: \"" + options.race + "\" cannot be a race name (no blanks, no '/', not starting with '.')");
    // The password goes on a tab-separated line, so a tab or a line end in it would break that
    // line.
    if (options.password.find_first_of("\t\r\n") != std::string::npos)
        throw UsageError("--password cannot hold a tab or line end");
    DemoGame::Make(options);
    // This line prints only after Make returns. If Make throws, main reports the error with status
    // 1 and nothing is printed here.
    std::printf("made game %s in %s: turns 0..%d, race %s, password %s, reports of %llu bytes\n", options.game.c_str(),
                options.folder.c_str(), options.turns - 1, options.race.c_str(), options.password.c_str(),
                static_cast<unsigned long long>(options.size));
    return 0;
}

// Every argument here must be a known option with its value, and no argument stands alone.
// haveGames records that --games appeared, and an empty DIR is refused as well.
int Serve(const std::vector<std::string>& args)
{
    ServerOptions options;
    bool haveGames = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--games") {
            options.games = Value(args, &i);
            haveGames = true;
        } else if (arg == "--port") {
            // 0 is allowed: the server then takes a free port and prints it on its listening line.
            options.port = static_cast<int>(Number(arg, Value(args, &i), 0, 65535));
        } else if (arg == "--directory-port") {
            options.directoryPort = static_cast<int>(Number(arg, Value(args, &i), 0, 65535));
        } else if (arg == "--max-order") {
            // This takes the same upper bound, 1 << 30, as make-demo's --size.
            options.maxOrder = static_cast<uint64_t>(Number(arg, Value(args, &i), 1, 1l << 30));
        } else if (arg == "--listen") {
            options.listen = Value(args, &i);
        } else {
            throw UsageError("unknown argument \"" + arg + "\"");
        }
    }
    if (!haveGames || options.games.empty())
        throw UsageError("--games DIR is needed: the folder of the games to serve");
    // Run's return value becomes the exit status. An exception from the constructor or from Run
    // reaches main's handler and gives status 1.
    Server server(options);
    return server.Run();
}

} // namespace

int main(int argc, char** argv)
{
    // args leaves out the program name, so args[0] is the first real argument.
    std::vector<std::string> args(argv + 1, argv + argc);
    // This check runs before any parsing, so --help or -h wins over any bad argument, even one
    // standing in an option's value place.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
    try {
        // "make-demo" counts only as the first argument. Anywhere else Serve refuses it as an
        // unknown argument.
        if (!args.empty() && args[0] == "make-demo")
            return MakeDemo(args);
        return Serve(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zelp-server: %s (see zelp-server --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelp-server: %s\n", e.what());
        return 1;
    }
}
