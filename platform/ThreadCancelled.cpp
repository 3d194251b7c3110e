/*
 * Holds the exit code that a cancelled thread ends with and gives a fixed message.
 */
#include "platform/ThreadCancelled.h"

ThreadCancelled::ThreadCancelled(DWORD exitCode) noexcept : m_exitCode(exitCode) {}

DWORD ThreadCancelled::ExitCode() const noexcept { return m_exitCode; }

const char* ThreadCancelled::what() const noexcept { return "thread cancelled"; }
