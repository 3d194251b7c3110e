/*
 * Speaks the direct game-server protocol over a CLan link. DataDone joins each read with the bytes
 * carried over in m_lineBuffer; LoginPhase answers the game, player and password prompts until a
 * welcome or a refusal, and LinePhase then parses lines and report blocks. m_state steers
 * LinePhase: 0 reads lines, 1 reads key=value information into m_info, 3 waits for an 8-byte block
 * header and 2 gathers a block's packed bytes. Unpacked blocks go to a temporary report file,
 * which is handed to the host once the announced size is reached. Results reach the profile or
 * send job through their events.
 */
#include "plugin/direct/CDirectConnection.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "devices/ScriptText.h"
#include "platform/Ascii.h"
#include "platform/CFileException.h"
#include "platform/CSingleLock.h"
#include "platform/FileSystem.h"
#include "plugin/CTransportManager.h"
#include "plugin/HostNotifier.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/CSendJob.h"

namespace {

// True only when the word ends the data exactly, compared without case, so a prompt must be the
// last thing received.
bool EndsWithNoCase(const BYTE* data, DWORD length, const char* word)
{
    const DWORD size = DWORD(std::strlen(word));
    return length >= size &&
           Ascii::EqualNoCase(std::string_view(reinterpret_cast<const char*>(data) + length - size, size), word);
}

// Example: bytes 01 02 00 00 give 0x0201 = 513.
DWORD LittleEndian32(const BYTE* data)
{
    return DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
}

// The part after the first slash: "a/b" gives "b"; a name without a slash is kept whole.
CString GameOf(const CString& game)
{
    const int slash = game.Find('/');
    return slash >= 0 ? game.Mid(slash + 1) : game;
}

// The number after `label` in `text`, as atol reads it; false when the label is missing.
bool NumberAfter(const CString& text, const char* label, LONG& number)
{
    const int at = text.Find(label);
    if (at < 0)
        return false;
    // Example: "size: 120 turn: 5" with label "size:" gives 120; text without digits after the
    // label gives 0.
    number = LONG(std::atol(text.GetString() + at + std::strlen(label)));
    return true;
}

HostNotifier& Host()
{
    return TheManager().Host;
}

} // namespace

// With only a profile, the link serves information and reports; with a job, InterpretLine ignores
// every line, so only the login matters.
CDirectConnection::CDirectConnection(CGameProfile& profile) : CDirectConnection(profile, &profile, nullptr) {}

CDirectConnection::CDirectConnection(const CGameProfile& profile, CSendJob& job)
    : CDirectConnection(profile, nullptr, &job)
{
}

// The login answers and address are copied here; later changes to the profile do not reach this
// connection.
CDirectConnection::CDirectConnection(const CGameProfile& settings, CGameProfile* profile, CSendJob* job)
    : m_game(GameOf(settings.Game)),
      m_race(settings.Race),
      m_password(settings.Password),
      m_host(settings.Direct),
      m_port(settings.PortDirect),
      m_profile(profile),
      m_job(job),
      m_info(10)
{
}

CDirectConnection::~CDirectConnection()
{
    // The watch thread calls DataDone of this object: it must be gone before this part is.
    Disconnect();
    // A report still being received is deleted, not left half written.
    DropReportFile();
}

void CDirectConnection::Login()
{
    // Resets all parsing so the new link starts in the login phase with nothing carried over.
    m_pending = 0;
    m_loggedIn = FALSE;
    m_state = 0;
    m_skipLine = false;
    m_discarding = false;
    if (IsConnected())
        Disconnect();
    // A report cut off by a lost connection is asked for again; its piece is of no use.
    DropReportFile();
    // Cleared only after the old link is dropped, so the new link counts as up once connected.
    m_peerGone = false;
    Host().SendStatus("Login...");
    Connect(m_host, m_port);
}

BOOL CDirectConnection::IsLinkUp()
{
    // IsConnected can stay true after the server closes; m_peerGone covers that case.
    return IsConnected() && !m_peerGone.load();
}

