// The one error type of zelp: a message for the user and the exit status that goes with it.
// Thrown anywhere below main() and caught there, which prints "zelp: MESSAGE" on standard error.
#pragma once

#include <stdexcept>
#include <string>

class ZelpError : public std::runtime_error {
public:
    // Exit statuses: a bad command line, and everything else that failed.
    static constexpr int UsageStatus = 2;
    static constexpr int FailureStatus = 1;

    explicit ZelpError(const std::string& message, int exitStatus = FailureStatus)
        : std::runtime_error(message), m_exitStatus(exitStatus)
    {
    }

    static ZelpError Usage(const std::string& message) { return ZelpError(message, UsageStatus); }

    int ExitStatus() const noexcept { return m_exitStatus; }

private:
    int m_exitStatus;
};
