// CSuspendedLogin: the connection that logs a player in to a game from the new-games list. It
// lives for one LoginToSuspendedGame call.
//
// Run connects to the entry's host and port and answers the server's prompts (received text,
// CR dropped and lower-cased, whose part after the last LF is exactly "game:", "player:" or
// "password:") with the game, player and password, each followed by CR LF and written as the
// bytes given (ScriptLiteral), except that CR and LF inside an answer are left out.
// "welcome to " anywhere in the text is success; "authentication failed..." is failure (a text
// with both is success). While it waits, Run
// dispatches the messages of the calling thread's main window (AfxGetThread()->m_pMainWnd) every
// PollMs. The wait also ends, as a failure, when the server closes the connection, when the
// application posts WM_QUIT (kept for the application's own loop), or `limitMs` after connecting.
// On success the caller's password text becomes PLAYER "_" PASSWORD.
//
// Threads: Run on the calling thread; DataDone and DisconnectDone on the watch thread, which only
// reads copies of the answers and writes the atomic flags. The caller's texts are touched only by
// Run, after the watch thread has ended.
#pragma once

#include <atomic>

#include "devices/CLan.h"
#include "platform/CString.h"
#include "plugin/directory/GameEntry.h"

class CSuspendedLogin : public CLan {
public:
    CSuspendedLogin(const GameEntry& entry, CString& game, CString& player, CString& password);
    ~CSuspendedLogin() override;

    // FALSE without a main window, when the connection fails, and for every failure above.
    BOOL Run(DWORD limitMs);

    static constexpr DWORD PollMs = 100;
    // Received text without a line end beyond this is cut to its last TailKept bytes.
    static constexpr int TextLimit = 4096;
    static constexpr int TailKept = 32;

protected:
    void DataDone(BYTE* data, DWORD length) override;
    void DisconnectDone() override;

private:
    void Answer(const CString& text);

    GameEntry m_entry;
    CString m_received;   // watch thread only
    CString& m_game;
    CString& m_player;
    CString& m_password;
    // The answers as they were when Run began: the host's own code may run during the wait.
    CString m_gameAnswer;
    CString m_playerAnswer;
    CString m_passwordAnswer;
    std::atomic<BOOL> m_waiting{FALSE};
    std::atomic<BOOL> m_result{FALSE};
    std::atomic<bool> m_closed{false};
};
