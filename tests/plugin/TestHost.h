// A host window for in-process tests of the plug-in: owned by the thread that constructs it,
// it records every notification as one line ("status TEXT", "state N", "sent K=V;...",
// "received K=V;...", "query race GAME") and answers queries from a table.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CFrameWnd.h"
#include "platform/WinTypes.h"

class TestHost {
public:
    static constexpr UINT Message = 0x8000 + 17;

    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    HWND Window() const { return m_frame.m_hWnd; }
    CFrameWnd* Frame() { return &m_frame; }

    std::vector<std::string> Lines() const;
    int Count(const std::string& line) const;
    void Clear();

    // Handles messages on the owning thread until `done` holds or `timeoutMs` passed.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);
    bool PumpUntilLine(const std::string& line, DWORD timeoutMs = 10000);
    void PumpFor(DWORD ms);

    // Answers to queries: code -> text; the report-turn answer; called inside the handler.
    std::map<WPARAM, std::string> Answers;
    LONG ReportTurnAnswer = 0;
    std::function<void()> DuringNotification;   // runs inside every handled notification

private:
    static LRESULT CALLBACK_Proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(WPARAM code, LPARAM payload);

    CFrameWnd m_frame;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};
