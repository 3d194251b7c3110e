// The games folder the server serves, read into memory and written back where the protocols change
// it. One sub-folder per game:
//
//   GAME/game                 key=value lines ('#' starts a comment): turn=N is the current turn,
//                             open=1 lets the directory port's login enrol new races; every pair is
//                             announced to directory clients and sent in the Direct information
//   GAME/players              RACE<TAB>PASSWORD per line ('#' starts a comment)
//   GAME/reports/T/RACE       the report of turn T for RACE, sent as it is stored
//   GAME/orders/T/RACE[.N]    orders uploaded during turn T, byte for byte (written by OrderFile)
//
// A game without a turn key is at the highest numbered reports/ sub-folder (0 when there is none).
// Names that the protocols cannot carry are refused with a warning in the log: a game name with a
// blank, colon or control byte, a race name that is no plain file name. An attribute is announced
// only when it fits in a "key:value" token and holds no login prompt's text. Single-threaded: the
// server's loop is the only user. Failures that concern the whole folder throw std::runtime_error
// with a sentence that names the path; a broken game is left out (or, on a rescan, kept as it
// was) with a log line.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct Game {
    std::string name;
    std::string dir;                                              // the game's folder
    std::vector<std::pair<std::string, std::string>> attributes;  // game file order, turn kept current
    long turn = 0;
    bool open = false;
    std::map<std::string, std::string> players;                   // race -> password
};

class GameFolder {
public:
    // Throws when `root` is not a readable folder.
    explicit GameFolder(std::string root);

    struct Change {
        std::string game;
        bool added = false;    // not known before this scan
        bool newTurn = false;  // its turn went up
    };
    // Reads every game folder again. Throws only when the folder itself cannot be read.
    std::vector<Change> Scan();

    const Game* Find(const std::string& name) const;
    const std::map<std::string, Game>& Games() const { return m_games; }
    const std::string& Root() const { return m_root; }

    // Advances the game's turn by one and writes it into its game file (atomically); returns the
    // new turn. Throws when the game is unknown or the file cannot be written.
    long AdvanceTurn(const std::string& name);

    enum class Login { Accepted, Enrolled, Refused };
    // A race logs in with its password, or with RACE_PASSWORD (the form the suspended-game login
    // hands back to the player). With `mayEnrol`, an unknown race of an open game is added with the
    // given password and recorded in the players file. `why` receives the reason of a refusal.
    Login CheckLogin(const std::string& game, const std::string& race, const std::string& password,
                     bool mayEnrol, std::string* why);

    // The directory announcement of a game without its ">> " prefix: "GAME key:value ...".
    static std::string Announcement(const Game& game);
    static std::string ReportPath(const Game& game, long turn, const std::string& race);
    static std::string OrdersDir(const Game& game, long turn);

    // Names that can stand in the protocols' lines and, for races, as file names.
    static bool ValidGameName(const std::string& name);
    static bool ValidRaceName(const std::string& name);

private:
    bool LoadGame(const std::string& name, Game* game, std::string* error) const;

    std::string m_root;
    std::map<std::string, Game> m_games;
};
