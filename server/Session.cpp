/*
 * Runs one connection as a state machine: Read feeds bytes to Process, which takes lines in the
 * Game, Player, Password and Ready states, waits for a zero byte in AwaitAck and streams raw bytes
 * to the order file in Upload. Send only queues output as shared chunks in m_out; Flush writes
 * them, called on POLLOUT and directly after reads, new-turn notices and announcements. Linger
 * keeps draining input and shuts the write side once output is out, until its deadline; Finished
 * tells the server to destroy the session.
 */
#include "server/Session.h"

#include "server/GameFolder.h"
#include "server/Log.h"
#include "server/ReportCache.h"
#include "server/Text.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// kMaxLine bounds one line; kMaxPendingInput bounds input buffered in line states, such as
// requests piling up behind an unacknowledged report.
const size_t kMaxLine = 4096;
const size_t kMaxPendingInput = 64 * 1024;
// A directory client silent this long after connecting starts receiving announcements.
const auto kAnnounceQuiet = std::chrono::seconds(1);
// How long a closing session keeps reading and dropping input before it finishes.
const auto kLinger = std::chrono::seconds(5);
const char kBanner[] = "Personal kelmar server zelp-server\r\n";

} // namespace

Session::Session(int fd, std::string peer, Port port, GameFolder& games, ReportCache& reports, uint64_t maxOrder)
    : m_fd(fd), m_peer(std::move(peer)), m_port(port), m_games(games), m_reports(reports),
      m_connected(Clock::now()), m_maxOrder(maxOrder)
{
    // Directory clients get one announcement line per served game before the first prompt; the
    // prompt comes last so a client waiting for a trailing ":" answers.
    std::string greeting = kBanner;
    if (m_port == Port::Directory)
        for (const auto& [name, game] : m_games.Games())
            greeting += ">> " + GameFolder::Announcement(game) + "\r\n";
    Send(greeting + "game:");
}

Session::~Session()
{
    // An upload still open at destruction is kept as incomplete.
    if (m_order.IsOpen())
        EndUpload(false);
    close(m_fd);
}

void Session::Log(const std::string& text) const
{
    std::string who = (m_port == Port::Direct ? "direct " : "directory ") + m_peer;
    // During the login prompts game and race may be half entered, so they join the log prefix only
    // in later states.
    if (!m_race.empty() && m_state != State::Game && m_state != State::Player && m_state != State::Password)
        who += " " + m_game + "/" + m_race;
    LogLine(who + ": " + text);
}

short Session::PollEvents() const
{
    // A finished session asks for no events.
    if (m_state == State::Finished)
        return 0;
    short events = POLLIN;
    if (!m_out.empty())
        events |= POLLOUT;
    return events;
}

Session::Clock::time_point Session::Deadline() const
{
    // m_lingerUntil stays at max outside Linger, so with no announcements due this returns max and
    // the session sets no poll timeout.
    Clock::time_point due = m_lingerUntil;
    if (!m_announcementsDue.empty())
        due = std::min(due, m_connected + kAnnounceQuiet);
    return due;
}

void Session::Tick(Clock::time_point now)
{
    // Linger ends at its deadline even if output is still queued.
    if (m_state == State::Linger && now >= m_lingerUntil) {
        m_state = State::Finished;
        return;
    }
    // Announcements queued during the quiet second are released once it has passed.
    if (!m_announcementsDue.empty() && now >= m_connected + kAnnounceQuiet)
        DeliverAnnouncements();
}

void Session::Handle(short revents)
{
    // Hangup and error go through Read, where recv reports end of stream or the error.
    if (revents & (POLLIN | POLLHUP | POLLERR))
        Read();
    if (m_state != State::Finished && (revents & POLLOUT))
        Flush();
}

