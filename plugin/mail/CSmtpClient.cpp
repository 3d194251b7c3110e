#include "plugin/mail/CSmtpClient.h"

#include <climits>

namespace {

// atol on a reply line, without its undefined result for a number out of range.
long LeadingNumber(const char* text, int length)
{
    int i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// "NNN-..." announces more lines of the same reply.
bool AnnouncesMore(const char* line, int length)
{
    return length > 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' &&
           line[2] <= '9' && line[3] == '-';
}

} // namespace

CSmtpClient::CSmtpClient(const CString& server, WORD port) : CTcpClient(0, '\n'), m_server(server), m_port(port) {}

CSmtpClient::~CSmtpClient() = default;

bool CSmtpClient::SendText(const CString& text)
{
    return SendAll(text.GetString(), text.GetLength()) >= 0;
}

int CSmtpClient::ExpectReply(int code)
{
    char first[LinePieceLength + 1];
    char rest[LinePieceLength + 1];
    for (int lines = 0; lines < MaxReplyLines; ++lines) {
        const int got = ReadLine(first, LinePieceLength);
        if (got <= 0)
            return 1;
        // The rest of a line longer than one piece belongs to it, not to the next reply.
        bool complete = first[got - 1] == '\n';
        for (int pieces = 1; !complete; ++pieces) {
            const int more = ReadLine(rest, LinePieceLength);
            if (more <= 0 || pieces == MaxReplyLines)
                return 1;
            complete = rest[more - 1] == '\n';
        }
        if (!AnnouncesMore(first, got))
            return LeadingNumber(first, got) == code ? 0 : 1;
    }
    return 1;
}

BOOL CSmtpClient::Open()
{
    CString port;
    port.Format("%lu", static_cast<unsigned long>(m_port));
    if (Connect(m_server, port) <= 0)
        return 0;
    if (ExpectReply(220) != 0)
        return 0;
    CString command;
    command.Format("HELO %s\r\n", GetLocalHostName().GetString());
    return SendText(command) && ExpectReply(250) == 0 ? 1 : 0;
}

BOOL CSmtpClient::SendEnvelope(const CString& sender, const CString& recipients)
{
    CString list = recipients;
    list.Replace(' ', ',');
    list.Replace(';', ',');
    CString command;
    command.Format("MAIL FROM: <%s>\r\n", sender.GetString());
    if (!SendText(command) || ExpectReply(250) != 0)
        return 0;
    while (!list.IsEmpty()) {
        const int comma = list.Find(',');
        const CString piece = comma < 0 ? list : list.Left(comma);
        command.Format("RCPT TO: <%s>\r\n", piece.GetString());
        if (!SendText(command) || ExpectReply(250) != 0)
            return 0;
        list = comma < 0 ? CString() : list.Mid(comma + 1);
    }
    return SendText("DATA\r\n") && ExpectReply(354) == 0 ? 1 : 0;
}

BOOL CSmtpClient::SendData(const CString& subject, const CString& text)
{
    CString subjectLine;
    subjectLine.Format("Subject: %s\r\n", subject.GetString());
    const CString parts[] = {
        subjectLine,
        "X-Mailer: Skyloft for ZELP\r\n",
        "X-Class: Fast\r\n",
        "Content-Transfer-Encoding: 8bit\r\n",
        "Content-Type: text/plain; charset=win1251\r\n",
        "\r\n",
        text,
        "\r\n\r\n.\r\n",
    };
    for (const CString& part : parts)
        if (!SendText(part))
            return 0;
    return ExpectReply(250) == 0 ? 1 : 0;
}

BOOL CSmtpClient::Quit()
{
    return SendText("QUIT\r\n") && ExpectReply(221) == 0 ? 1 : 0;
}
