// Runs one program to its end, within a time limit: zelp's password commands and the keyring's
// secret-tool.
//
// The program gets `input` on its standard input; its standard output and standard error are
// collected (each at most MaxOutput bytes; more is read and dropped, so the child never blocks
// on a full pipe). It starts in a process group of its own with the default signal mask and
// dispositions (zelp blocks SIGINT/SIGTERM for its signal thread), and inherits zelp's
// environment. When the limit passes, the whole group is killed (SIGKILL) and the result says
// timedOut. Writing to a child that no longer reads never raises SIGPIPE.
//
// Never throws for the child's own failures: a program that cannot be started gives started =
// false and `problem`. Safe from any thread; each call is independent.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class ChildCommand {
public:
    struct Result {
        bool started = false;
        bool timedOut = false;
        int exitStatus = -1;    // -1 when it ended by a signal (or never started)
        std::string out;
        std::string err;
        std::string problem;    // why it did not start or could not be waited for
    };

    static constexpr size_t MaxOutput = 64 * 1024;

    // arguments[0] is looked up in PATH.
    static Result Run(const std::vector<std::string>& arguments, const std::string& input,
                      std::chrono::milliseconds limit);
};
