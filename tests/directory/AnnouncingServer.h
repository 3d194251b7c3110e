// A directory server for the cases that zelp-server does not show: on 127.0.0.1, a TCP port that
// sends a fixed text to every connection it accepts and notices when the client closes it, and
// (optionally) closes it at once after the text, and (optionally) a UDP socket on the same port number that counts the query datagrams it gets and
// answers each with a fixed text. Runs on its own thread; members may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AnnouncingServer {
public:
    // Without `udp` no UDP socket; an empty `udpAnswer` answers nothing. Picks a free port where
    // both can be bound.
    explicit AnnouncingServer(std::string text, std::string udpAnswer = "", bool udp = false,
                              bool closeAfterText = false);
    ~AnnouncingServer();
    AnnouncingServer(const AnnouncingServer&) = delete;
    AnnouncingServer& operator=(const AnnouncingServer&) = delete;

    int Port() const { return m_port; }
    int Accepted() const;
    int Open() const;        // accepted connections the client has not closed yet
    int Datagrams() const;   // query datagrams received
    std::vector<std::string> DatagramTexts() const;
    // Waits (bounded) until `check` holds.
    bool WaitFor(const std::function<bool()>& check, int timeoutMs = 10000) const;

private:
    void Serve();

    std::string m_text;
    std::string m_udpAnswer;
    bool m_closeAfterText;
    int m_listen = -1;
    int m_udp = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    mutable std::mutex m_lock;
    int m_accepted = 0;
    std::vector<int> m_open;
    std::vector<std::string> m_datagrams;
    std::thread m_thread;
};
