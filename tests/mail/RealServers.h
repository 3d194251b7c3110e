// The real mail servers of this test program: one dovecot (POP3) and one aiosmtpd (SMTP) on
// free loopback ports, started by tests/peers/peerctl.sh on first use, each in its own process
// group, and stopped when the program ends. Each test takes a mailbox of its own.
//
// Thread-safe; meant to be called from test bodies.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class RealServers {
public:
    // Starts both servers on first use; fails the calling test (gtest ASSERT) when they cannot run.
    static RealServers& Get();

    int Pop3Port() const { return m_pop3Port; }
    int SmtpPort() const { return m_smtpPort; }
    const std::string& Work() const { return m_work; }

    // A mailbox no other test has used, with password "secret". The mailboxes exist from the
    // start, since the server takes in new users only once a second.
    std::string NewMailbox();
    static constexpr int MailboxCount = 50;
    // Puts one message (LF or CRLF line ends) into the mailbox; messages keep the order in
    // which they were delivered.
    void Deliver(const std::string& user, const std::string& message);
    // The messages the SMTP server accepted, oldest first, as the bytes it got.
    std::vector<std::string> AcceptedMails() const;
    // The envelopes of those messages (greeting name, sender, recipients), as JSON texts.
    std::vector<std::string> AcceptedEnvelopes() const;

    // Stops the servers if they were started (the program's end does it).
    static void StopStarted();

private:
    RealServers() = default;
    std::vector<std::string> AcceptedFiles(const std::string& extension) const;
    static RealServers& Instance();
    void Stop();
    bool Start();
    int RunPeerCtl(const std::vector<std::string>& arguments) const;

    std::mutex m_lock;
    std::string m_work;
    int m_pop3Port = 0;
    int m_smtpPort = 0;
    bool m_started = false;
    bool m_failed = false;
    int m_mailboxes = 0;
    int m_deliveries = 0;
};
