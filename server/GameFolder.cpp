/*
 * Keeps an in-memory copy of the games folder in m_games and writes back the two things the
 * protocols change. Scan walks the root and runs LoadGame on each valid sub-folder. It swaps the
 * new map in only after the whole walk, so a throw leaves the previous state being served, and it
 * reports games that are new or whose turn rose. AdvanceTurn rewrites the game file through a
 * temporary file and a rename, and CheckLogin appends enrolled races to the players file; each
 * updates memory only after its disk write worked. A pointer from Find points into m_games, so it
 * does not outlive the next Scan.
 */
#include "server/GameFolder.h"

#include "server/Log.h"
#include "server/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The highest turn a game file or a reports sub-folder name may give; AdvanceTurn refuses to go
// beyond it.
const long kMaxTurn = 1000000;

// Whether the pair can stand in an announcement line. Besides blanks and a colon in the key, a
// pair must not hold a login prompt's text: a Direct client on the directory port answers a prompt
// whenever its received data end with one, and a chunk of the listing may end right after it.
bool Announceable(const std::string& key, const std::string& value);

// The space counts here (32 is not below 32), so text with a blank, a control byte or DEL could
// not stand as one blank-separated token of an announcement.
bool HasBlankOrControl(const std::string& text)
{
    for (unsigned char c : text)
        if (c <= 32 || c == 127)
            return true;
    return false;
}

// A whole decimal number in 0..kMaxTurn; false for anything else.
bool ParseTurn(const std::string& text, long* turn)
{
    // Seven digits are enough for kMaxTurn, so longer text is refused before the loop and the
    // value built below is at most 9999999. Signs and blanks fail the digit test, while leading
    // zeros are accepted: "007" gives 7.
    if (text.empty() || text.size() > 7)
        return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > kMaxTurn)
        return false;
    *turn = value;
    return true;
}

// Line ends are removed, a trailing carriage return included, so a file saved with CRLF reads the
// same. `missing` is set only when the open fails, and is true just for ENOENT. The result is
// false on a failed open or a read error, and true at an ordinary end of file, even for an empty
// file.
bool ReadLines(const std::string& path, std::vector<std::string>* lines, bool* missing)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *missing = errno == ENOENT;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines->push_back(line);
    }
    return !in.bad();
}

// The highest numbered sub-folder of `dir`, or 0.
long HighestTurnFolder(const std::string& dir)
{
    // Sub-folders whose names are not plain turn numbers are skipped. A missing or unreadable
    // `dir` gives 0, and an error in the middle ends the walk with the highest turn found so far.
    long best = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        long turn;
        if (it->is_directory(ec) && ParseTurn(it->path().filename().string(), &turn) && turn > best)
            best = turn;
    }
    return best;
}

// Replaces `path` with `text` through a temporary file in the same folder and a rename.
void WriteAtomically(const std::string& path, const std::string& text)
{
    // The temporary file sits beside `path`, so the rename stays within one file system and
    // readers see either the old file or the whole new one.
    std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write " + temp + ": " + std::strerror(errno));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved first because std::remove may overwrite it.
        int error = errno;
        std::remove(temp.c_str());
        throw std::runtime_error("cannot replace " + path + ": " + std::strerror(error));
    }
}

bool Announceable(const std::string& key, const std::string& value)
{
    if (key.empty() || HasBlankOrControl(key) || key.find(':') != std::string::npos || HasBlankOrControl(value))
        return false;
    // Key and value are checked joined, as they will stand in the line, so a prompt formed across
    // the colon or hidden in the value is caught. Key "endgame" with value "5" gives "endgame:5",
    // which holds "game:"; key "x" with value "player:1" is refused the same way.
    std::string token = Lower(key + ":" + value);
    for (const char* prompt : {"game:", "player:", "password:"})
        if (token.find(prompt) != std::string::npos)
            return false;
    return true;
}

} // namespace

// Checks at once that the root exists, is a folder and can be listed and entered, so a bad path
// fails here rather than in the first Scan.
GameFolder::GameFolder(std::string root) : m_root(std::move(root))
{
    struct stat info{};
    if (stat(m_root.c_str(), &info) != 0)
        throw std::runtime_error("games folder " + m_root + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("games folder " + m_root + " is not a folder");
    if (access(m_root.c_str(), R_OK | X_OK) != 0)
        throw std::runtime_error("games folder " + m_root + ": " + std::strerror(errno));
}

// A game name over 64 bytes, or one with a blank, control byte, slash, colon or leading dot, is
// refused, so "My Game" or "a:b" is never served.
bool GameFolder::ValidGameName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 && name[0] != '.' && !HasBlankOrControl(name) &&
           name.find_first_of("/:") == std::string::npos;
}

// A race name may hold blanks and colons but no control byte, no slash and no leading dot. This
// keeps it a single visible file name under reports/T/ and orders/T/, and ".." fails the dot rule.
bool GameFolder::ValidRaceName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '.' || name.find('/') != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127)
            return false;
    return true;
}

