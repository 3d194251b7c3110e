// The server's one thread: a poll loop over the Direct listener, the directory's TCP listener and
// UDP socket (same port number), the client sessions, standard input and the signals.
//
// Standard input takes one command per line: "new-turn GAME" (advance the turn, tell the game's
// connected Direct clients and announce the game to directory clients), "rescan" (read the games
// folder again, then tell and announce what changed: new games, turns that went up), "quit".
// Each command answers with one line on standard output: "new-turn GAME TURN", "rescan GAMES",
// "quit" or "error: TEXT". The end of standard input changes nothing (a server started with
// /dev/null keeps running). SIGHUP and SIGUSR1 rescan; SIGTERM and SIGINT stop, like "quit".
// Stopping closes every connection at once (an order still arriving is kept as incomplete), so
// it is bounded by the time the loop needs to notice (at most one poll wake-up).
//
// A UDP datagram that begins with "Query to new game" (any letter case) is answered, to its
// sender, with "Personal kelmar server zelp-server direct=PORT directory=PORT".
// At most 512 sessions are served at once; a connection beyond that is closed at once.
#pragma once

#include "server/GameFolder.h"
#include "server/ReportCache.h"
#include "server/Session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ServerOptions {
    std::string games;
    std::string listen = "127.0.0.1";
    int port = 3667;           // Direct; 0 = a free one
    int directoryPort = 3666;  // directory TCP and UDP; 0 = a free one (TCP's, then UDP on it)
    uint64_t maxOrder = 16ull << 20;  // bytes one order upload may hold
};

class Server {
public:
    // Reads the games and binds the sockets; throws std::runtime_error with one clear sentence.
    explicit Server(const ServerOptions& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "listening direct=PORT directory=PORT", the line printed on standard output at start.
    std::string ListeningLine() const;
    // Serves until "quit" or a stop signal; returns the exit status.
    int Run();

private:
    void Accept(int listener, Session::Port port);
    void AnswerDatagram();
    void ReadCommands();
    void Command(const std::string& line);
    void Rescan(const char* why);
    void TellNewTurn(const std::string& game, long turn);
    void AnnounceGame(const std::string& game);
    void HandleSignal();
    void Reply(const std::string& line);

    GameFolder m_games;
    ReportCache m_reports;
    int m_direct = -1, m_directoryTcp = -1, m_directoryUdp = -1, m_signals = -1;
    int m_directPort = 0, m_directoryPort = 0;
    uint64_t m_maxOrder;
    bool m_stdinOpen = true;
    std::string m_stdinText;
    bool m_quit = false;
    std::vector<std::unique_ptr<Session>> m_sessions;
};
