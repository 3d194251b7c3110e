// The real peers of the web tests: the tests' own game web interface (game_web_server.py) and a
// tinyproxy with Basic authorisation (user "player", password "secret") in front of it, both on
// free loopback ports, started on first use, each in its own process group, and stopped when
// the program ends.
//
// Pages are files the tests write; every request the web server got is recorded and can be read
// back. Meant to be called from test bodies (one test at a time).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case); empty when missing.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

class WebPeers {
public:
    // Starts the servers on first use; fails the calling test (gtest) when they cannot run.
    static WebPeers& Get();

    int WebPort() const { return m_webPort; }
    int ProxyPort() const { return m_proxyPort; }
    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const;
    static constexpr const char* ProxyUser = "player";
    static constexpr const char* ProxyPassword = "secret";

    // Serves `body` at "/name"; `behaviour`, when given, is the JSON text of name.json (see the server).
    void Page(const std::string& name, const std::string& body, const std::string& behaviour = "") const;
    void Behaviour(const std::string& name, const std::string& behaviour) const;

    // The requests recorded so far, oldest first; Mark() is how many there are now.
    size_t Mark() const;
    std::vector<RecordedRequest> RequestsSince(size_t mark) const;

    static void StopStarted();

private:
    WebPeers() = default;
    static WebPeers& Instance();
    bool Start();
    void Stop();

    std::string m_work;
    int m_webPort = 0;
    int m_proxyPort = 0;
    int m_webPid = 0;
    bool m_started = false;
    bool m_failed = false;
};
