/*
 * Runs a modem through reset, init and an optional dial, and checks each step by the modem's
 * result line. DataDone receives bytes, splits them into lines under m_lock and wakes WaitResult.
 * Command shows and sends one command; WaitResult passes each waiting line to the callback until
 * one is a result or the time runs out. Run chains the steps, stops at the first unexpected
 * answer, and hangs up before returning any outcome after a successful connect.
 */
#include "host/ModemProbe.h"

#include "platform/Threads.h"

#include <chrono>

namespace {
constexpr int kCommandMs = 5000;
constexpr int kDialMs = 60000;
// Silence the modem needs before and after "+++" to take it as the escape.
constexpr DWORD kGuardMs = 1100;

// Result codes must match exactly, except CONNECT, which is accepted with any suffix such as
// "CONNECT 57600".
bool IsResult(const std::string& line)
{
    for (const char* result : {"OK", "ERROR", "BUSY", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER"})
        if (line == result)
            return true;
    return line.rfind("CONNECT", 0) == 0;
}
} // namespace

ModemProbe::ModemProbe(std::function<void(const std::string&)> line) : m_line(std::move(line)) {}

ModemProbe::~ModemProbe() { Disconnect(); }

void ModemProbe::DataDone(BYTE* data, DWORD length)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (DWORD i = 0; i < length; ++i) {
            char c = static_cast<char>(data[i]);
            // CR and LF both end a line and empty lines are dropped, so a CR LF pair gives one
            // line. Characters past 4096 in a single line are discarded.
            if (c == '\r' || c == '\n') {
                if (!m_partial.empty())
                    m_lines.push_back(m_partial);
                m_partial.clear();
            } else if (m_partial.size() < 4096) {
                m_partial += c;
            }
        }
    }
    m_changed.notify_all();
}

std::string ModemProbe::WaitResult(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::string> lines;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The deadline is fixed once, so echoes and other non-result lines do not extend the
            // wait. An empty batch after waking means the deadline has passed.
            m_changed.wait_until(lock, deadline, [&] { return !m_lines.empty(); });
            lines.swap(m_lines);
        }
        if (lines.empty())
            return {};
        for (size_t i = 0; i < lines.size(); ++i) {
            m_line(lines[i]);
            if (IsResult(lines[i])) {
                // Lines after the result belong to the next command.
                std::lock_guard<std::mutex> lock(m_lock);
                m_lines.insert(m_lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
                return lines[i];
            }
        }
    }
}

std::string ModemProbe::Command(const std::string& what, const std::function<bool()>& send, int timeoutMs)
{
    m_line("> " + what);
    // "(not sent)" separates a failed send from a silent modem, which gives an empty string.
    if (!send())
        return "(not sent)";
    return WaitResult(timeoutMs);
}

ModemProbe::Outcome ModemProbe::Run(CModemManager& manager, const std::optional<std::string>& number, bool pulse)
{
    const std::string port = manager.GetComPort().Str();
    if (!Connect(manager, 0))
        return {false, "cannot open the modem's port " + (port.empty() ? std::string("(none set)") : port)};
    auto failed = [&](const std::string& step, const std::string& answer) {
        Hangup();
        return Outcome{false, step + ": " + (answer.empty() ? "no answer from the modem" : "the modem answered " + answer)};
    };
    const std::string reset = manager.GetRESET().Str();
    // Reset is skipped when no reset command is configured for the modem.
    if (!reset.empty()) {
        std::string answer = Command("reset", [&] { return Reset() != FALSE; }, kCommandMs);
        if (answer != "OK")
            return failed("reset", answer);
    }
    std::string answer = Command("init", [&] { return Init() != FALSE; }, kCommandMs);
    if (answer != "OK")
        return failed("init", answer);
    if (!number) {
        Hangup();
        return {true, {}};
    }
    CString digits(number->c_str());
    answer = Command(std::string(pulse ? "dial (pulse) " : "dial ") + *number,
                     [&] { return Dial(digits, pulse ? 0 : 1) != FALSE; }, kDialMs);
    if (answer.rfind("CONNECT", 0) != 0)
        return failed("dial", answer == "(not sent)" ? std::string("no dial command for this mode") : answer);
    // Back to command mode and hang up; the line drops with DTR whatever the modem says.
    Sleep(kGuardMs);
    // The answers to the escape and to ATH are only shown, never checked, because the test has
    // already passed once CONNECT came. Waiting up to 5 s for the escape's answer also gives the
    // silence the modem needs after "+++".
    Command("+++", [&] { BYTE escape[] = {'+', '+', '+'}; Sleep(0); return Write(escape, 3) != FALSE; }, kCommandMs);
    Command("ATH", [&] { BYTE hang[] = {'A', 'T', 'H', '\r'}; return Write(hang, 4) != FALSE; }, kCommandMs);
    Hangup();
    return {true, {}};
}
