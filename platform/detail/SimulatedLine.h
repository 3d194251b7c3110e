// Internal to the layer: the state a simulated port shares between its control side
// (SimulatedPort.h) and the comm port that the application opens on "sim:NAME".
//
// The data travel through a stream socket pair made with the port, so the application side is a
// descriptor like any terminal's; lines, line errors and events are kept here. Lock order: the
// comm device's lock, then this line's lock; the control side takes only this one.
#pragma once

#include "platform/detail/CommDevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::detail {

struct SimulatedLine {
    SimulatedLine(std::string name, int applicationFd, int controlFd);
    ~SimulatedLine();

    const std::string name;
    const int applicationFd;   // non-blocking
    const int controlFd;

    std::mutex lock;
    bool open = false;         // the application has it open
    bool alive = true;         // the control side still exists
    DWORD status = 0;
    DWORD events = 0;          // raised, not yet taken by the device
    DWORD errors = 0;
    bool dtr = false;
    DWORD breaks = 0;
    DWORD baud = 9600;
    std::function<void()> wake; // wakes the open device's service thread
};

// Registers a new line; null when the name is taken.
std::shared_ptr<SimulatedLine> CreateSimulatedLine(const std::string& name);
void ForgetSimulatedLine(const std::string& name);
// Opens the application side of "sim:NAME" (`name` without the prefix). Null with the last error
// set: ERROR_FILE_NOT_FOUND for an unknown port, ERROR_ACCESS_DENIED when it is open already.
std::unique_ptr<CommBackend> OpenSimulatedLine(const std::string& name);
// Lets the line wake the device that opened it.
void AttachSimulatedLine(CommBackend& backend, std::function<void()> wake);

} // namespace platform::detail
