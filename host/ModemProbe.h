// ModemProbe: one conversation with a modem for `zelp modem test`, over the device library's
// CModem: reset, init, an optional dial, escape and hang-up, each command waiting for the modem's
// result line with a bounded time (5 s for commands, 60 s for a dial). Every line the modem sends
// is handed to `line` as it arrives (echoes of our commands included). Main thread only; the
// modem's reader thread only queues received bytes.
#pragma once

#include "devices/CModem.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class ModemProbe : public CModem {
public:
    struct Outcome {
        bool ok = false;
        std::string reason;   // why not, in one line
    };

    explicit ModemProbe(std::function<void(const std::string&)> line);
    ~ModemProbe() override;

    // Connects with `manager`'s chosen modem and runs the conversation.
    Outcome Run(CModemManager& manager, const std::optional<std::string>& number, bool pulse);

protected:
    void DataDone(BYTE* data, DWORD length) override;

private:
    // Sends `command` (empty: nothing) and waits for a result line; the result, or empty after
    // `timeoutMs`.
    std::string Command(const std::string& what, const std::function<bool()>& send, int timeoutMs);
    std::string WaitResult(int timeoutMs);

    std::function<void(const std::string&)> m_line;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_partial;
    std::vector<std::string> m_lines;
};