CString CDirectConnection::GetInfo(const CString& key)
{
    // m_info is also written by InterpretLine and cleared by StatusLine under this lock.
    CSingleLock lock(&m_infoLock, TRUE);
    return m_info[key];
}

CString CDirectConnection::LoginAnswer(const CString& value)
{
    return ScriptAnswerLine(value);
}

void CDirectConnection::DisconnectDone()
{
    // Also when the server closes the link: the device then still counts as connected, and this
    // is what tells the check thread to log in anew.
    m_peerGone = true;
    CLan::DisconnectDone();
}

void CDirectConnection::DataDone(BYTE* data, DWORD length)
{
    // Without a profile or job there is nobody to notify, so the data is dropped and the carried
    // bytes stay as they are.
    if (length == 0 || data == nullptr || (m_profile == nullptr && m_job == nullptr))
        return;
    // Example: 5 carried bytes and 100 new ones give total 105, plus a closing zero byte; the
    // buffer is freed on return, so both phases copy whatever they keep into m_lineBuffer.
    const DWORD total = m_pending + length;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[total + 1]);
    if (!buffer)
        return;
    std::memcpy(buffer.get(), m_lineBuffer, m_pending);
    std::memcpy(buffer.get() + m_pending, data, length);
    buffer[total] = 0;
    if (!m_loggedIn.load())
        LoginPhase(buffer.get(), total);
    else
        LinePhase(buffer.get(), total);
}

void CDirectConnection::LoginPhase(BYTE* buffer, DWORD total)
{
    const CString* answer = nullptr;
    if (EndsWithNoCase(buffer, total, "game:"))
        answer = &m_game;
    else if (EndsWithNoCase(buffer, total, "player:"))
        answer = &m_race;
    else if (EndsWithNoCase(buffer, total, "password:"))
        answer = &m_password;
    if (answer != nullptr) {
        m_pending = 0;
        WriteEx(LoginAnswer(*answer));
        return;
    }
    // Keeps at most the last LineBufferSize bytes, in their original case, so a prompt or welcome
    // split over two reads still matches when the rest arrives.
    const DWORD kept = total > LineBufferSize ? LineBufferSize : total;
    std::memcpy(m_lineBuffer, buffer + total - kept, kept);
    m_pending = kept;
    // Lowered only after the copy above, which makes the searches below case-blind.
    for (DWORD i = 0; i < total; ++i)
        buffer[i] = BYTE(Ascii::Lower(char(buffer[i])));
    // The text may hold zero bytes: search it as bytes, not as a C string.
    const char* text = reinterpret_cast<const char*>(buffer);
    auto contains = [text, total](const char* word) {
        const size_t size = std::strlen(word);
        for (size_t i = 0; i + size <= total; ++i)
            if (std::memcmp(text + i, word, size) == 0)
                return true;
        return false;
    };
    // The welcome counts only once the prompt that follows it, ending in ':', closes the data;
    // otherwise more is awaited.
    if (contains("*** welcome to ") && buffer[total - 1] == ':') {
        m_pending = 0;
        LoginDone();
    } else if (contains("authentication failed...")) {
        m_pending = 0;
        LoginFailed();
    }
}

void CDirectConnection::LoginDone()
{
    Host().SendStatus("Login complete...");
    if (m_job != nullptr)
        m_job->LoginDoneEvent.SetEvent();
    else
        m_profile->InfoRequestEvent.SetEvent();
    m_loggedIn = TRUE;
}

void CDirectConnection::LoginFailed()
{
    Host().SendStatus("Login failed...");
    if (m_job != nullptr)
        m_job->LoginFailedEvent.SetEvent();
    else
        m_profile->LoginRefusedEvent.SetEvent();
}

