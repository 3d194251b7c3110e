/*
 * Owns the listening sockets, the signalfd and the session list, and drives them all from one poll
 * loop in Run. Each pass rebuilds the pollfd array: five fixed slots (Direct listener, directory
 * TCP, directory UDP, signals, standard input), then one per session in m_sessions order, so slot
 * first + i belongs to m_sessions[i]. Sessions are served and ticked before signals, commands,
 * accepts and datagrams, because those may add sessions or call into existing ones. Commands and
 * signals both lead to Rescan or the new-turn path, which reach sessions through TellNewTurn and
 * AnnounceGame.
 */
#include "server/Server.h"

#include "server/Log.h"
#include "server/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checked in Accept before a Session is built; a connection accepted at the cap is closed at once
// rather than left in the backlog.
const size_t kMaxSessions = 512;

std::string Describe(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Makes a non-blocking, close-on-exec IPv4 socket bound to address:port; a stream socket also gets
// SO_REUSEADDR and listens with a backlog of 64, while a datagram socket is only bound. On failure
// the socket is closed before throwing, so the caller owns a descriptor only when this returns.
int BoundSocket(int type, const in_addr& address, int port, const char* what)
{
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot make the ") + what + " socket: " + std::strerror(errno));
    int on = 1;
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (type == SOCK_STREAM && listen(fd, 64) != 0)) {
        // errno is saved first because close and inet_ntop may overwrite it before the message is
        // built.
        int error = errno;
        close(fd);
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &address, text, sizeof text);
        throw std::runtime_error(std::string("cannot listen on ") + text + ":" + std::to_string(port) + " for the " +
                                 what + ": " + std::strerror(error));
    }
    return fd;
}

// Reads back the bound port, which is the kernel's choice when port 0 was asked for.
int LocalPort(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

} // namespace

// Parses the address and scans the games before binding. The order matters: the UDP socket is
// bound to m_directoryPort as read back from the TCP socket, so with directoryPort 0 both share
// the port the kernel gave TCP.
Server::Server(const ServerOptions& options) : m_games(options.games), m_maxOrder(options.maxOrder)
{
    in_addr address{};
    if (inet_pton(AF_INET, options.listen.c_str(), &address) != 1)
        throw std::runtime_error("--listen takes an IPv4 address such as 127.0.0.1, not \"" + options.listen + "\"");
    m_games.Scan();

    try {
        m_direct = BoundSocket(SOCK_STREAM, address, options.port, "Direct port");
        m_directPort = LocalPort(m_direct);
        m_directoryTcp = BoundSocket(SOCK_STREAM, address, options.directoryPort, "directory port");
        m_directoryPort = LocalPort(m_directoryTcp);
        m_directoryUdp = BoundSocket(SOCK_DGRAM, address, m_directoryPort, "directory port (UDP)");

        // Signals arrive as reads in the loop, never as handlers that run inside it.
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGHUP, SIGUSR1, SIGTERM, SIGINT})
            sigaddset(&set, s);
        // The signals must be blocked before signalfd; otherwise SIGTERM or SIGINT would still
        // take their default action instead of waiting to be read.
        if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0 ||
            (m_signals = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC)) < 0)
            throw std::runtime_error(std::string("cannot take signals: ") + std::strerror(errno));
    } catch (...) {
        // Members start at -1, so sockets never made are skipped and the rethrow leaves no
        // descriptor open.
        for (int fd : {m_direct, m_directoryTcp, m_directoryUdp})
            if (fd >= 0)
                close(fd);
        throw;
    }
    // Keeps a write to a closed standard output from killing the process.
    std::signal(SIGPIPE, SIG_IGN);
}

Server::~Server()
{
    // Sessions go first, each closing its own socket and keeping an open order as incomplete,
    // before the listeners and signalfd close.
    m_sessions.clear();
    for (int fd : {m_direct, m_directoryTcp, m_directoryUdp, m_signals})
        if (fd >= 0)
            close(fd);
}

std::string Server::ListeningLine() const
{
    return "listening direct=" + std::to_string(m_directPort) + " directory=" + std::to_string(m_directoryPort);
}

