#include "plugin/mail/CPop3Client.h"

#include <climits>
#include <optional>

#include "plugin/mail/BufferedWriter.h"
#include "plugin/mail/HeaderLine.h"

namespace {

// A piece is the terminating "." only when it starts a line and holds nothing but the dot and
// its line end.
bool IsTerminator(const char* piece, int length, bool atLineStart)
{
    if (!atLineStart)
        return false;
    int dots = 0;
    for (int i = 0; i < length; ++i) {
        if (piece[i] == '\r' || piece[i] == '\n')
            continue;
        if (piece[i] != '.' || ++dots > 1)
            return false;
    }
    return dots == 1;
}

// Lowers a stream's idle time-out for one exchange and puts it back however the exchange ends
// (setting it never waits, so it is safe while a cancelled thread unwinds).
class IdleLimit {
public:
    IdleLimit(CSocketStream& stream, DWORD limitMs) : m_stream(stream), m_before(stream.IdleTimeout())
    {
        if (m_before == 0 || m_before > limitMs)
            m_stream.SetIdleTimeout(limitMs);
    }
    ~IdleLimit() { m_stream.SetIdleTimeout(m_before); }
    IdleLimit(const IdleLimit&) = delete;
    IdleLimit& operator=(const IdleLimit&) = delete;

private:
    CSocketStream& m_stream;
    DWORD m_before;
};

} // namespace

CPop3Client::CPop3Client(const CString& server, WORD port, const CString& user, const CString& password)
    : CTcpClient(0, '\n'), m_server(server), m_port(port), m_user(user), m_password(password)
{
}

CPop3Client::~CPop3Client() = default;

BOOL CPop3Client::Failed()
{
    m_stepFailed = true;
    return 0;
}

int CPop3Client::SendCommand(const CString& command)
{
    return SendAll(command.GetString(), command.GetLength());
}

int CPop3Client::CheckReply(CString* line)
{
    char buffer[LinePieceLength + 1];
    const int got = ReadLine(buffer, LinePieceLength);
    if (got <= 0)
        return 1;
    const CString reply(buffer, got);
    if (line != nullptr)
        *line = reply;
    return reply.Left(4) == "-ERR" ? 1 : 0;
}

BOOL CPop3Client::Open()
{
    m_stepFailed = false;
    CString port;
    port.Format("%lu", static_cast<unsigned long>(m_port));
    if (Connect(m_server, port) <= 0)
        return 0;
    if (CheckReply() != 0)
        return 0;
    CString command;
    command.Format("USER %s\r\n", m_user.GetString());
    if (SendCommand(command) < 0 || CheckReply() != 0)
        return 0;
    command.Format("PASS %s\r\n", m_password.GetString());
    if (SendCommand(command) < 0)
        return 0;
    return CheckReply() == 0 ? 1 : 0;
}

BOOL CPop3Client::Quit()
{
    // Nothing more comes through a link that failed: no goodbye is owed, and waiting for one
    // would hold the check thread for another idle time-out.
    if (IsBroken())
        return 0;
    // After a failed step the server may be what failed: its goodbye is waited for only briefly.
    std::optional<IdleLimit> limit;
    if (m_stepFailed)
        limit.emplace(*this, FailedQuitReplyLimitMs);
    if (SendCommand("QUIT\r\n") < 0)
        return 0;
    return CheckReply() == 0 ? 1 : 0;
}

long CPop3Client::Stat()
{
    CString reply;
    if (SendCommand("STAT\r\n") < 0 || CheckReply(&reply) != 0) {
        Failed();
        return 0;
    }
    const int digit = reply.FindOneOf("0123456789");
    if (digit < 0)
        return 0;
    long count = 0;
    for (int i = digit; i < reply.GetLength() && reply[i] >= '0' && reply[i] <= '9'; ++i)
        count = count > (LONG_MAX - 9) / 10 ? LONG_MAX : count * 10 + (reply[i] - '0');
    return count;
}

BOOL CPop3Client::Top(int index, CMapStringToString& headers)
{
    headers.RemoveAll();
    CString command;
    command.Format("TOP %d 0\r\n", index + 1);
    if (SendCommand(command) < 0 || CheckReply() != 0)
        return Failed();
    char buffer[LinePieceLength + 1];
    bool atLineStart = true;
    for (;;) {
        const int got = ReadLine(buffer, LinePieceLength);
        if (got <= 0)
            return Failed();
        if (IsTerminator(buffer, got, atLineStart))
            return 1;
        atLineStart = buffer[got - 1] == '\n';
        CString line(buffer, got);
        line.Remove('\r');
        line.Remove('\n');
        HeaderLine::Store(line, headers);
    }
}

std::atomic<unsigned long long> CPop3Client::MaxMessageBytes{64ull * 1024 * 1024};

BOOL CPop3Client::Retrieve(int index, CFile& file)
{
    CString command;
    command.Format("RETR %d\r\n", index + 1);
    if (SendCommand(command) < 0 || CheckReply() != 0)
        return Failed();
    BufferedWriter writer(file);
    char buffer[LinePieceLength + 1];
    bool atLineStart = true;
    unsigned long long copied = 0;
    for (;;) {
        const int got = ReadLine(buffer, LinePieceLength);
        if (got <= 0) {
            writer.Flush();
            return Failed();
        }
        if (IsTerminator(buffer, got, atLineStart)) {
            writer.Flush();
            return 1;
        }
        copied += unsigned(got);
        if (copied > MaxMessageBytes.load()) {
            writer.Flush();
            CloseSocket();
            return Failed();
        }
        atLineStart = buffer[got - 1] == '\n';
        writer.Write(buffer, size_t(got));
    }
}
