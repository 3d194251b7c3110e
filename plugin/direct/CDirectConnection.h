// The connection of a Direct game to its personal server: a CLan socket device whose received
// bytes this class interprets. It answers the login prompts (game, player, password), keeps the
// server's information lines ("*** information ***", key = value, a closing "***" line) and
// receives turn reports ("*** report: size: N turn: T ***" and then blocks of 4-byte little-endian
// uncompressed size 1..4096, 4-byte compressed size 1..8192 and a zlib stream). A finished report
// is written to a temporary file "mt*.tmp" in the game's reports folder, marked in the profile's
// TurnFlags and handed to the host (QueryReportTurn), which keeps it; the file is then deleted
// and one zero byte (SendBreak) tells the server the report arrived.
//
// The check connection (made with the profile) signals the profile's InfoRequestEvent (logged in,
// or a new turn announced), LoginRefusedEvent, InfoReceivedEvent and ReportDoneEvent; a send
// connection (made with its job) signals only the job's LoginDoneEvent or LoginFailedEvent and
// ignores every line after login. A send connection keeps copies of the settings it needs and
// never touches the profile after construction.
//
// Memory: the three fixed buffers hold a partial line or header (4096), one compressed block
// (8192) and one inflated block (4096); only the joined receive buffer is allocated per chunk.
// A partial line longer than 4096 bytes after login is dropped up to its end; before login the
// last 4096 bytes are kept. Always created on the heap (the buffers make it large).
//
// Failures end the report, never the watch thread: no temporary file ("Can't create unique file
// name.") or a write error on it ("I/O error (N)" and the failed state) makes the rest of the
// report's blocks be read and thrown away, so the stream stays in step, and the zero byte follows
// without ReportDoneEvent (the report is asked for again at the next information request). A bad
// block header or a block that does not inflate returns to line mode. A report that does not
// end, for whatever reason (also a lost connection, found at the next Login or destruction),
// leaves no file behind. A turn beyond TurnFlagsLimit is handed over without being marked; a
// turn the host refuses (negative answer) is unmarked again and its ReportDoneEvent withheld, so
// the turn is asked for once more at the next information request, not at once in a loop.
//
// Threads: DataDone and DisconnectDone run on the CLan watch thread; Login, IsLinkUp, GetInfo
// and the writes on the owner's thread. Shared: the information map (under its own lock), the
// logged-in and peer-gone flags (atomic), TurnFlags (under the profile's TurnLock, never held
// across a host call). Everything else belongs to the watch thread once Login has returned;
// Login is called only while no chunk is processed (the owner's thread, before any data or after
// the link went down).
#pragma once

#include <atomic>

#include "devices/CLan.h"
#include "platform/CMapStringToString.h"
#include "platform/CMutex.h"
#include "platform/CStdioFile.h"
#include "platform/CString.h"

class CGameProfile;
class CSendJob;

class CDirectConnection : public CLan {
public:
    // The connection a game's check thread owns: game (the part after the first "/" of Game),
    // Race, Password, Direct and PortDirect of `profile`, which must outlive it.
    explicit CDirectConnection(CGameProfile& profile);
    // The connection of one send job, with the settings of `profile` copied now.
    CDirectConnection(const CGameProfile& profile, CSendJob& job);
    ~CDirectConnection() override;
    CDirectConnection(const CDirectConnection&) = delete;
    CDirectConnection& operator=(const CDirectConnection&) = delete;

    // Starts a new login: disconnects first when connected, forgets an unfinished report (its
    // file is deleted), posts "Login...", then connects (blocking); the prompts are answered as
    // they arrive. A failed connection leaves it unconnected (IsConnected FALSE).
    void Login();
    // Connected and not closed by the server since the last Login.
    BOOL IsLinkUp();
    BOOL IsLoggedIn() const { return m_loggedIn.load(); }
    // A copy of information item `key` (empty when none; a missing key is added empty).
    CString GetInfo(const CString& key);

    // The device-script text that sends `value` unchanged, followed by CR LF: the script's
    // special characters (\ ~ ^ % @ `) are escaped; CR and LF, which would end the line, are
    // left out.
    static CString LoginAnswer(const CString& value);

    // Turn numbers at or above this are never kept in TurnFlags (a server's number must not make
    // the array, and the saved settings, grow without bound).
    static constexpr DWORD TurnFlagsLimit = 10000;
    static constexpr DWORD LineBufferSize = 4096;
    static constexpr DWORD BlockBufferSize = 8192;
    static constexpr DWORD OutBufferSize = 4096;

protected:
    void DataDone(BYTE* data, DWORD length) override;
    void DisconnectDone() override;

private:
    CDirectConnection(const CGameProfile& settings, CGameProfile* profile, CSendJob* job);

    void LoginPhase(BYTE* buffer, DWORD total);
    void LinePhase(BYTE* buffer, DWORD total);
    void InterpretLine(const BYTE* line, DWORD length);
    void StatusLine(CString text);
    void StartReport(const CString& text);
    // Reads a block header at `data` (8 bytes); false (state 0) when its sizes are out of range.
    bool BlockHeader(const BYTE* data);
    // Takes block data; returns the bytes consumed.
    DWORD BlockData(const BYTE* data, DWORD available);
    void BlockFinished();
    void CompleteReport();
    // Closes and deletes the temporary file of the current report, if any.
    void DropReportFile();
    void LoginDone();
    void LoginFailed();

    BYTE m_lineBuffer[LineBufferSize];
    BYTE m_blockBuffer[BlockBufferSize];
    BYTE m_outBuffer[OutBufferSize];
    DWORD m_pending = 0;
    DWORD m_blockReceived = 0;
    DWORD m_blockPacked = 0;
    DWORD m_blockSize = 0;
    CString m_game;
    CString m_race;
    CString m_password;
    CString m_host;
    DWORD m_port = 0;
    CString m_reportPath;
    CGameProfile* m_profile;   // the check connection's game; null for a send connection
    CSendJob* m_job;           // the send connection's job; null for the check connection
    std::atomic<BOOL> m_loggedIn{FALSE};
    std::atomic<bool> m_peerGone{false};
    BYTE m_state = 0;          // 0 lines, 1 information lines, 2 block data, 3 block header
    CMapStringToString m_info;
    CMutex m_infoLock;
    CStdioFile m_reportFile;
    LONG m_reportLeft = 0;
    LONG m_reportTurn = 0;
    bool m_discarding = false;  // the current report's blocks are read but not stored
    bool m_skipLine = false;    // the rest of an over-long line is dropped up to its LF
};
