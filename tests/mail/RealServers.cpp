/*
 * Runs a POP3 and an SMTP server for the tests through the bash script tests/peers/peerctl.sh, as
 * one lazily started instance shared by the whole test program. Get starts them under m_lock on
 * its first call: Start makes a scratch directory, picks ports and runs the script's start
 * commands. The gtest environment registered here calls StopStarted after the last test. The
 * scratch directory, kept in m_work and exported as WORK, is where Deliver drops maildir messages
 * and where AcceptedMails reads what the SMTP server stored.
 */
#include "tests/mail/RealServers.h"

#include "tests/support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Handed to posix_spawnp so the script sees this process's environment, including the WORK and
// PEERS_OWNER_PID values that Start sets.
extern char** environ;

namespace {

std::string PeerCtlPath()
{
    // An environment value overrides the source directory fixed at compile time.
    const char* source = std::getenv("POSTRIDER_SOURCE_DIR");
    return std::string(source != nullptr ? source : MAIL_TESTS_SOURCE_DIR) + "/tests/peers/peerctl.sh";
}

// Stops the servers when the program ends, after the last test.
class StopAtEnd : public ::testing::Environment {
public:
    void TearDown() override { RealServers::StopStarted(); }
};
::testing::Environment* const g_stopAtEnd = ::testing::AddGlobalTestEnvironment(new StopAtEnd);

} // namespace

RealServers& RealServers::Instance()
{
    // A function-local static, so it is built on the first call and that construction is
    // thread-safe.
    static RealServers servers;
    return servers;
}

RealServers& RealServers::Get()
{
    RealServers& servers = Instance();
    std::lock_guard<std::mutex> lock(servers.m_lock);
    // Only the first call tries to start the servers; once m_failed is set, each later call just
    // reports the failure again without retrying.
    if (!servers.m_started && !servers.m_failed)
        servers.m_failed = !servers.Start();
    if (servers.m_failed)
        ADD_FAILURE() << "the real mail servers did not start; see the logs in " << servers.m_work;
    return servers;
}

void RealServers::StopStarted()
{
    Instance().Stop();
}

int RealServers::RunPeerCtl(const std::vector<std::string>& arguments) const
{
    // The word buffers in `words` must not change after this point, because argv keeps pointers
    // into them.
    std::vector<std::string> words = {"bash", PeerCtlPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "bash", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // The wait is retried when a signal interrupts it; any other wait error counts as failure.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // Returns the script's exit code, or -1 when the script could not be spawned, could not be
    // waited for, or died from a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RealServers::Start()
{
    char work[] = "/tmp/mailtests.XXXXXX";
    if (::mkdtemp(work) == nullptr)
        return false;
    m_work = work;
    ::setenv("WORK", work, 1);
    // Should this program die before it stops them, the servers go with it.
    ::setenv("PEERS_OWNER_PID", std::to_string(::getpid()).c_str(), 1);
    // The servers outlive the script that starts them; as their new parent this process can
    // reap them once they are stopped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Each server gets up to three tries, each with a new port from FreePort, since a start can
    // fail on a port another process has taken since; a port is kept only when the script exits
    // with 0.
    for (int attempt = 0; attempt < 3 && m_pop3Port == 0; ++attempt) {
        const int port = FreePort();
        if (RunPeerCtl({"start-pop3", std::to_string(port), std::to_string(MailboxCount)}) == 0)
            m_pop3Port = port;
    }
    for (int attempt = 0; attempt < 3 && m_smtpPort == 0; ++attempt) {
        const int port = FreePort();
        if (RunPeerCtl({"start-smtp", std::to_string(port)}) == 0)
            m_smtpPort = port;
    }
    // Set even when a start fails, so that Stop still stops whichever server did come up.
    m_started = true;
    return m_pop3Port != 0 && m_smtpPort != 0;
}

void RealServers::Stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_started)
        return;
    if (m_pop3Port != 0)
        RunPeerCtl({"stop", "pop3"});
    if (m_smtpPort != 0)
        RunPeerCtl({"stop", "smtp"});
    // Collects without blocking each finished child this process has inherited as subreaper.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    m_started = false;
    std::error_code ignored;
    // On failure the directory stays, because Get's failure message points to the logs in it.
    if (!m_failed)
        std::filesystem::remove_all(m_work, ignored);
}

std::string RealServers::NewMailbox()
{
    std::lock_guard<std::mutex> lock(m_lock);
    EXPECT_LT(m_mailboxes, MailboxCount) << "raise MailboxCount";
    // Names count from 1 ("box1", "box2", ...); the 51st call still returns "box51" but fails the
    // calling test.
    return "box" + std::to_string(++m_mailboxes);
}

void RealServers::Deliver(const std::string& user, const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    char name[64];
    // An eight-digit zero-padded counter, shared by all mailboxes, followed by the process id,
    // e.g. "00000003.4242.fixture", so the names sort in delivery order.
    std::snprintf(name, sizeof name, "%08d.%d.fixture", ++m_deliveries, int(::getpid()));
    const std::string box = m_work + "/pop3/mail/" + user;
    {
        std::ofstream out(box + "/tmp/" + name, std::ios::binary);
        out << message;
    }
    // The message is written in tmp and only then renamed into new, so a reader of new never sees
    // a partly written file.
    std::filesystem::rename(box + "/tmp/" + name, box + "/new/" + name);
}

std::vector<std::string> RealServers::AcceptedMails() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_work + "/smtp/out"))
        if (entry.path().extension() == ".eml")
            names.push_back(entry.path().string());
    // Sorted by path, which gives a stable order from one call to the next.
    std::sort(names.begin(), names.end());
    std::vector<std::string> mails;
    for (const std::string& name : names) {
        std::ifstream in(name, std::ios::binary);
        mails.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return mails;
}
