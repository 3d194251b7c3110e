// The host's window: receives the plug-in's notifications, prints each as one line, and answers
// the plug-in's queries from the games' stored settings or the host's defaults.
//
// Every line goes through an EventPrinter, which prints it as below (the porcelain form) or in its
// readable form, with the game and the final file beside it. Porcelain lines (values escaped with TextEscape, so each notification stays on one line; in maps
// ";" is escaped as well, and "=" in keys):
//   status TEXT                       state N
//   sent KEY=VALUE;...                received KEY=VALUE;...      (keys in byte order)
//   handed KEY=VALUE;...              (printed by the host when it hands a message over)
//   query race GAME -> ANSWER         query password GAME -> *****  (never printed in clear)
//   query reports GAME -> FOLDER      query letters GAME -> FOLDER
//   query direct GAME -> HOST:PORT    query report-turn PATH -> N
//   archived PATH                     (after query report-turn: where zelp keeps its copy)
//   notification CODE                 (a code this host does not know)
//   game INDEX TEXT                   (an entry of the new-games list, given by WM_COPYDATA)
// Answers: Race, Password, Reports, Letters, Direct and PortDirect of the game's settings; for a
// setting that is empty or missing, or an unknown game: an empty race and password, the game's own
// folders HOME/reports/NAME and HOME/letters/NAME (created when missing), and the direct server
// left as the plug-in gave it. The report turn follows ReportTurn; when the file has no turn, the
// report's game is the one game whose reports folder holds the file, and the answer is the next
// turn after the last one accepted for that game (0 for the first); with no such single game the
// file is refused (-1). Every accepted turn is remembered per game (GameStore). Every report
// handed over is copied into HOME/archive (ReceivedArchive) while the call lasts, by game and turn
// when both are known, else unsorted, and "archived PATH" names the copy; a report that cannot be
// copied is refused (-1) with one line on standard error. Every letter is recorded there too.
//
// Hooks (SetHooks) let the host act on what the plug-in reports: a sent message, a state, a
// status text, and InputMessage (posted by the input reader). They run inside the window
// procedure, after the line is printed; an exception from a hook is printed as a warning.
//
// The window is created on the constructing thread, which must pump its messages; every
// procedure call runs on that thread. It is that thread's main window (AfxGetThread) while it
// exists, unless the thread has one already. No exception leaves the procedure. Output errors (a closed
// pipe) end the printing, not the run.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "host/EventPrinter.h"
#include "host/GameStore.h"
#include "host/ReceivedArchive.h"
#include "host/ZelpHome.h"
#include "platform/CFrameWnd.h"
#include "platform/WindowMessages.h"

class HostWindow {
public:
    // The message number the plug-in sends its notifications with.
    static constexpr UINT NotifyMessage = WM_USER + 1;
    // Posted to end the run (SignalWatcher; wParam: the signal number, or 0).
    static constexpr UINT StopMessage = WM_USER + 2;
    // Posted when lines wait on the standard input (InputReader).
    static constexpr UINT InputMessage = WM_USER + 3;

    using Games = std::map<std::string, GameStore::Game>;
    using Map = std::map<std::string, std::string>;

    struct Hooks {
        std::function<void(const Map& sent)> sent;
        std::function<void(DWORD state)> state;
        std::function<void(const std::string& status)> status;
        std::function<void()> input;
        // A received message or report was handed over: the plug-in files it right after.
        std::function<void()> filed;
        // An entry of the new-games list: its index and text.
        std::function<void(ULONG_PTR index, const std::string& text)> game;
    };

    // Throws ZelpError when the window cannot be created.
    HostWindow(const ZelpHome& home, const GameStore& store, const Games& games, FILE* out);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return m_frame.m_hWnd; }
    CFrameWnd* Frame() { return &m_frame; }
    bool StopRequested() const { return m_stopRequested; }
    // The signal number StopMessage carried, 0 when none came.
    int StopSignal() const { return m_stopSignal; }
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Prints one line of the host's own (a handed-over message, help) among the notifications.
    void Print(const std::string& line) { m_printer.Print(line); }
    void Print(const EventPrinter::Event& event) { m_printer.Print(event); }
    EventPrinter& Printer() { return m_printer; }
    // A map as "KEY=VALUE;..." in byte order of the keys, as the sent and received lines show it.
    static std::string MapLine(const Map& map);

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnNotification(WPARAM code, LPARAM payload);
    void OnGameEntry(const COPYDATASTRUCT* data);
    LRESULT AnswerReportTurn(const char* path);
    void AnswerDirect(void** payload);
    std::string Setting(const std::string& game, const char* key) const;
    std::string Stem(const std::string& game) const;
    // zelp's game of a message whose GameName is the game as the server knows it.
    std::string GameOfMessage(const Map& message) const;
    void ArchiveLetter(const std::string& game, const Map& received);
    std::string Folder(const std::string& game, const char* key, const std::string& parent,
                       const std::string& fallback) const;

    const ZelpHome& m_home;
    const GameStore& m_store;
    const Games& m_games;
    EventPrinter m_printer;
    bool m_stopRequested = false;
    int m_stopSignal = 0;
    Hooks m_hooks;
    ReceivedArchive m_archive;
    CFrameWnd m_frame;
};
