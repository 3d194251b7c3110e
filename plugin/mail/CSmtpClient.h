// The client side of SMTP for sending one game's orders: greeting, HELO, MAIL FROM, one RCPT TO
// per recipient, DATA with a fixed header block and the text, QUIT.
//
// The mail goes out as: "Subject: ...", "X-Mailer: Skyloft for ZELP", "X-Class: Fast",
// "Content-Transfer-Encoding: 8bit", "Content-Type: text/plain; charset=win1251", an empty line,
// the text exactly as given (no dot-stuffing, line ends as they are) and "\r\n\r\n.\r\n". There is
// no From, To, Date or Message-ID header.
//
// Replies: each step must get exactly its code (220, 250, 354, 250, 221); a multi-line reply
// ("250-..." lines up to a "250 ..." line) is read whole and counts by its last line. Results
// never say why a step failed: a refusal, a socket error and a closed connection give the same
// failure result.
//
// Thread safety: one thread at a time (the job's send thread, then the worker that destroys it).
#pragma once

#include "platform/CString.h"
#include "plugin/mail/CTcpClient.h"

class CSmtpClient : public CTcpClient {
public:
    CSmtpClient(const CString& server, WORD port);
    ~CSmtpClient() override;

    // Connects, expects 220, says HELO with the local host name and expects 250. 1 or 0.
    BOOL Open();
    // MAIL FROM `sender`; RCPT TO each piece of `recipients` (cut at ",", ";" and blanks; an empty
    // piece between two separators is sent as an empty address, one at the end is not); DATA.
    // 1 when all were accepted (250, 250 each, 354), else 0.
    BOOL SendEnvelope(const CString& sender, const CString& recipients);
    // The header block, the text and the end marker; 1 when the server answered 250.
    BOOL SendData(const CString& subject, const CString& text);
    // 1 when the server answered QUIT with 221.
    BOOL Quit();
    // 0 when the next reply carries `code`, 1 otherwise.
    int ExpectReply(int code);

    const CString& Server() const { return m_server; }
    WORD Port() const { return m_port; }

    static constexpr int LinePieceLength = 255;
    // A reply longer than this many lines is a failure, not an endless read.
    static constexpr int MaxReplyLines = 100;

private:
    bool SendText(const CString& text);

    CString m_server;
    WORD m_port;
};
