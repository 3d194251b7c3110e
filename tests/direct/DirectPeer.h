// A scripted Direct server on loopback for the plug-in's tests, for what zelp-server does not
// show: a server that goes away and comes back on the same port.
//
// It serves every connection on a thread of its own: prompts "Game:", "Player:" and
// "Password:", then "*** Welcome to GAME ***" and "Ready:" when the answers match (else
// "Authentication failed..." and the connection is closed). Logged in, it answers "info" with
// the information lines (turn = the highest report's turn), "report N" with report N (or
// nothing when it has none) sent in writes of WritePiece bytes; zero bytes between commands are
// the client's receipts.
//
// Threads: the accepting thread and one per connection; the test's thread calls the members, which lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DirectPeer {
public:
    DirectPeer(std::string game, std::string race, std::string password);
    ~DirectPeer();

    int Port() const { return m_port; }
    void SetReport(unsigned turn, const std::string& bytes);
    // Closes the current connection and stops listening; Restart listens again on the same port.
    void Stop();
    void Restart();

    int Logins() const;

    size_t WritePiece = 500;

private:
    void Listen();
    void Serve();
    void Session(int client);
    bool Prompt(int client, const char* prompt, const std::string& expected, std::string& pending);
    bool ReadLine(int client, std::string& pending, std::string& line);
    void SendAll(int client, const std::string& bytes);

    const std::string m_game, m_race, m_password;
    int m_port = 0;
    std::atomic<int> m_listener{-1};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::vector<std::thread> m_sessions;   // the serving thread's
    std::vector<int> m_clients;            // logged-in connections, under m_writeLock
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<unsigned, std::string> m_reports;
    int m_logins = 0;
    std::mutex m_writeLock;
};