void Session::Read()
{
    char buffer[64 * 1024];
    ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        // A failed connection during upload keeps the partial order as incomplete; in Linger a
        // failure is expected and not logged.
        if (m_state == State::Upload)
            EndUpload(false);
        else if (m_state != State::Linger)
            Log(std::string("connection failed: ") + std::strerror(errno));
        m_state = State::Finished;
        return;
    }
    if (n == 0) {
        // A clean close completes an upload: end of stream is how a client finishes its order.
        if (m_state == State::Upload)
            EndUpload(true);
        m_state = State::Finished;
        return;
    }
    // Any byte, even while lingering, marks the client heard and cancels pending announcements.
    m_heard = true;
    m_announcementsDue.clear();
    switch (m_state) {
    case State::Linger:
    case State::Finished:
        return;
    case State::Upload:
        Store(buffer, static_cast<size_t>(n));
        return;
    default:
        m_in.append(buffer, static_cast<size_t>(n));
        Process();
        // Checked after Process took every line it could, so only unserved input counts, e.g.
        // lines waiting behind an unacknowledged report.
        if (m_state != State::Linger && m_state != State::Finished && m_in.size() > kMaxPendingInput) {
            Log("more than 64 KiB of unanswered input; closing");
            m_in.clear();
            Linger();
        }
        // Answers are written now instead of waiting for POLLOUT on the next pass.
        Flush();
    }
}

bool Session::TakeLine(std::string* line)
{
    // Returns false both when no full line is buffered and when the session turned to Linger;
    // callers then stop.
    size_t lf = m_in.find('\n');
    if (lf == std::string::npos) {
        // More than 4096 bytes without a newline can no longer form a valid line, so the session
        // ends early instead of buffering up to 64 KiB.
        if (m_in.size() > kMaxLine) {
            Send("*** error: line longer than 4096 bytes ***\r\n");
            Log("line longer than 4096 bytes; closing");
            m_in.clear();
            Linger();
        }
        return false;
    }
    *line = m_in.substr(0, lf);
    m_in.erase(0, lf + 1);
    // The CR is dropped before the length check, so a 4096-byte line sent with CRLF is accepted.
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    if (line->size() > kMaxLine) {
        Send("*** error: line longer than 4096 bytes ***\r\n");
        Log("line longer than 4096 bytes; closing");
        m_in.clear();
        Linger();
        return false;
    }
    return true;
}

// Loops until the current state needs more input. Ready takes one line per turn, and a report
// moves to AwaitAck, so later requests wait in m_in and are served strictly in order.
void Session::Process()
{
    std::string line;
    for (;;) {
        switch (m_state) {
        case State::Game:
            if (!TakeLine(&line))
                return;
            // Game and race are kept as sent, even empty; only the password step checks them.
            m_game = line;
            m_state = State::Player;
            Send("player:");
            break;
        case State::Player:
            if (!TakeLine(&line))
                return;
            m_race = line;
            m_state = State::Password;
            Send("password:");
            break;
        case State::Password:
            if (!TakeLine(&line))
                return;
            Login(line);
            break;
        case State::AwaitAck: {
            // The acknowledgement may even follow a request the client wrote first: only the zero
            // byte is taken, whatever stands around it stays in order.
            size_t zero = m_in.find('\0');
            if (zero == std::string::npos)
                return;
            m_in.erase(zero, 1);
            m_state = State::Ready;
            // A new-turn notice held during the report goes out now, before any waiting request is
            // read.
            SendNewTurnIfDue();
            break;
        }
        case State::Ready:
            if (!TakeLine(&line)) {
                // No complete request is waiting, so this is between requests and a held notice
                // may go out.
                SendNewTurnIfDue();
                return;
            }
            Request(line);
            // A request that moved to AwaitAck or Upload holds the notice back.
            if (m_state == State::Ready)
                SendNewTurnIfDue();
            break;
        case State::Upload: {
            std::string rest;
            // Bytes that arrived together with the order line belong to the order; swapping
            // empties m_in before Store, which may end the session.
            rest.swap(m_in);
            Store(rest.data(), rest.size());
            return;
        }
        case State::Linger:
        case State::Finished:
            m_in.clear();
            return;
        }
    }
}

void Session::Login(const std::string& password)
{
    std::string why;
    // Directory-port logins pass true, the only way CheckLogin can answer Enrolled; a refusal logs
    // the reason but sends the client only a generic line.
    GameFolder::Login result = m_games.CheckLogin(m_game, m_race, password, m_port == Port::Directory, &why);
    if (result == GameFolder::Login::Refused) {
        Log("login " + Printable(m_game) + "/" + Printable(m_race) + " refused: " + why);
        Send("authentication failed...\r\n");
        Linger();
        return;
    }
    const Game* game = m_games.Find(m_game);
    m_state = State::Ready;
    Log(result == GameFolder::Login::Enrolled ? "login: new race enrolled" : "login");
    // A client knows the login is complete when the output after its last answer holds the
    // welcome and ends in ":". So the final ":" is the only one: a colon earlier in the text could
    // end a received chunk and complete the login with the rest still on its way. Game names hold
    // no colon; the race's name, which may, is not repeated here.
    Send("\r\n*** Welcome to " + m_game + " ***\r\nturn " + std::to_string(game->turn) +
         "; the requests are info, report N and order\r\nrequest:");
}