int Server::Run()
{
    // The listening line shares standard output with command replies, so a controlling process can
    // read the chosen ports there.
    Reply(ListeningLine());
    LogLine("serving " + std::to_string(m_games.Games().size()) + " game(s) from " + m_games.Root() + "; " +
            ListeningLine());
    std::vector<pollfd> fds;
    while (!m_quit) {
        fds.clear();
        fds.push_back({m_direct, POLLIN, 0});
        fds.push_back({m_directoryTcp, POLLIN, 0});
        fds.push_back({m_directoryUdp, POLLIN, 0});
        fds.push_back({m_signals, POLLIN, 0});
        // After end of input the slot holds -1, which poll skips, so the fixed indices never
        // shift.
        fds.push_back({m_stdinOpen ? 0 : -1, POLLIN, 0});
        const size_t first = fds.size();
        // The earliest session deadline sets the timeout; with none due poll waits without limit.
        auto due = Session::Clock::time_point::max();
        for (const auto& session : m_sessions) {
            fds.push_back({session->Fd(), session->PollEvents(), 0});
            due = std::min(due, session->Deadline());
        }
        int timeout = -1;
        if (due != Session::Clock::time_point::max()) {
            // Rounded up so poll does not wake just before the deadline and spin, then clamped to
            // 0..60000 ms, e.g. a past deadline gives 0 and one 90 s away gives 60000.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Session::Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60000));
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            // An interrupted poll restarts the pass with a freshly built array.
            if (errno == EINTR)
                continue;
            LogLine(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        // Sessions first: commands and new connections below may add or address sessions.
        auto now = Session::Clock::now();
        // Tick runs for every session, even one without events, so linger and announcement
        // deadlines fire on a timeout.
        for (size_t i = 0; i < m_sessions.size() && first + i < fds.size(); ++i) {
            Session& session = *m_sessions[i];
            if (fds[first + i].revents)
                session.Handle(fds[first + i].revents);
            session.Tick(now);
        }
        // Finished sessions are destroyed, closing their sockets, before any command runs, so
        // commands only reach live sessions.
        std::erase_if(m_sessions, [](const std::unique_ptr<Session>& s) { return s->Finished(); });
        // Fixed slots 0 to 4 as pushed at the top of the pass.
        if (fds[3].revents)
            HandleSignal();
        if (fds[4].revents)
            ReadCommands();
        if (fds[0].revents)
            Accept(m_direct, Session::Port::Direct);
        if (fds[1].revents)
            Accept(m_directoryTcp, Session::Port::Directory);
        if (fds[2].revents)
            AnswerDatagram();
    }
    for (auto& session : m_sessions)
        session->Stop();
    m_sessions.clear();
    LogLine("stopped");
    return 0;
}

// Takes one connection per readiness; further pending ones are taken on later passes while the
// listener stays readable. Errors that only mean nothing was waiting or the peer already left are
// not logged.
void Server::Accept(int listener, Session::Port port)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            LogLine(std::string("accept failed: ") + std::strerror(errno));
        return;
    }
    std::string name = Describe(peer);
    if (m_sessions.size() >= kMaxSessions) {
        LogLine(name + ": refused, " + std::to_string(kMaxSessions) + " connections are open");
        close(fd);
        return;
    }
    int on = 1;
    // Sends short prompts such as "game:" at once instead of holding them to coalesce.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    LogLine(std::string(port == Session::Port::Direct ? "direct " : "directory ") + name + ": connected");
    // The constructor only queues the greeting; it goes out when the next pass reports POLLOUT.
    m_sessions.push_back(std::make_unique<Session>(fd, name, port, m_games, m_reports, m_maxOrder));
}

void Server::AnswerDatagram()
{
    // A longer datagram is truncated to 2048 bytes, which still holds the prefix that matters.
    char buffer[2048];
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ssize_t n = recvfrom(m_directoryUdp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (n < 0)
        return;
    std::string text(buffer, static_cast<size_t>(n));
    static const char query[] = "query to new game";
    // Case-insensitive prefix test: the query is lowercase, so each received byte is lowered
    // before comparing, and trailing bytes are allowed, e.g. "QUERY TO NEW GAME now" matches.
    bool isQuery = text.size() >= sizeof query - 1;
    for (size_t i = 0; isQuery && i < sizeof query - 1; ++i)
        isQuery = std::tolower(static_cast<unsigned char>(text[i])) == query[i];
    if (!isQuery) {
        LogLine("datagram from " + Describe(peer) + " ignored: \"" + Printable(text) + "\"");
        return;
    }
    std::string answer = "Personal kelmar server zelp-server direct=" + std::to_string(m_directPort) +
                         " directory=" + std::to_string(m_directoryPort);
    // The answer goes to the sender address that recvfrom filled in.
    if (sendto(m_directoryUdp, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), length) < 0)
        LogLine("datagram from " + Describe(peer) + ": answer failed: " + std::strerror(errno));
    else
        LogLine("datagram from " + Describe(peer) + ": query answered");
}

