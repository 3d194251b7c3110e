/*
 * Logs in to a game server with the caller's game, player and password while keeping the main
 * window's messages flowing. Run copies the answers, connects, and pumps messages until one of
 * these happens: DataDone, on the watch thread, sees success or failure; the server closes;
 * WM_QUIT arrives; or the limit passes. DataDone answers each prompt with ScriptAnswerLine text.
 * Only on success does Run write back the caller's password.
 */
#include "plugin/directory/CSuspendedLogin.h"

#include <cstring>

#include "devices/ScriptText.h"
#include "platform/CWinThread.h"
#include "platform/Deadline.h"
#include "platform/Threads.h"
#include "platform/WindowMessages.h"

CSuspendedLogin::CSuspendedLogin(const GameEntry& entry, CString& game, CString& player, CString& password)
    : m_entry(entry), m_game(game), m_player(player), m_password(password)
{
}

CSuspendedLogin::~CSuspendedLogin()
{
    // The watch thread calls DataDone of this object: it must end before the members go.
    Disconnect();
}

BOOL CSuspendedLogin::Run(DWORD limitMs)
{
    CWnd* mainWindow = AfxGetThread()->m_pMainWnd;
    if (mainWindow == nullptr || !IsWindow(mainWindow->m_hWnd))
        return FALSE;
    const HWND window = mainWindow->m_hWnd;

    // The watch thread reads only these copies, never the caller's strings, while the link is up.
    m_gameAnswer = m_game;
    m_playerAnswer = m_player;
    m_passwordAnswer = m_password;
    // Set before connecting: the server's first answer may arrive before Connect returns.
    m_waiting = TRUE;
    m_result = FALSE;
    m_closed = false;
    // A failed connect returns FALSE with the caller's texts unchanged.
    if (!Connect(m_entry.Host, m_entry.Port))
        return FALSE;

    const Deadline deadline = Deadline::after(limitMs);
    bool quitting = false;
    while (m_waiting && !m_closed && !quitting && !deadline.passed()) {
        MSG message;
        while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // WM_QUIT is posted again so that the caller's own message loop still sees it.
                PostQuitMessage(static_cast<int>(message.wParam));
                quitting = true;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (!quitting)
            Sleep(PollMs);
    }
    Disconnect();
    // The watch thread has ended: the caller's texts are ours again.
    if (!m_result)
        return FALSE;
    // For example, player "p" and password "s" give "p_s".
    m_password = m_playerAnswer + "_" + m_passwordAnswer;
    return TRUE;
}

void CSuspendedLogin::DataDone(BYTE* data, DWORD length)
{
    if (length == 0)
        return;
    const char* bytes = reinterpret_cast<const char*>(data);
    m_received += std::string_view(bytes, strnlen(bytes, length));
    m_received.Remove('\r');
    m_received.MakeLower();
    // When both markers are in the text, the welcome wins, because only it sets m_result.
    if (m_received.Find("authentication failed...") >= 0)
        m_waiting = FALSE;
    if (m_received.Find("welcome to ") >= 0) {
        m_result = TRUE;
        m_waiting = FALSE;
        m_received.Empty();
    }
    // Only text after the last LF is kept, so a prompt matches only as the whole unfinished last
    // line. For example, "news\ngame:" leaves "game:". Lowering the text also makes "Game:" match.
    const int lineEnd = m_received.ReverseFind('\n');
    if (lineEnd >= 0)
        m_received = m_received.Mid(lineEnd + 1);
    if (m_received == "game:") {
        m_received.Empty();
        Answer(m_gameAnswer);
    } else if (m_received == "player:") {
        m_received.Empty();
        Answer(m_playerAnswer);
    } else if (m_received == "password:") {
        m_received.Empty();
        Answer(m_passwordAnswer);
    } else if (m_received.GetLength() > TextLimit) {
        // Enough to find a marker split between two chunks.
        m_received = m_received.Right(TailKept);
    }
}

void CSuspendedLogin::DisconnectDone()
{
    // Ends Run's polling loop once the server has closed the link.
    m_closed = true;
    CLan::DisconnectDone();
}

void CSuspendedLogin::Answer(const CString& text)
{
    WriteEx(ScriptAnswerLine(text));
}
