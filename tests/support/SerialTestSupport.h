// Helpers of the serial tests: a private machine registry with COM names mapped to devices, an
// OVERLAPPED with its own event, and a plain reader/writer for the far side of a pseudo-terminal.
#pragma once

#include "platform/CommPort.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace serialtest {

constexpr int kGenerousMs = 10000;

// Points the layer's registry at a fresh folder for the object's life.
class PrivateRegistry {
public:
    PrivateRegistry() { ::setenv("POSTRIDER_REGISTRY_DIR", m_dir.Path().c_str(), 1); }
    ~PrivateRegistry() { ::unsetenv("POSTRIDER_REGISTRY_DIR"); }
    const TempDir& Dir() const { return m_dir; }

    // HARDWARE\DEVICEMAP\SERIALCOMM: `devicePath` = `com`.
    void MapCom(const std::string& com, const std::string& devicePath)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, devicePath.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(com.c_str()),
                                 static_cast<DWORD>(com.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

private:
    TempDir m_dir;
};

inline HANDLE OpenPort(const std::string& name)
{
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

struct Overlapped {
    Overlapped() { value.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(value.hEvent); }
    OVERLAPPED* operator&() { return &value; }
    bool Completes(int timeoutMs = kGenerousMs) { return WaitForSingleObject(value.hEvent, timeoutMs) == WAIT_OBJECT_0; }
    OVERLAPPED value{};
};

// The far side of a pseudo-terminal pair, opened with plain system calls.
class FarEnd {
public:
    explicit FarEnd(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~FarEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    void Send(const std::string& bytes)
    {
        size_t sent = 0;
        for (int waited = 0; sent < bytes.size() && waited < kGenerousMs; waited += 10) {
            ssize_t n = ::write(m_fd, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            pollfd writable{m_fd, POLLOUT, 0};
            ::poll(&writable, 1, 10);
        }
    }
    std::string Receive(size_t count, int timeoutMs = kGenerousMs)
    {
        std::string got;
        for (int waited = 0; got.size() < count && waited < timeoutMs; waited += 10) {
            char buffer[4096];
            ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
                continue;
            }
            pollfd readable{m_fd, POLLIN, 0};
            ::poll(&readable, 1, 10);
        }
        return got;
    }

private:
    int m_fd;
};

} // namespace serialtest
