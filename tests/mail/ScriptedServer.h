// A scripted TCP server on 127.0.0.1 for protocol cases that no real server shows: it plays
// queued scripts, one per accepted connection, and records what the client sent.
//
// A script is a list of steps. Each step sends its reply (raw bytes, possibly several lines or a
// part of one), then reads the client's next command up to `readUntil` (a line by default) and
// records it, before the next step. After the last step's reply the server either closes the
// connection (End::Close) or holds it open, recording whatever comes, until the client closes or
// the server is destroyed (End::Hold: a server that stops answering). A connection with no script
// queued is closed at once.
//
// Thread-safe: the server runs on its own thread; all members may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedServer {
public:
    struct Step {
        Step(const char* text) : reply(text) {}
        Step(std::string text, std::string until = "\n") : reply(std::move(text)), readUntil(std::move(until)) {}
        std::string reply;
        std::string readUntil = "\n";
    };
    enum class End { Close, Hold };

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }

    void Queue(std::vector<Step> steps, End end = End::Close);
    // Everything recorded so far, one entry per command (line end included), all connections.
    std::vector<std::string> Commands() const;
    // Waits (bounded) until `count` commands were recorded.
    bool WaitForCommands(size_t count, int timeoutMs = 5000) const;
    int Connections() const;

private:
    struct Script {
        std::vector<Step> steps;
        End end = End::Close;
    };
    void Serve();
    void Play(int connection, const Script& script);
    // Reads up to and including `until`; false when the client closed or the server stops.
    bool ReadUntil(int connection, const std::string& until, std::string& text);
    bool WaitReadable(int fd);
    void Record(std::string text);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::string m_pending;   // bytes read beyond the last command
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<Script> m_scripts;
    std::vector<std::string> m_commands;
    int m_connections = 0;
    std::thread m_thread;
};