void CDirectConnection::LinePhase(BYTE* buffer, DWORD total)
{
    DWORD at = 0;
    while (at < total) {
        if (m_state == 0 || m_state == 1) {
            const void* found = std::memchr(buffer + at, '\n', total - at);
            if (found == nullptr) {
                // While an over-long line is being skipped, bytes without an LF are dropped rather
                // than carried.
                if (m_skipLine)
                    at = total;
                break;
            }
            // Index just past the LF: a line in bytes 0..9 with its LF at 9 gives end 10.
            const DWORD end = DWORD(static_cast<const BYTE*>(found) - buffer) + 1;
            if (m_skipLine)
                m_skipLine = false;
            else
                InterpretLine(buffer + at, end - at);
            at = end;
        } else if (m_state == 3) {
            // A header split over two reads waits in the carry-over.
            if (total - at < 8)
                break;
            // A rejected header leaves `at` unmoved and m_state at 0, so those bytes are read
            // again as text.
            if (BlockHeader(buffer + at))
                at += 8;
        } else {
            // Always takes at least one byte, because in state 2 fewer than m_blockPacked bytes
            // have been received, so the loop advances.
            at += BlockData(buffer + at, total - at);
        }
    }
    DWORD left = total - at;
    if (left > LineBufferSize) {
        // Only a line without its end can be this long (headers are 8 bytes, block data is always
        // taken): nothing the protocol sends, so it is dropped up to its LF.
        m_skipLine = true;
        left = 0;
    }
    std::memmove(m_lineBuffer, buffer + at, left);
    m_pending = left;
}

void CDirectConnection::InterpretLine(const BYTE* line, DWORD length)
{
    if (m_job != nullptr)
        return;
    CString text;
    // CR and LF are dropped wherever they occur in the line.
    for (DWORD i = 0; i < length; ++i)
        if (line[i] != '\r' && line[i] != '\n')
            text += char(line[i]);
    const bool framed = text.GetLength() >= 3 && text.Left(3) == "***" && text.Right(3) == "***";
    // Inside an information block, each line with '=' gives one entry, lines without '=' are
    // skipped, and a framed line ends the block.
    if (m_state == 1) {
        if (framed) {
            m_state = 0;
            m_profile->InfoReceivedEvent.SetEvent();
            return;
        }
        const int equals = text.Find('=');
        if (equals < 0)
            return;
        CString key = text.Left(equals);
        CString value = text.Mid(equals + 1);
        key.Trim();
        value.Trim();
        CSingleLock lock(&m_infoLock, TRUE);
        // A repeated key keeps its last value.
        m_info[key] = value;
        return;
    }
    // "***" alone is framed at both ends by the same three characters: its inner text is empty.
    if (framed && text.GetLength() >= 6)
        StatusLine(text.Mid(3, text.GetLength() - 6));
}

void CDirectConnection::StatusLine(CString text)
{
    text.Trim();
    // Lowered so that "Report:" matches and StartReport sees the labels "size:" and "turn:" in
    // lower case.
    text.MakeLower();
    if (text == "new turn") {
        m_profile->InfoRequestEvent.SetEvent();
    } else if (text == "information") {
        m_state = 1;
        CSingleLock lock(&m_infoLock, TRUE);
        m_info.RemoveAll();
    } else if (text.Left(7) == "report:") {
        StartReport(text);
    }
}

void CDirectConnection::StartReport(const CString& text)
{
    // A missing size leaves m_reportLeft as it was; a missing turn makes the whole line ignored.
    NumberAfter(text, "size:", m_reportLeft);
    if (!NumberAfter(text, "turn:", m_reportTurn))
        return;
    // Blocks are read even when no file can be made: m_discarding then throws them away, so the
    // stream stays in step.
    m_state = 3;
    DropReportFile();
    m_discarding = false;
    char path[MAX_PATH] = {};
    // With 0 as the unique number, GetTempFileNameA creates the file itself, which is why a failed
    // open deletes it.
    if (GetTempFileNameA(m_profile->Reports, "mt", 0, path) == 0) {
        Host().SendStatus("Can't create unique file name.");
        m_discarding = true;
        return;
    }
    m_reportPath = path;
    CFileException error;
    if (!m_reportFile.Open(m_reportPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &error)) {
        DeleteFileA(m_reportPath);
        m_reportPath.Empty();
        Host().ReportFileError(error.m_lOsError);
        m_discarding = true;
    }
}

