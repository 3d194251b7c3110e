// The client side of SMTP for sending one game's orders: greeting, HELO, MAIL FROM, one RCPT TO
// per recipient, DATA with the header block and the text, QUIT.
//
// The mail is what OutgoingMail composes: the fixed header block every game server knows, then
// From (the envelope's sender), Date, Message-ID and MIME-Version; the text with CR LF line ends
// and dot-stuffed, so a line of a single "." stays a line of the mail; an 8-bit subject as
// RFC 2047 encoded words.
//
// HELO names the local host when its name is fully qualified, else the address literal of the
// connection's local end ("[127.0.0.1]"), as servers that refuse bare host names require.
//
// Recipients: the list is cut at ",", ";" and blanks; empty pieces are skipped. A list without
// any address fails before MAIL FROM is sent.
//
// Replies: each step must get exactly its code (220, 250, 354, 250, 221); a multi-line reply
// ("250-..." lines up to a "250 ..." line) is read whole and counts by its last line. Results are
// 1 or 0; LastError (CTcpClient) then says why: "Cannot send mail to <a@x> through
// 127.0.0.1:25: 550 5.1.1 ...", "Cannot connect to 127.0.0.1:25: connection refused.". Quit
// leaves LastError as it was.
//
// Thread safety: one thread at a time (the job's send thread, then the worker that destroys it).
#pragma once

#include <vector>

#include "platform/CString.h"
#include "plugin/mail/CTcpClient.h"

class CSmtpClient : public CTcpClient {
public:
    CSmtpClient(const CString& server, WORD port);
    ~CSmtpClient() override;

    // Connects, expects 220, says HELO (GreetingName) and expects 250. 1 or 0.
    BOOL Open();
    // MAIL FROM `sender`; RCPT TO each address of `recipients` (Recipients); DATA. 1 when all were
    // accepted (250, 250 each, 354), else 0 (also for a list without any address).
    BOOL SendEnvelope(const CString& sender, const CString& recipients);
    // The mail for `subject` and `text` from the last SendEnvelope's sender (OutgoingMail);
    // 1 when the server answered 250.
    BOOL SendData(const CString& subject, const CString& text);
    // 1 when the server answered QUIT with 221.
    BOOL Quit();
    // 0 when the next reply carries `code`, 1 otherwise.
    int ExpectReply(int code);

    const CString& Server() const { return m_server; }
    WORD Port() const { return m_port; }

    // The addresses of a recipient list, in order: cut at ",", ";", blanks and tabs, empty
    // pieces dropped.
    static std::vector<CString> Recipients(const CString& list);
    // `hostName` when it is fully qualified (a dotted name of letters, digits and hyphens, not
    // "localhost..."), else `addressLiteral` ("[127.0.0.1]"), else `hostName`.
    static CString GreetingName(const CString& hostName, const CString& addressLiteral);

    static constexpr int LinePieceLength = 255;
    // A reply longer than this many lines is a failure, not an endless read.
    static constexpr int MaxReplyLines = 100;

private:
    bool SendText(const CString& text);
    // Sends `command` (none when empty), expects `code`; on failure LastError is "`what`: cause".
    bool Step(const CString& command, int code, const CString& what);

    CString m_server;
    WORD m_port;
    CString m_sender;
    CString m_greetingName;
    // The last reply's lines (joined by blanks), or the failed read's result.
    CString m_reply;
    int m_replyRead = 1;
    int m_sendResult = 0;
};
