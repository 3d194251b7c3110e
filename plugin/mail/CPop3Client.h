// The client side of POP3 for one mailbox: USER/PASS log-in, STAT, TOP n 0, RETR and QUIT, and
// nothing else, so no message is ever deleted on the server.
//
// One object serves all exchanges of a profile: Open, any number of Stat/Top/Retrieve, Quit.
// A failed step leaves the connection as it is; the next Open replaces it.
//
// Replies: a line that starts with "-ERR" is an error, every other line counts as positive.
// Results never say why something failed: a "-ERR", a socket error and a closed connection all
// give the same failure result. Message numbers are 0-based here and index + 1 on the wire.
//
// Message copies are byte-exact: every line as received, its line end included, dot-stuffed
// lines unchanged; the terminating "." line is recognised only at the start of a line, so a long
// line read in 255-byte pieces never ends the copy early.
//
// Thread safety: one thread at a time (the profile's check thread).
#pragma once

#include <atomic>

#include "platform/CFile.h"
#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "plugin/mail/CTcpClient.h"

class CPop3Client : public CTcpClient {
public:
    CPop3Client(const CString& server, WORD port, const CString& user, const CString& password);
    ~CPop3Client() override;

    // Connects, reads the greeting and logs in. 1 on success, else 0.
    BOOL Open();
    // 1 when the server accepted QUIT. The socket stays open until the next Open or destruction.
    // A failed session owes little goodbye: on a broken link (IsBroken) nothing is sent and 0
    // returned; after a failed Stat, Top or Retrieve of this session the answer is waited for
    // at most FailedQuitReplyLimitMs.
    BOOL Quit();
    // The message count from the STAT reply (its first number), 0 on any failure.
    long Stat();
    // Reads the header of message index + 1 into `headers` (emptied first; keys are lower-case
    // header names with their colon). 1 when read up to the terminating line, else 0.
    BOOL Top(int index, CMapStringToString& headers);
    // Copies message index + 1 into the open, writable `file`. 1 when copied whole, else 0; the
    // bytes received before a failure stay in the file. A write error throws CFileException.
    // A message longer than MaxMessageBytes is a failure: the connection is closed at once, as
    // the rest of the message is still on its way.
    BOOL Retrieve(int index, CFile& file);
    // Reads one reply line into `line` (when given). 0 for a positive reply, 1 for an error.
    int CheckReply(CString* line = nullptr);

    const CString& Server() const { return m_server; }
    WORD Port() const { return m_port; }

    static constexpr int LinePieceLength = 255;
    static constexpr DWORD FailedQuitReplyLimitMs = 1000;
    // Far above any real report (a large uuencoded one is a few MB), so a server can fill no
    // disk: 64 MiB. Tests shorten it.
    static std::atomic<unsigned long long> MaxMessageBytes;

private:
    int SendCommand(const CString& command);
    // Notes that a step of this session failed; returns 0 for the step to return.
    BOOL Failed();

    CString m_server;
    WORD m_port;
    CString m_user;
    CString m_password;
    bool m_stepFailed = false;   // since the last Open
};
