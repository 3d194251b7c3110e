/*
 * Implements the test host's window procedure and recorder. The window's user data points back at
 * the TestHost, so the static procedure can pass the host message to Handle. Handle turns each
 * notification or query into one text line, fills in query answers from Answers, and appends the
 * line under a lock. Tests pump the owning thread's messages with PumpUntil, PumpUntilLine or
 * PumpFor, and read the record with Lines, Count or Clear.
 */
#include "tests/plugin/TestHost.h"

#include <chrono>

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/WindowMessages.h"
#include "plugin/HostProtocol.h"

TestHost::TestHost()
{
    // Stores this as the window's user data, which CALLBACK_Proc reads back to find the instance.
    m_frame.m_hWnd = CreateMessageWindow(&TestHost::CALLBACK_Proc, this);
}

TestHost::~TestHost()
{
    DestroyWindow(m_frame.m_hWnd);
}

LRESULT TestHost::CALLBACK_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<TestHost*>(GetWindowUserData(window));
    // Other messages, and any that arrive before the user data is set, get 0 and are not recorded.
    if (self == nullptr || message != Message)
        return 0;
    return self->Handle(wParam, lParam);
}

static std::string Joined(const CMapStringToString& map)
{
    // Copying into a sorted map makes the line independent of the map's iteration order: ID=x and
    // GameName=A always join as GameName=A;ID=x.
    std::map<std::string, std::string> sorted;
    CString key, value;
    for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
        map.GetNextAssoc(pos, key, value);
        sorted[key.Str()] = value.Str();
    }
    std::string text;
    for (const auto& [k, v] : sorted)
        text += (text.empty() ? "" : ";") + k + "=" + v;
    return text;
}

LRESULT TestHost::Handle(WPARAM code, LPARAM payload)
{
    std::string line;
    LRESULT result = 0;
    switch (code) {
    case HostCode::NotifyStatus: line = "status " + std::string(reinterpret_cast<const char*>(payload)); break;
    case HostCode::NotifyState: line = "state " + std::to_string(payload); break;
    case HostCode::NotifySent: line = "sent " + Joined(*reinterpret_cast<CMapStringToString*>(payload)); break;
    case HostCode::NotifyReceived: line = "received " + Joined(*reinterpret_cast<CMapStringToString*>(payload)); break;
    case HostCode::QueryRace:
    case HostCode::QueryPassword:
    case HostCode::QueryReportsFolder:
    case HostCode::QueryLettersFolder: {
        static const char* const names[] = {"race", "password", "reports", "letters"};
        auto* text = reinterpret_cast<CString*>(payload);
        // Indexing by the offset from QueryRace relies on the four query codes being consecutive
        // in this order; a configured answer overwrites the caller's CString in place.
        line = std::string("query ") + names[code - HostCode::QueryRace] + " " + text->Str();
        if (auto answer = Answers.find(code); answer != Answers.end())
            *text = answer->second.c_str();
        break;
    }
    case HostCode::QueryReportTurn:
        line = "query report-turn " + std::string(reinterpret_cast<const char*>(payload));
        result = ReportTurnAnswer;
        break;
    case HostCode::QueryDirectServer: {
        // The payload is an array of pointers: the second is the name put in the line, the third
        // receives the host and the fourth the port.
        auto** items = reinterpret_cast<void**>(payload);
        line = "query direct " + static_cast<CString*>(items[1])->Str();
        if (auto answer = Answers.find(code); answer != Answers.end()) {
            const std::string& hostPort = answer->second;
            // Splits at the last colon, so an answer of srv:7001 gives host srv and port 7001.
            const auto colon = hostPort.rfind(':');
            *static_cast<CString*>(items[2]) = hostPort.substr(0, colon).c_str();
            *static_cast<DWORD*>(items[3]) = static_cast<DWORD>(std::stoul(hostPort.substr(colon + 1)));
        }
        break;
    }
    default: line = "unknown " + std::to_string(code); break;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
    }
    // The callback runs after the line is recorded, so it already sees that line through Lines or
    // Count.
    if (DuringNotification)
        DuringNotification();
    return result;
}

std::vector<std::string> TestHost::Lines() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

int TestHost::Count(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    int count = 0;
    for (const auto& l : m_lines)
        count += l == line;
    return count;
}

void TestHost::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.clear();
}

bool TestHost::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so one that already holds returns true at once,
    // even with a zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Sleeps up to 20 ms or until input arrives, then drains every queued message so the
        // handlers run on this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    return true;
}

bool TestHost::PumpUntilLine(const std::string& line, DWORD timeoutMs)
{
    return PumpUntil([&] { return Count(line) > 0; }, timeoutMs);
}

void TestHost::PumpFor(DWORD ms)
{
    // A condition that never holds makes this pump for the whole period; the false result is
    // dropped.
    PumpUntil([] { return false; }, ms);
}
