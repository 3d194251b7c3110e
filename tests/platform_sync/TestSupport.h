// Helpers shared by the synchronisation tests: owned handles, threads running lambdas, and the
// generous bounds every wait of the tests uses so that a hang fails instead of blocking the run.
#pragma once

#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace synctest {

// No wait in these tests needs more than a fraction of this; it only turns a hang into a failure.
constexpr DWORD kGenerousMs = 10000;

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : m_h(h) {}
    ~Handle()
    {
        if (m_h != nullptr)
            CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_h(other.m_h) { other.m_h = nullptr; }
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(m_h, other.m_h);
        return *this;
    }
    operator HANDLE() const { return m_h; }
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};

// Runs `body` on a thread of the layer; its return value is the thread's exit code.
inline Handle startThread(std::function<DWORD()> body, DWORD flags = 0, DWORD* threadId = nullptr)
{
    auto* heapBody = new std::function<DWORD()>(std::move(body));
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID arg) -> DWORD {
            std::unique_ptr<std::function<DWORD()>> owned(static_cast<std::function<DWORD()>*>(arg));
            return (*owned)();
        },
        heapBody, flags, threadId);
    if (h == nullptr)
        delete heapBody;
    return Handle(h);
}

inline long long elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Polls `condition` for up to kGenerousMs without using the layer (so it handles no messages).
inline bool eventually(const std::function<bool()>& condition)
{
    auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (elapsedMs(start) > kGenerousMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace synctest
