/*
 * Drives one SMTP session. Open reads the greeting and says HELO, SendEnvelope sends MAIL FROM,
 * each RCPT TO and DATA, SendData sends the composed mail, and Quit ends the session. Every
 * exchange goes through Step, which sends a command and has ExpectReply read one whole reply and
 * compare the code of its last line. SendData takes its sender from the preceding SendEnvelope and
 * its fallback domain from Open's HELO name.
 */
#include "plugin/mail/CSmtpClient.h"

#include <climits>

#include "plugin/mail/OutgoingMail.h"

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
    // Exactly three digits and then a hyphen are needed: "250-SIZE" announces more lines, while
    // "250 ok", "25-x" or a bare "250" ends the reply.
    return length > 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' &&
           line[2] <= '9' && line[3] == '-';
}

// A value put into a command: a CR or LF in it would start a command of its own.
CString OneLine(const CString& value)
{
    CString text = value;
    text.Remove('\r');
    text.Remove('\n');
    return text;
}

bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// What a reply adds to the failure text: enough to see the server's reason, never a flood.
constexpr int MaxReplyText = 512;

} // namespace

CSmtpClient::CSmtpClient(const CString& server, WORD port) : CTcpClient(0, '\n'), m_server(server), m_port(port) {}

CSmtpClient::~CSmtpClient() = default;

bool CSmtpClient::SendText(const CString& text)
{
    m_sendResult = SendAll(text.GetString(), text.GetLength());
    return m_sendResult >= 0;
}

int CSmtpClient::ExpectReply(int code)
{
    char first[LinePieceLength + 1];
    char rest[LinePieceLength + 1];
    m_reply.Empty();
    // 1 means a reply was read. ReadLine's 0 or negated error replaces it when the stream fails,
    // and Step uses this to tell a dead connection from an unwelcome code.
    m_replyRead = 1;
    for (int lines = 0; lines < MaxReplyLines; ++lines) {
        const int got = ReadLine(first, LinePieceLength);
        if (got <= 0) {
            m_replyRead = got;
            return 1;
        }
        // Text is added only while m_reply is below MaxReplyText, so at most one line goes past
        // the limit, and Step then cuts it with Left.
        if (m_reply.GetLength() < MaxReplyText)
            m_reply += (m_reply.IsEmpty() ? "" : " ") + ReplyCause(CString(first, got));
        // The rest of a line longer than one piece belongs to it, not to the next reply.
        bool complete = first[got - 1] == '\n';
        // Continuation pieces are read into rest and dropped. A line still unfinished after its
        // first piece and 99 more fails with m_replyRead 1, so the gathered text becomes the
        // cause.
        for (int pieces = 1; !complete; ++pieces) {
            const int more = ReadLine(rest, LinePieceLength);
            if (more <= 0 || pieces == MaxReplyLines) {
                m_replyRead = more <= 0 ? more : 1;
                return 1;
            }
            complete = rest[more - 1] == '\n';
        }
        // Only the last line decides, for example "250 ok" after "250-a" and "250-b". Its number
        // must equal code exactly, so 251 where 250 is expected is a failure.
        if (!AnnouncesMore(first, got))
            return LeadingNumber(first, got) == code ? 0 : 1;
    }
    return 1;
}

bool CSmtpClient::Step(const CString& command, int code, const CString& what)
{
    // An empty command sends nothing and only reads a reply, as Open does for the 220 greeting.
    if (!command.IsEmpty() && !SendText(command)) {
        SetFailure(what, StreamCause(m_sendResult));
        return false;
    }
    if (ExpectReply(code) == 0)
        return true;
    if (m_replyRead <= 0)
        SetFailure(what, StreamCause(m_replyRead));
    else
        SetFailure(what, m_reply.Left(MaxReplyText));
    return false;
}

CString CSmtpClient::GreetingName(const CString& hostName, const CString& addressLiteral)
{
    // Find('.') > 0 also rules out a leading dot, so hostName[i - 1] below is only read for i of 1
    // or more. "pc7.office" passes. "pc7" has no dot and "localhost.lan" begins with localhost, so
    // both give the literal unless it is empty.
    bool qualified = hostName.Find('.') > 0 && hostName[hostName.GetLength() - 1] != '.' &&
                     hostName.Left(9).CompareNoCase("localhost") != 0;
    for (int i = 0; qualified && i < hostName.GetLength(); ++i)
        qualified = IsNameCharacter(hostName[i]) || (hostName[i] == '.' && hostName[i - 1] != '.');
    if (qualified || addressLiteral.IsEmpty())
        return hostName;
    return addressLiteral;
}

BOOL CSmtpClient::Open()
{
    ClearFailure();
    CString port;
    port.Format("%lu", static_cast<unsigned long>(m_port));
    const int connected = Connect(m_server, port);
    if (connected <= 0) {
        SetFailure("Cannot connect to " + Peer(), ConnectCause(connected));
        return 0;
    }
    const CString what = "Cannot open a mail session with " + Peer();
    if (!Step(CString(), 220, what))
        return 0;
    m_greetingName = GreetingName(GetLocalHostName(), LocalAddressLiteral());
    CString command;
    command.Format("HELO %s\r\n", m_greetingName.GetString());
    return Step(command, 250, what) ? 1 : 0;
}

std::vector<CString> CSmtpClient::Recipients(const CString& list)
{
    std::vector<CString> addresses;
    CString piece;
    for (int i = 0; i <= list.GetLength(); ++i) {
        // A ',' after the last character flushes the final piece. "a@x, b@y;;c@z" gives a@x, b@y
        // and c@z, with the empty pieces between separators skipped.
        const char c = i < list.GetLength() ? list[i] : ',';
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            if (!piece.IsEmpty())
                addresses.push_back(piece);
            piece.Empty();
        } else {
            piece += c;
        }
    }
    return addresses;
}

BOOL CSmtpClient::SendEnvelope(const CString& sender, const CString& recipients)
{
    ClearFailure();
    // CR and LF are removed before cutting, so "a@x\r\nb@y" gives the single address "a@xb@y"
    // rather than a second command.
    const std::vector<CString> addresses = Recipients(OneLine(recipients));
    if (addresses.empty()) {
        SetFailure("Cannot send the mail", "the recipient list \"" + OneLine(recipients) + "\" holds no address.");
        return 0;
    }
    m_sender = OneLine(sender);
    CString command;
    command.Format("MAIL FROM: <%s>\r\n", m_sender.GetString());
    if (!Step(command, 250, "Cannot send mail from <" + m_sender + "> through " + Peer()))
        return 0;
    // The first refused recipient ends the envelope, so DATA is never sent and LastError names
    // that address.
    for (const CString& address : addresses) {
        command.Format("RCPT TO: <%s>\r\n", address.GetString());
        if (!Step(command, 250, "Cannot send mail to <" + address + "> through " + Peer()))
            return 0;
    }
    return Step("DATA\r\n", 354, "Cannot start the mail text on " + Peer()) ? 1 : 0;
}

BOOL CSmtpClient::SendData(const CString& subject, const CString& text)
{
    ClearFailure();
    CString domain = OutgoingMail::DomainOf(m_sender);
    if (domain.IsEmpty())
        domain = m_greetingName;
    const CString mail = OutgoingMail::Compose(subject, m_sender, domain, text);
    return Step(mail, 250, "Cannot deliver the mail to " + Peer()) ? 1 : 0;
}

BOOL CSmtpClient::Quit()
{
    return SendText("QUIT\r\n") && ExpectReply(221) == 0 ? 1 : 0;
}