bool GameFolder::LoadGame(const std::string& name, Game* game, std::string* error) const
{
    game->name = name;
    game->dir = m_root + "/" + name;
    std::vector<std::string> lines;
    bool missing = false;
    if (!ReadLines(game->dir + "/game", &lines, &missing)) {
        *error = missing ? "has no game file" : "game file cannot be read: " + std::string(std::strerror(errno));
        return false;
    }
    bool haveTurn = false;
    // Errors number lines from 1. Blank and '#' lines are skipped after trimming, and a line
    // without '=' or with nothing before it fails the whole game.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = Trim(lines[i]);
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? "" : Trim(line.substr(0, eq));
        if (key.empty()) {
            *error = "game file line " + std::to_string(i + 1) + " is not key=value";
            return false;
        }
        std::string value = Trim(line.substr(eq + 1));
        // A repeated key keeps the place of its first line and the value of its last. For turn,
        // game->turn also ends at the last value: "turn=2" then "turn=5" gives turn 5 and one pair
        // turn=5.
        if (key == "turn") {
            if (!ParseTurn(value, &game->turn)) {
                *error = "game file line " + std::to_string(i + 1) + ": turn must be a number from 0 to " +
                         std::to_string(kMaxTurn);
                return false;
            }
            haveTurn = true;
        } else if (key == "open") {
            // Only exactly "1", "yes" or "true" opens the game; "Yes" or "on" leaves it closed.
            game->open = value == "1" || value == "yes" || value == "true";
        }
        bool replaced = false;
        for (auto& pair : game->attributes)
            if (pair.first == key) {
                pair.second = value;
                replaced = true;
            }
        if (!replaced)
            game->attributes.emplace_back(key, value);
    }
    // Without a turn key, the turn comes from reports/. A turn pair is then put first in
    // attributes so the announcement carries it and AdvanceTurn can update it.
    if (!haveTurn) {
        game->turn = HighestTurnFolder(game->dir + "/reports");
        game->attributes.insert(game->attributes.begin(), {"turn", std::to_string(game->turn)});
    }

    lines.clear();
    // A missing players file is no error: the game loads with no players, and an enrolment may
    // create the file later.
    if (!ReadLines(game->dir + "/players", &lines, &missing) && !missing) {
        *error = "players file cannot be read: " + std::string(std::strerror(errno));
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // RACE<TAB>PASSWORD; a file typed with blanks instead of the tab is read the same way.
        size_t sep = line.find('\t');
        if (sep == std::string::npos)
            sep = line.find(' ');
        std::string race = Trim(line.substr(0, sep));
        // With no separator the whole line is the race and its password is empty. The password is
        // trimmed but may hold inner blanks: "North my secret" gives race North and password "my
        // secret".
        std::string password = sep == std::string::npos ? "" : Trim(line.substr(sep + 1));
        std::string where = "game " + name + ": players line " + std::to_string(i + 1);
        // A bad or repeated race costs only its own line and a log entry, and the game still
        // loads. For a repeated race the first password stays.
        if (!ValidRaceName(race))
            LogLine("warning: " + where + ": \"" + Printable(race) + "\" is no usable race name; line skipped");
        else if (game->players.count(race))
            LogLine("warning: " + where + ": race " + race + " is listed twice; the first line counts");
        else
            game->players[race] = password;
    }
    // Attributes that cannot be announced are only logged here; they stay in attributes, and
    // Announcement leaves them out.
    for (const auto& [key, value] : game->attributes)
        if (!Announceable(key, value))
            LogLine("warning: game " + name + ": attribute \"" + Printable(key) +
                    "\" is not announced: it holds a blank, a colon in its key or a prompt's text");
    return true;
}

std::vector<GameFolder::Change> GameFolder::Scan()
{
    std::error_code ec;
    fs::directory_iterator it(m_root, ec);
    if (ec)
        throw std::runtime_error("games folder " + m_root + ": " + ec.message());
    std::map<std::string, Game> games;
    std::vector<Change> changes;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Hidden entries are skipped before the folder test. An error from is_directory ends the
        // loop and is thrown below.
        if (name[0] == '.' || !it->is_directory(ec))
            continue;
        if (!ValidGameName(name)) {
            LogLine("warning: game folder \"" + Printable(name) + "\" is left out: a game name has no blank, colon or control byte");
            continue;
        }
        Game game;
        std::string error;
        auto known = m_games.find(name);
        // On a rescan, a game that fails to load keeps its last good state, so a half-edited game
        // file does not take a running game away. A new game that fails is simply not served.
        if (!LoadGame(name, &game, &error)) {
            if (known != m_games.end()) {
                LogLine("warning: game " + name + " " + error + "; it is served as it was");
                games[name] = known->second;
            } else {
                LogLine("warning: game " + name + " is left out: it " + error);
            }
            continue;
        }
        Change change;
        change.game = name;
        change.added = known == m_games.end();
        // Only a rising turn counts. Known at 3 and now at 4 gives newTurn. Known at 4 and now at
        // 2, or a changed attribute or player list, is taken in silently.
        change.newTurn = !change.added && game.turn > known->second.turn;
        if (change.added || change.newTurn)
            changes.push_back(change);
        games[name] = std::move(game);
    }
    if (ec)
        throw std::runtime_error("games folder " + m_root + ": " + ec.message());
    // Games whose folders are gone drop out here, since the new map holds only folders seen in
    // this walk.
    m_games = std::move(games);
    return changes;
}

