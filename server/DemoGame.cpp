/*
 * Writes a demo game to disk: a folder named after the game, holding a settings file, a player
 * list and, for each turn, one report file per player. Report bodies are fake turn reports filled
 * from a generator seeded with game, race and turn, so the same inputs and size always give the
 * same bytes.
 */
#include "server/DemoGame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small generator of our own, so the demo's bytes never depend on the standard library's.
class Numbers {
public:
    // Each byte of start is mixed into the state, so different game, race or turn strings seed
    // different sequences.
    explicit Numbers(const std::string& start)
    {
        for (unsigned char c : start)
            m_state = (m_state ^ c) * 1099511628211ull;
    }
    uint32_t Next(uint32_t below)
    {
        // Each call advances the state one step and takes its high bits modulo below, which must
        // not be zero.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((m_state >> 33) % below);
    }

private:
    uint64_t m_state = 1469598103934665603ull;
};

const char* const kPlanetNames[] = {"Castor", "Pollux", "Rigel", "Vega", "Deneb", "Altair", "Mira",
                                     "Algol", "Sirius", "Capella", "Antares", "Spica", "Bellatrix", "Alnitak"};
const char* const kShipClasses[] = {"Drone", "Scout", "Frigate", "Cruiser", "Freighter", "Battleship"};

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

} // namespace

std::string DemoGame::ReportText(const std::string& game, const std::string& race, int turn, uint64_t size)
{
    Numbers numbers(game + "/" + race + "/" + std::to_string(turn));
    std::string text;
    text.reserve(size + 256);
    char line[256];
    // The header always comes first; when size is smaller than the header, the resize below cuts
    // into it.
    std::snprintf(line, sizeof line, "\n\t\t%s Report for Galaxy %s Turn %d\n\n", race.c_str(), game.c_str(), turn);
    text += line;
    text += "Size: 200.00  Planets: 140  Players: 3\n\n";
    int section = 0;
    // Sections alternate, planets on even numbers and groups on odd ones, and each row loop stops
    // once the size is reached, so the text overshoots by at most one header or row before the
    // cut.
    while (text.size() < size) {
        if (section % 2 == 0) {
            std::snprintf(line, sizeof line, "\t\t\tYour Planets (part %d)\n\n  #   N          X       Y       S       P       I  R        $    M\n\n",
                          section / 2 + 1);
            text += line;
            for (int i = 0; i < 40 && text.size() < size; ++i) {
                std::snprintf(line, sizeof line, "%3d   %-9s %7.2f %7.2f %7.2f %7.2f %7.2f  %-8s %4u %4u\n",
                              static_cast<int>(numbers.Next(140)), kPlanetNames[numbers.Next(14)],
                              numbers.Next(20000) / 100.0, numbers.Next(20000) / 100.0, numbers.Next(250000) / 100.0,
                              numbers.Next(100000) / 100.0, numbers.Next(100000) / 100.0,
                              kShipClasses[numbers.Next(6)], numbers.Next(1000), numbers.Next(100));
                text += line;
            }
        } else {
            text += "\n\t\t\tYour Groups\n\n  G  #  T          D     W     S     C   T       Q  L   Destination\n\n";
            for (int i = 0; i < 25 && text.size() < size; ++i) {
                std::snprintf(line, sizeof line, "%3d %3u  %-9s %5.2f %5.2f %5.2f %5.2f  CAP %5.2f  %u  %s\n", i,
                              numbers.Next(50) + 1, kShipClasses[numbers.Next(6)], numbers.Next(500) / 10.0,
                              numbers.Next(300) / 10.0, numbers.Next(200) / 10.0, numbers.Next(100) / 10.0,
                              numbers.Next(1000) / 100.0, numbers.Next(4), kPlanetNames[numbers.Next(14)]);
                text += line;
            }
            text += "\n";
        }
        ++section;
    }
    // The report is cut to exactly size bytes and its last byte is forced to a newline; size 0
    // gives an empty report.
    text.resize(size);
    if (size > 0)
        text.back() = '\n';
    return text;
}

void DemoGame::Make(const DemoOptions& options)
{
    fs::path dir = fs::path(options.folder) / options.game;
    std::error_code ec;
    // An existing folder aborts before anything is written, so an earlier game folder is not
    // written into.
    if (fs::exists(dir, ec))
        throw std::runtime_error(dir.string() + " exists already; remove it or choose another --game");
    fs::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("cannot make " + dir.string() + ": " + ec.message());

    // The chosen race comes first with its own password, then whichever of South and Vega differ
    // from it: race "South" gives South and Vega, race "Nova" gives Nova, South and Vega.
    std::vector<std::pair<std::string, std::string>> players = {{options.race, options.password}};
    for (const char* other : {"South", "Vega"})
        if (options.race != other)
            players.emplace_back(other, std::string(other) + "-pw");
    if (players.size() > 3)
        players.pop_back();

    // The turn recorded is the last one given reports, since reports are written for turns 0
    // through turns - 1; turns 3 writes turn=2.
    WriteFile(dir / "game", "# Demo game written by zelp-server make-demo.\n"
                            "turn=" + std::to_string(options.turns - 1) + "\nopen=1\nsize=200\nplanets=140\n");
    std::string list = "# RACE<TAB>PASSWORD\n";
    for (const auto& [race, password] : players)
        list += race + "\t" + password + "\n";
    WriteFile(dir / "players", list);
    for (int turn = 0; turn < options.turns; ++turn) {
        fs::path turnDir = dir / "reports" / std::to_string(turn);
        fs::create_directories(turnDir, ec);
        if (ec)
            throw std::runtime_error("cannot make " + turnDir.string() + ": " + ec.message());
        for (const auto& [race, password] : players)
            WriteFile(turnDir / race, ReportText(options.game, race, turn, options.size));
    }
}