void Session::Request(const std::string& raw)
{
    // Stray zero bytes (a late acknowledgement) are no part of a request.
    std::string line;
    for (char c : raw)
        if (c != '\0')
            line += c;
    line = Trim(line);
    if (line.empty())
        return;
    size_t blank = line.find_first_of(" \t");
    // Only the first word is lowercased; the argument keeps its case.
    std::string word = Lower(line.substr(0, blank));
    std::string argument = blank == std::string::npos ? "" : Trim(line.substr(blank));
    // Set for any non-blank line, even an unknown request, which unlocks new-turn notices.
    m_served = true;
    if (word == "info" && argument.empty()) {
        Info();
    } else if (word == "report") {
        Report(argument);
    } else if (word == "order" && argument.empty()) {
        BeginUpload();
    } else {
        Log("unknown request \"" + Printable(line) + "\"");
        Send("*** error: unknown request; the requests are info, report N and order ***\r\n");
    }
}

void Session::Info()
{
    const Game* game = m_games.Find(m_game);
    if (!game) {
        Log("info: the game is gone");
        Send("*** error: the game is no longer served ***\r\n");
        return;
    }
    std::string text = "*** information ***\r\ngame=" + game->name + "\r\nrace=" + m_race + "\r\n";
    // game and race are written first from the session's own values, so attributes with those keys
    // are skipped to avoid repeating them.
    for (const auto& [key, value] : game->attributes)
        if (key != "game" && key != "race")
            text += key + "=" + value + "\r\n";
    text += "*** end of information ***\r\n";
    Send(text);
    Log("info (turn " + std::to_string(game->turn) + ")");
}

void Session::Report(const std::string& argument)
{
    long turn = -1;
    // At most seven digits keeps stol in range and excludes signs, e.g. "12" gives 12 while "-1",
    // "1e3" and "12345678" leave -1.
    if (!argument.empty() && argument.size() <= 7 && argument.find_first_not_of("0123456789") == std::string::npos)
        turn = std::stol(argument);
    const Game* game = m_games.Find(m_game);
    if (turn < 0 || !game) {
        Log("report \"" + Printable(argument) + "\": " + (game ? "not a turn number" : "the game is gone"));
        Send(game ? "*** error: report needs a turn number ***\r\n" : "*** error: the game is no longer served ***\r\n");
        return;
    }
    std::string error;
    ReportCache::Wire wire;
    // A future turn never reaches the cache and leaves wire.blocks empty; both paths then meet at
    // the blocks check with the reason in error.
    if (turn > game->turn)
        error = "turn " + std::to_string(turn) + " has not begun";
    else
        m_reports.Get(GameFolder::ReportPath(*game, turn, m_race), &wire, &error);
    if (!wire.blocks) {
        Log("report " + std::to_string(turn) + ": " + error);
        Send("*** error: no report for turn " + std::to_string(turn) + ": " + error + " ***\r\n");
        return;
    }
    Send("*** report: size: " + std::to_string(wire.size) + " turn: " + std::to_string(turn) + " ***\r\n");
    // The chunk shares the cache's block buffer instead of copying it, queued after the header
    // line.
    m_out.push_back({wire.blocks, 0});
    m_state = State::AwaitAck;
    Log("report " + std::to_string(turn) + ": " + std::to_string(wire.size) + " bytes in " +
        std::to_string(wire.count) + " blocks");
}

void Session::BeginUpload()
{
    const Game* game = m_games.Find(m_game);
    // The turn is fixed when the upload begins, so an order is filed under the turn it began in
    // even if the turn rises meanwhile.
    m_orderTurn = game ? game->turn : 0;
    if (!game || !m_order.Begin(GameFolder::OrdersDir(*game, m_orderTurn), m_race)) {
        std::string why = game ? m_order.Error() : "the game is gone";
        Log("order: cannot be stored: " + why);
        Send("*** error: the order cannot be stored ***\r\n");
        // The session ends because the client would otherwise stream order bytes that get read as
        // requests.
        Linger();
        return;
    }
    m_state = State::Upload;
}