// Appends what standard input gives to m_stdinText and runs each complete line; a partial line
// waits for the next read. A read of 0 or a hard error only stops polling standard input.
void Server::ReadCommands()
{
    char buffer[4096];
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        m_stdinOpen = false;
        return;
    }
    m_stdinText.append(buffer, static_cast<size_t>(n));
    size_t lf;
    // Stops at quit so lines after it are not run.
    while (!m_quit && (lf = m_stdinText.find('\n')) != std::string::npos) {
        std::string line = m_stdinText.substr(0, lf);
        m_stdinText.erase(0, lf + 1);
        Command(line);
    }
    // Only the unterminated rest is measured, e.g. 5000 bytes without a newline are dropped with
    // one error reply.
    if (m_stdinText.size() > 4096) {
        Reply("error: command line longer than 4096 bytes");
        m_stdinText.clear();
    }
}

// Command words are case-sensitive, and arguments are checked: quit and rescan take none, new-turn
// needs one, so "rescan x" is reported unknown.
void Server::Command(const std::string& text)
{
    std::string line = Trim(text);
    if (line.empty())
        return;
    size_t blank = line.find_first_of(" \t");
    std::string word = line.substr(0, blank);
    std::string argument = blank == std::string::npos ? "" : Trim(line.substr(blank));
    if (word == "quit" && argument.empty()) {
        Reply("quit");
        m_quit = true;
    } else if (word == "rescan" && argument.empty()) {
        Rescan("command");
    } else if (word == "new-turn" && !argument.empty()) {
        try {
            long turn = m_games.AdvanceTurn(argument);
            std::error_code ec;
            // A missing reports folder is only a warning: the turn has already advanced and
            // clients are still told.
            if (!std::filesystem::is_directory(m_games.Find(argument)->dir + "/reports/" + std::to_string(turn), ec))
                LogLine("warning: game " + argument + " has no reports for turn " + std::to_string(turn) + " yet");
            TellNewTurn(argument, turn);
            AnnounceGame(argument);
            Reply("new-turn " + argument + " " + std::to_string(turn));
        } catch (const std::exception& e) {
            LogLine(std::string("new-turn: ") + e.what());
            Reply(std::string("error: ") + e.what());
        }
    } else {
        Reply("error: unknown command \"" + Printable(line) + "\"; the commands are new-turn GAME, rescan and quit");
    }
}

void Server::Rescan(const char* why)
{
    std::vector<GameFolder::Change> changes;
    try {
        // Scan throws on failure; then nothing changed is told and only the error is replied.
        changes = m_games.Scan();
    } catch (const std::exception& e) {
        LogLine(std::string("rescan: ") + e.what());
        Reply(std::string("error: ") + e.what());
        return;
    }
    for (const auto& change : changes) {
        // Direct sessions hear of a rising turn before directory clients get the game's
        // announcement.
        if (change.newTurn)
            TellNewTurn(change.game, m_games.Find(change.game)->turn);
        AnnounceGame(change.game);
    }
    LogLine(std::string("rescan (") + why + "): " + std::to_string(m_games.Games().size()) + " game(s), " +
            std::to_string(changes.size()) + " changed");
    // The reply counts the games held after the scan.
    Reply("rescan " + std::to_string(m_games.Games().size()));
}

void Server::TellNewTurn(const std::string& game, long turn)
{
    int told = 0;
    for (auto& session : m_sessions)
        told += session->NewTurn(game);
    LogLine("game " + game + ": turn " + std::to_string(turn) + "; " + std::to_string(told) + " Direct client(s) told");
}

void Server::AnnounceGame(const std::string& name)
{
    const Game* game = m_games.Find(name);
    // A name Find no longer returns is announced to no one.
    if (!game)
        return;
    // The announcement text is built once and handed to every session.
    std::string text = GameFolder::Announcement(*game);
    int told = 0;
    for (auto& session : m_sessions)
        told += session->Announce(text);
    if (told)
        LogLine("game " + name + ": announced to " + std::to_string(told) + " directory client(s)");
}

void Server::HandleSignal()
{
    signalfd_siginfo info{};
    // Drains every queued signal because the signalfd is non-blocking; repeats of one standard
    // signal merge while pending, so several SIGHUPs may give one rescan.
    while (read(m_signals, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
            LogLine(std::string("stopping on ") + (info.ssi_signo == SIGTERM ? "SIGTERM" : "SIGINT"));
            m_quit = true;
        } else {
            Rescan(info.ssi_signo == SIGHUP ? "SIGHUP" : "SIGUSR1");
        }
    }
}

void Server::Reply(const std::string& line)
{
    std::string text = line + "\n";
    // A short or failed write is ignored; replies are best effort.
    ssize_t ignored = write(1, text.data(), text.size());
    (void)ignored;
}
