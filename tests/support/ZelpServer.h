// The project's game server, zelp-server, as a child process for tests: started on free loopback
// ports (port 0; the ports come from the line it prints at start), driven through its standard
// input, and stopped within a bounded time when the object goes (quit, then SIGKILL after 5 s).
// Its log (standard error) goes to a file that Log() reads. The binary is the one beside the
// tests' other programs (POSTRIDER_BIN_DIR). Single-threaded use. Failures to start, and waits
// that run out, throw std::runtime_error naming what was awaited.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ZelpServer {
public:
    // `zelp-server --games FOLDER --port 0 --directory-port 0 EXTRA...`
    explicit ZelpServer(const std::string& gamesFolder, const std::vector<std::string>& extra = {});
    ~ZelpServer();
    ZelpServer(const ZelpServer&) = delete;
    ZelpServer& operator=(const ZelpServer&) = delete;

    int DirectPort() const { return m_directPort; }
    int DirectoryPort() const { return m_directoryPort; }

    // Writes `line` to the server's standard input and returns its one-line answer.
    std::string Command(const std::string& line, int timeoutMs = 10000);
    // The next line of standard output, without its line end.
    std::string ReadLine(int timeoutMs = 10000);
    void Signal(int signal);
    // The exit status once the server has ended within `timeoutMs`, -1 when it still runs
    // (128 + N when signal N ended it).
    int WaitExit(int timeoutMs);
    std::string Log() const;

    // The binary's path, and one run to its end (for make-demo and command-line errors).
    static std::string Binary();
    struct Result {
        int status = -1;
        std::string out, err;
    };
    static Result Run(const std::vector<std::string>& args);

private:
    void Stop();

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_outText, m_logPath;
    int m_directPort = 0, m_directoryPort = 0;
    int m_status = -1;
};
