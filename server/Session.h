// One client connection of the server, on either of its TCP ports, as a state machine driven by
// the server's poll loop (one thread, non-blocking socket).
//
// Both ports greet with "Personal kelmar server zelp-server" and the prompt "game:", then ask
// "player:" and "password:", each prompt ending the server's output so that a client which
// answers only when its received data end with the prompt sees it. The directory port puts a
// ">> GAME key:value ..." line per game before the first prompt, and a client there that has sent
// nothing for a second hears later announcements too, each followed by the prompt again; a
// client that only listens ignores the prompt. A login ends with "*** Welcome to GAME ***" and
// output ending in ":" (the directory port's login may enrol a new race of an open game), or with
// "authentication failed..." and a close.
//
// After the welcome the client's requests are served one at a time, in order:
//   "info"      "*** information ***", key=value lines (game, race, turn, the game's attributes),
//               "*** end of information ***"
//   "report N"  "*** report: size: S turn: N ***" and the report's blocks (ReportCache); the next
//               request is served only after the client's zero byte that acknowledges the report
//   "order"     every following byte until the client closes is the race's order for the
//               current turn (OrderFile)
// A Direct client hears "*** new turn ***" when its game's turn goes up, but only between
// requests and after it made its first one, so the line never lands inside a report or in the
// middle of the login. Unknown requests get a "*** error: ... ***" line. Lines from the client
// end with LF (a CR before it is dropped) and may be 4096 bytes long; a longer one ends the
// connection. A refused login or a protocol fault closes gracefully: output is sent, the write
// side shut, and input read and dropped for up to five seconds, so the client sees the last line.
#pragma once

#include "server/OrderFile.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class GameFolder;
class ReportCache;

class Session {
public:
    using Clock = std::chrono::steady_clock;
    enum class Port { Direct, Directory };

    // Takes ownership of the connected, non-blocking socket `fd`; `peer` names it in the log.
    // An order upload longer than `maxOrder` bytes is cut there, kept as incomplete and closed.
    Session(int fd, std::string peer, Port port, GameFolder& games, ReportCache& reports, uint64_t maxOrder);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Fd() const { return m_fd; }
    short PollEvents() const;
    Clock::time_point Deadline() const;  // Clock::time_point::max() when nothing is due
    void Handle(short revents);
    void Tick(Clock::time_point now);
    bool Finished() const { return m_state == State::Finished; }

    // The turn of `game` went up. True when this client will hear of it.
    bool NewTurn(const std::string& game);
    // A directory announcement (the text after ">> "). True when this client will hear it.
    bool Announce(const std::string& text);
    // The server stops: an order still arriving is kept as incomplete.
    void Stop();

private:
    enum class State { Game, Player, Password, Ready, AwaitAck, Upload, Linger, Finished };

    void Read();
    void Flush();
    void Process();
    bool TakeLine(std::string* line);
    void Login(const std::string& password);
    void Request(const std::string& line);
    void Info();
    void Report(const std::string& argument);
    void BeginUpload();
    void EndUpload(bool complete);
    // Stores `length` more bytes of the order; false (and the session ends) when it cannot.
    bool Store(const char* data, size_t length);
    void SendNewTurnIfDue();
    void DeliverAnnouncements();
    void Send(std::string text);
    void Linger();
    void Log(const std::string& text) const;

    int m_fd;
    std::string m_peer;
    Port m_port;
    GameFolder& m_games;
    ReportCache& m_reports;
    State m_state = State::Game;

    std::string m_in;
    struct Chunk {
        std::shared_ptr<const std::string> bytes;
        size_t offset = 0;
    };
    std::deque<Chunk> m_out;

    std::string m_game, m_race;
    bool m_heard = false;           // the client sent at least one byte
    bool m_served = false;          // a request after the login was answered
    bool m_newTurnDue = false;
    std::vector<std::string> m_announcementsDue;
    Clock::time_point m_connected;
    Clock::time_point m_lingerUntil = Clock::time_point::max();
    bool m_shutDown = false;

    uint64_t m_maxOrder;
    OrderFile m_order;
    long m_orderTurn = 0;
};
