// A pseudo-terminal made with socat for the serial tests: its device appears at a path (a link
// that socat makes), and its other side is either a second pseudo-terminal at another path or a
// program whose standard input and output socat connects to it (the tests' AT modem). The socat
// process is ended, by its own id, when the object goes. Every wait is bounded.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SocatPty {
public:
    // `link`: where the pseudo-terminal appears. `other`: a second link path, or, with `exec`,
    // the program and its arguments (no commas, colons or blanks inside an argument).
    SocatPty(const std::string& link, const std::vector<std::string>& exec, const std::string& otherLink = "")
        : m_link(link), m_otherLink(otherLink)
    {
        std::vector<std::string> arguments = {"socat", "PTY,link=" + link + ",raw,echo=0"};
        if (!otherLink.empty()) {
            arguments.push_back("PTY,link=" + otherLink + ",raw,echo=0");
        } else {
            std::string command = "EXEC:";
            for (size_t i = 0; i < exec.size(); ++i)
                command += (i ? " " : "") + exec[i];
            arguments.push_back(command);
        }
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            // socat ends with the test program, even one that aborts, and never holds its output
            // open (a test runner waits for that output to close).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp("socat", argv.data());
            _exit(127);
        }
        if (!WaitForPath(link) || (!otherLink.empty() && !WaitForPath(otherLink)))
            throw std::runtime_error("socat did not make its pseudo-terminals");
    }
    ~SocatPty() { Stop(); }
    SocatPty(const SocatPty&) = delete;
    SocatPty& operator=(const SocatPty&) = delete;

    const std::string& Path() const { return m_link; }
    const std::string& OtherPath() const { return m_otherLink; }

    // Ends socat (the pseudo-terminal hangs up) and waits for it, at most 5 s before killing it.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // The AT responder of the tests, as an exec argument list.
    static std::vector<std::string> Responder(const std::vector<std::string>& options = {})
    {
        const char* source = std::getenv("POSTRIDER_SOURCE_DIR");
        std::vector<std::string> command = {"python3", std::string(source ? source : ".") + "/tests/support/at_responder.py"};
        command.insert(command.end(), options.begin(), options.end());
        return command;
    }

private:
    static bool WaitForPath(const std::string& path)
    {
        for (int i = 0; i < 500; ++i) {
            struct stat info;
            if (stat(path.c_str(), &info) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string m_link;
    std::string m_otherLink;
    pid_t m_pid = -1;
};