bool CDirectConnection::BlockHeader(const BYTE* data)
{
    const DWORD size = LittleEndian32(data);
    const DWORD packed = LittleEndian32(data + 4);
    // The packed size must fit m_blockBuffer and the unpacked size m_outBuffer; anything else
    // abandons the report.
    if (packed == 0 || packed > BlockBufferSize || size == 0 || size > OutBufferSize) {
        m_state = 0;
        DropReportFile();
        return false;
    }
    m_blockSize = size;
    m_blockPacked = packed;
    m_blockReceived = 0;
    m_state = 2;
    return true;
}

DWORD CDirectConnection::BlockData(const BYTE* data, DWORD available)
{
    // Bounded by both what is available and what the block still lacks, so m_blockBuffer never
    // gets more than m_blockPacked bytes.
    const DWORD wanted = m_blockPacked - m_blockReceived;
    const DWORD taken = available < wanted ? available : wanted;
    std::memcpy(m_blockBuffer + m_blockReceived, data, taken);
    m_blockReceived += taken;
    if (m_blockReceived == m_blockPacked)
        BlockFinished();
    return taken;
}

void CDirectConnection::BlockFinished()
{
    // The declared size is the room uncompress may fill; afterwards it holds the count actually
    // produced, and more than the declared size fails.
    uLongf produced = m_blockSize;
    if (uncompress(m_outBuffer, &produced, m_blockBuffer, m_blockPacked) != Z_OK) {
        m_state = 0;
        DropReportFile();
        return;
    }
    m_blockSize = DWORD(produced);
    if (!m_discarding) {
        try {
            m_reportFile.Write(m_outBuffer, m_blockSize);
        } catch (const CFileException& error) {
            // The rest of the report is read and thrown away, so the stream stays in step.
            DropReportFile();
            m_discarding = true;
            Host().ReportFileError(error.m_lOsError);
        }
    }
    // Counted also while discarding. Example: size 1000 sent as blocks of 600 and 400 leaves 400
    // after the first (back to state 3) and 0 after the second, which completes the report.
    m_reportLeft -= LONG(m_blockSize);
    m_state = 3;
    if (m_reportLeft > 0)
        return;
    m_state = 0;
    CompleteReport();
}

void CDirectConnection::CompleteReport()
{
    // Stored only when every block was written and the file is still open.
    const bool stored = !m_discarding && m_reportFile.IsOpen();
    m_discarding = false;
    bool handOver = false;
    bool marked = false;
    if (stored) {
        try {
            m_reportFile.Close();
            // Handed over only after a clean close and with a turn that is not negative.
            handOver = m_reportTurn >= 0;
        } catch (const CFileException& error) {
            Host().ReportFileError(error.m_lOsError);
        }
    }
    // Turns at or above TurnFlagsLimit are handed over without a flag.
    if (handOver && DWORD(m_reportTurn) < TurnFlagsLimit) {
        CSingleLock lock(&m_profile->TurnLock, TRUE);
        CDWordArray& flags = m_profile->TurnFlags;
        // A flag of 1 means this turn was already handed over, so this copy is a duplicate and is
        // dropped.
        if (m_reportTurn < flags.GetSize() && flags.GetAt(m_reportTurn) == 1) {
            handOver = false;
        } else {
            flags.SetAtGrow(m_reportTurn, 1);
            marked = true;
        }
    }
    bool refused = false;
    if (handOver) {
        // A negative answer clears the flag set above, so a later copy of the turn can still be
        // handed over.
        refused = Host().ReportFile(m_reportPath) < 0;
        if (refused && marked) {
            CSingleLock lock(&m_profile->TurnLock, TRUE);
            m_profile->TurnFlags.SetAt(m_reportTurn, 0);
        }
    }
    // Handed over, a duplicate, without a turn or not closed properly: the file is not ours to
    // keep in any case.
    DropReportFile();
    SendBreak();
    // A duplicate also counts as done here, since it was stored and not refused.
    if (stored && !refused)
        m_profile->ReportDoneEvent.SetEvent();
}

void CDirectConnection::DropReportFile()
{
    m_reportFile.Abort();
    // Emptying the path makes a second call do nothing more than the Abort.
    if (!m_reportPath.IsEmpty()) {
        DeleteFileA(m_reportPath);
        m_reportPath.Empty();
    }
}
