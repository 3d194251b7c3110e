// The bytes of one order mail as the SMTP client writes them after DATA, end marker included.
//
// Header, in this order: "Subject: ...", "X-Mailer: Skyloft for ZELP", "X-Class: Fast",
// "Content-Transfer-Encoding: 8bit", "Content-Type: text/plain; charset=win1251" (the block
// every game server knows, unchanged), then "From: SENDER" (left out when there is no sender),
// "Date: ..." (RFC 5322, UTC), "Message-ID: <...@DOMAIN>" and "MIME-Version: 1.0", which
// servers that verify headers and mail readers need; an empty line; the text; "\r\n\r\n.\r\n".
//
// The text goes out with CR LF line ends (a bare LF or a bare CR becomes CR LF) and dot-stuffed
// (a line that begins with "." gets a second one), so no line of it can end the mail early and
// every server stores it line for line. A subject holding 8-bit bytes is written as RFC 2047
// encoded words (windows-1251, base64) for the words that hold them, folded before each encoded
// word; an ASCII subject goes out as it is. CR and LF in the subject and the sender become
// blanks, so header values cannot add header lines.
//
// Thread-safe: MessageId's counter is atomic; nothing else has state.
#pragma once

#include <chrono>

#include "platform/CString.h"

class OutgoingMail {
public:
    // The whole mail for `subject`, `sender` (FrmSMTP) and `text`; `idDomain` is the right side
    // of its Message-ID.
    static CString Compose(const CString& subject, const CString& sender, const CString& idDomain,
                           const CString& text);

    // "Subject: VALUE\r\n", folded when encoded.
    static CString SubjectLine(const CString& subject);
    // The text with CR LF line ends, dot-stuffed.
    static CString Text(const CString& text);
    // "Tue, 03 Jun 2025 09:05:00 +0000".
    static CString Date(std::chrono::system_clock::time_point when);
    // "<TIME.COUNT.RANDOM@DOMAIN>", different at every call, also across processes.
    static CString MessageId(const CString& domain);
    // The right side of an address ("galaxy.test" for "north@galaxy.test") when it is a plain
    // domain name, else empty.
    static CString DomainOf(const CString& address);
};