bool Session::Store(const char* data, size_t length)
{
    // The upload is cut at exactly m_maxOrder, e.g. 10 bytes short of it with 100 arriving, the
    // first 10 are appended, then the order is kept as incomplete.
    bool tooLong = m_order.Bytes() + length > m_maxOrder;
    if (tooLong)
        length = static_cast<size_t>(m_maxOrder - m_order.Bytes());
    if (!m_order.Append(data, length) || tooLong) {
        Log(tooLong ? "order: longer than " + std::to_string(m_maxOrder) + " bytes; the connection is closed"
                    : "order: " + m_order.Error());
        EndUpload(false);
        // Finished rather than Linger: the connection drops without a final message.
        m_state = State::Finished;
        return false;
    }
    return true;
}

void Session::EndUpload(bool complete)
{
    uint64_t bytes = m_order.Bytes();
    // Finish returns the stored path, or an empty string with the reason in Error.
    std::string path = m_order.Finish(complete);
    std::string what = "order for turn " + std::to_string(m_orderTurn) + ": " + std::to_string(bytes) + " bytes";
    if (path.empty())
        Log(what + ", " + m_order.Error());
    else
        Log(what + (complete ? " stored as " : ", cut off, kept as ") + path);
}

bool Session::NewTurn(const std::string& game)
{
    // Only sessions logged into that game and between requests or awaiting an acknowledgement
    // count; the notice itself waits until m_served is set and the state is Ready.
    if (m_game != game || (m_state != State::Ready && m_state != State::AwaitAck))
        return false;
    m_newTurnDue = true;
    SendNewTurnIfDue();
    // Called from outside the read path, so the notice is written now rather than on the next
    // POLLOUT.
    Flush();
    return true;
}

void Session::SendNewTurnIfDue()
{
    if (m_newTurnDue && m_served && m_state == State::Ready) {
        m_newTurnDue = false;
        Send("*** new turn ***\r\n");
    }
}

bool Session::Announce(const std::string& text)
{
    // Only a silent directory client still at the game prompt takes announcements.
    if (m_port != Port::Directory || m_state != State::Game || m_heard)
        return false;
    m_announcementsDue.push_back(text);
    // Within the quiet second the line is held; Deadline makes the loop wake and Tick delivers it.
    if (Clock::now() >= m_connected + kAnnounceQuiet)
        DeliverAnnouncements();
    return true;
}

void Session::DeliverAnnouncements()
{
    // A client that answered no prompt for a second only listens; the prompt goes again after the
    // lines, so a slow login client still finds it at the end of the output.
    std::string text;
    // Rechecked because the client may have spoken or moved on since the lines were queued; the
    // queue is cleared either way.
    if (m_state == State::Game && !m_heard)
        for (const std::string& line : m_announcementsDue)
            text += "\r\n>> " + line;
    m_announcementsDue.clear();
    if (!text.empty()) {
        Send(text + "\r\ngame:");
        Flush();
    }
}

void Session::Stop()
{
    if (m_order.IsOpen())
        EndUpload(false);
    m_state = State::Finished;
}

void Session::Send(std::string text)
{
    // Text goes into the same queue of shared chunks as report blocks, so both are written in
    // order.
    m_out.push_back({std::make_shared<const std::string>(std::move(text)), 0});
}

// Writes chunks in order until the socket would block, keeping the written offset in the front
// chunk; a hard error ends the session, drops the queue and keeps an open order as incomplete.
void Session::Flush()
{
    while (!m_out.empty()) {
        Chunk& chunk = m_out.front();
        size_t left = chunk.bytes->size() - chunk.offset;
        ssize_t n = send(m_fd, chunk.bytes->data() + chunk.offset, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            if (m_state != State::Linger)
                Log(std::string("connection failed: ") + std::strerror(errno));
            if (m_order.IsOpen())
                EndUpload(false);
            m_state = State::Finished;
            m_out.clear();
            return;
        }
        chunk.offset += static_cast<size_t>(n);
        if (chunk.offset == chunk.bytes->size())
            m_out.pop_front();
    }
    // Once all output is written in Linger, the write side is shut once, so the client reads the
    // last line then end of stream while its input is still drained.
    if (m_state == State::Linger && !m_shutDown) {
        shutdown(m_fd, SHUT_WR);
        m_shutDown = true;
    }
}

void Session::Linger()
{
    m_state = State::Linger;
    // Deadline picks this up, so the poll loop wakes to finish the session five seconds later.
    m_lingerUntil = Clock::now() + kLinger;
}