const Game* GameFolder::Find(const std::string& name) const
{
    auto it = m_games.find(name);
    return it == m_games.end() ? nullptr : &it->second;
}

long GameFolder::AdvanceTurn(const std::string& name)
{
    auto it = m_games.find(name);
    if (it == m_games.end())
        throw std::runtime_error("no game " + name);
    Game& game = it->second;
    long turn = game.turn + 1;
    if (turn > kMaxTurn)
        throw std::runtime_error("game " + name + " is at its last turn");

    // Only the turn line changes; comments and every other line stay as the game's keeper wrote them.
    std::string path = game.dir + "/game";
    std::vector<std::string> lines;
    bool missing = false;
    if (!ReadLines(path, &lines, &missing))
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::string text;
    bool written = false;
    for (const std::string& line : lines) {
        std::string trimmed = Trim(line);
        size_t eq = trimmed.find('=');
        // Only the first uncommented turn line is replaced, and its key is written without blanks:
        // " turn = 4" becomes "turn=5". Every line is written back ending in a plain "\n", so CRLF
        // ends become LF.
        if (!written && trimmed[0] != '#' && eq != std::string::npos && Trim(trimmed.substr(0, eq)) == "turn") {
            text += "turn=" + std::to_string(turn) + "\n";
            written = true;
        } else {
            text += line + "\n";
        }
    }
    // A file without a turn line gets one appended; from then on the turn no longer comes from
    // reports/.
    if (!written)
        text += "turn=" + std::to_string(turn) + "\n";
    WriteAtomically(path, text);

    // Memory changes only after the write succeeded, so after a throw the served turn still
    // matches the file.
    game.turn = turn;
    for (auto& pair : game.attributes)
        if (pair.first == "turn")
            pair.second = std::to_string(turn);
    return turn;
}

GameFolder::Login GameFolder::CheckLogin(const std::string& gameName, const std::string& race,
                                         const std::string& password, bool mayEnrol, std::string* why)
{
    auto it = m_games.find(gameName);
    if (it == m_games.end()) {
        *why = "no such game";
        return Login::Refused;
    }
    Game& game = it->second;
    auto player = game.players.find(race);
    if (player != game.players.end()) {
        // With race North and stored password secret, "secret" and "North_secret" are both
        // accepted. Any other password is refused without trying to enrol.
        if (password == player->second || password == race + "_" + player->second)
            return Login::Accepted;
        *why = "wrong password";
        return Login::Refused;
    }
    // A closed game, or a caller that may not enrol, gets the same answer as for a race that does
    // not exist.
    if (!mayEnrol || !game.open) {
        *why = "no such race";
        return Login::Refused;
    }
    // A tab or line end in the password would break the RACE<TAB>PASSWORD line or start a new one,
    // so such a login is refused rather than recorded.
    if (!ValidRaceName(race) || password.find_first_of("\t\r\n") != std::string::npos) {
        *why = "race or password cannot be recorded";
        return Login::Refused;
    }
    // Appended in one write, so the keeper's own lines stay untouched.
    std::string path = game.dir + "/players";
    std::string line = race + "\t" + password + "\n";
    // O_CREAT makes the players file when the game had none. O_APPEND puts the line at the end
    // even if the file grew after it was read.
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = "cannot record the race in " + path + ": " + std::strerror(errno);
        return Login::Refused;
    }
    // A players file whose last line lacks its line end would swallow the new race.
    struct stat info{};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        // last keeps '\n' when the read fails, so only a byte actually read as something else adds
        // the leading line end.
        if (pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
            line = "\n" + line;
    }
    ssize_t done = write(fd, line.data(), line.size());
    int error = errno;
    close(fd);
    // A short write sets no errno, so it is reported with ENOSPC's text. The race enters memory
    // only after the whole line is on disk.
    if (done != static_cast<ssize_t>(line.size())) {
        *why = "cannot record the race in " + path + ": " + std::strerror(done < 0 ? error : ENOSPC);
        return Login::Refused;
    }
    game.players[race] = password;
    return Login::Enrolled;
}

std::string GameFolder::Announcement(const Game& game)
{
    // A game Demo with turn=3 and open=1 gives "Demo turn:3 open:1". An attribute that fails
    // Announceable is left out without leaving a gap.
    std::string text = game.name;
    for (const auto& [key, value] : game.attributes)
        if (Announceable(key, value))
            text += " " + key + ":" + value;
    return text;
}

std::string GameFolder::ReportPath(const Game& game, long turn, const std::string& race)
{
    // Game dir GAMES/Demo, turn 2 and race North give GAMES/Demo/reports/2/North. The race is not
    // checked here.
    return game.dir + "/reports/" + std::to_string(turn) + "/" + race;
}

std::string GameFolder::OrdersDir(const Game& game, long turn)
{
    return game.dir + "/orders/" + std::to_string(turn);
}
