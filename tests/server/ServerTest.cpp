// zelp-server as its clients see it: the real binary on free loopback ports, talked to with plain
// sockets. The client rules it must satisfy: a Direct client answers a prompt only when its
// received data end with it and is logged in when "*** welcome to " was seen and the data end in
// ":"; report blocks are two little-endian sizes and a zlib stream; a directory client reads
// ">> " lines and, at login, prompts after the last line end.
#include "tests/support/TempDir.h"
#include "tests/support/ZelpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A blocking loopback TCP client whose every wait is bounded (10 s unless said otherwise).
class Client {
public:
    explicit Client(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    ~Client() { Close(); }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    void Write(const std::string& bytes) { ASSERT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    void ShutdownWrite() { shutdown(m_fd, SHUT_WR); }

    // Receives until `done(received)` holds; returns what was received (also when the wait ended
    // by time-out or end of stream, so the assertion shows it).
    template <typename Done>
    std::string ReadUntil(Done done, int timeoutMs = 10000)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(m_text)) {
            if (!Receive(deadline))
                break;
        }
        std::string text;
        text.swap(m_text);
        return text;
    }
    std::string ReadUntilEnd(const std::string& end, int timeoutMs = 10000)
    {
        return ReadUntil([&](const std::string& t) { return EndsWith(t, end); }, timeoutMs);
    }
    // The next line with its LF (what follows it stays for the next read); "" after 10 s or the end.
    std::string ReadLine()
    {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_text.find('\n') == std::string::npos && Receive(deadline)) {
        }
        size_t lf = m_text.find('\n');
        if (lf == std::string::npos)
            return "";
        std::string line = m_text.substr(0, lf + 1);
        m_text.erase(0, lf + 1);
        return line;
    }
    // Exactly `count` bytes, or fewer when the stream ends or 10 s pass.
    std::string ReadBytes(size_t count)
    {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_text.size() < count && Receive(deadline)) {
        }
        std::string bytes = m_text.substr(0, std::min(count, m_text.size()));
        m_text.erase(0, bytes.size());
        return bytes;
    }
    // True when the peer closed the stream within `timeoutMs` (data before the end are dropped).
    bool Closed(int timeoutMs = 10000)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Receive(deadline)) {
        }
        return m_ended;
    }
    // Nothing arrives within `ms`.
    bool Silent(int ms)
    {
        pollfd fd{m_fd, POLLIN, 0};
        return m_text.empty() && poll(&fd, 1, ms) == 0;
    }

private:
    bool Receive(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{m_fd, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[65536];
        ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_ended = true;
            return false;
        }
        m_text.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int m_fd = -1;
    std::string m_text;
    bool m_ended = false;
};

// Direct login as the plug-in's client does it. Returns the output after the password answer.
std::string DirectLogin(Client& client, const std::string& game, const std::string& race, const std::string& password)
{
    std::string text = client.ReadUntilEnd("game:");
    EXPECT_TRUE(EndsWith(text, "game:")) << text;
    client.Write(game + "\r\n");
    text = client.ReadUntilEnd("player:");
    EXPECT_TRUE(EndsWith(text, "player:")) << text;
    client.Write(race + "\r\n");
    text = client.ReadUntilEnd("password:");
    EXPECT_TRUE(EndsWith(text, "password:")) << text;
    client.Write(password + "\r\n");
    return client.ReadUntil([](const std::string& t) {
        std::string lower = Lower(t);
        return (lower.find("*** welcome to ") != std::string::npos && EndsWith(t, ":")) ||
               lower.find("authentication failed...") != std::string::npos;
    });
}

bool LoggedIn(const std::string& answer)
{
    return Lower(answer).find("*** welcome to ") != std::string::npos && EndsWith(answer, ":");
}

// The text after the last LF, lower-cased: what a directory login client compares with a prompt.
std::string LastLine(const std::string& text)
{
    size_t lf = text.rfind('\n');
    return Lower(lf == std::string::npos ? text : text.substr(lf + 1));
}

struct Report {
    long size = -1, turn = -1;
    std::string bytes;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // uncompressed, compressed
};

// Requests a report and receives it block by block, checking every block's ranges.
Report FetchReport(Client& client, long turn, bool acknowledge = true)
{
    Report report;
    client.Write("report " + std::to_string(turn) + "\r\n");
    std::string line = client.ReadLine();
    if (std::sscanf(line.c_str(), "*** report: size: %ld turn: %ld ***", &report.size, &report.turn) != 2)
        return report;
    while (static_cast<long>(report.bytes.size()) < report.size) {
        std::string header = client.ReadBytes(8);
        if (header.size() != 8)
            break;
        uint32_t plain, packed;
        std::memcpy(&plain, header.data(), 4);
        std::memcpy(&packed, header.data() + 4, 4);
        report.blocks.emplace_back(plain, packed);
        if (plain < 1 || plain > 4096 || packed < 1 || packed > 8192)
            break;
        std::string data = client.ReadBytes(packed);
        std::string out(plain, '\0');
        uLongf outLength = plain;
        if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &outLength, reinterpret_cast<const Bytef*>(data.data()),
                       data.size()) != Z_OK)
            break;
        report.bytes.append(out, 0, outLength);
    }
    if (acknowledge)
        client.Write(std::string(1, '\0'));
    return report;
}

std::string Bytes8Bit(size_t size, unsigned state)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Waits (bounded) until `path` exists.
bool Appears(const std::string& path, int timeoutMs = 10000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!fs::exists(path)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Two games: Demo (made by make-demo: turns 0..2, North/secret, open) and Closed (one race,
// not open), with reports whose sizes sit at the block edges.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = ZelpServer::Run({"make-demo", m_dir.Path(), "--turns", "3", "--size", "5000"});
        ASSERT_EQ(made.status, 0) << made.err;
        fs::create_directories(m_dir / "Closed");
        m_dir.Write("Closed/game", "# a closed game\nturn = 1\nopen=0\nmotto=Nothing ventured\nspeed=fast\n");
        m_dir.Write("Closed/players", "East\tpass word\n");
        for (const auto& [turn, bytes] : m_reports) {
            fs::create_directories(m_dir / ("Closed/reports/" + turn));
            m_dir.Write("Closed/reports/" + turn + "/East", bytes);
        }
    }

    std::string Path(const std::string& name) const { return m_dir / name; }

    TempDir m_dir;
    std::map<std::string, std::string> m_reports{{"0", "tiny\n"}, {"1", Bytes8Bit(4096, 1)}};
};

TEST_F(ServerTest, DirectLoginsAcceptTheRacesPasswordAndRefuseEverythingElse)
{
    ZelpServer server(m_dir.Path());
    struct Case {
        const char* game;
        const char* race;
        const char* password;
        bool accepted;
    } cases[] = {
        {"Demo", "North", "secret", true},
        {"Demo", "North", "North_secret", true},  // the form a suspended-game login hands back
        {"Closed", "East", "pass word", true},
        {"Demo", "North", "Secret", false},
        {"Demo", "North", "", false},
        {"Demo", "Newcomer", "any", false},  // open games enrol only through the directory port
        {"Nowhere", "North", "secret", false},
        {"demo", "North", "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game) + "/" + c.race + "/" + c.password);
        Client client(server.DirectPort());
        std::string answer = DirectLogin(client, c.game, c.race, c.password);
        if (c.accepted) {
            EXPECT_TRUE(LoggedIn(answer)) << answer;
            // Its final ":" is its only one after the welcome: a received chunk that ended at an
            // earlier colon would complete the client's login with the rest still on its way.
            size_t welcome = Lower(answer).find("*** welcome to ");
            EXPECT_EQ(answer.find(':', welcome), answer.size() - 1) << answer;
            EXPECT_EQ(Lower(answer).find("authentication failed..."), std::string::npos);
        } else {
            EXPECT_NE(Lower(answer).find("authentication failed..."), std::string::npos) << answer;
            EXPECT_EQ(Lower(answer).find("welcome to "), std::string::npos) << answer;
            EXPECT_TRUE(client.Closed());
        }
    }
    EXPECT_EQ(ReadWhole(Path("Demo/players")).find("Newcomer"), std::string::npos);
}

TEST_F(ServerTest, InfoListsTheGamesTurnAndAttributesAsKeyValueLinesClosedByAStatusLine)
{
    ZelpServer server(m_dir.Path());
    Client client(server.DirectPort());
    ASSERT_TRUE(LoggedIn(DirectLogin(client, "Closed", "East", "pass word")));
    client.Write("info\r\n");
    std::string text = client.ReadUntilEnd("*** end of information ***\r\n");
    EXPECT_EQ(text, "*** information ***\r\ngame=Closed\r\nrace=East\r\nturn=1\r\nopen=0\r\nmotto=Nothing ventured\r\n"
                    "speed=fast\r\n*** end of information ***\r\n");
    client.Write("launch missiles\r\n");
    EXPECT_EQ(client.ReadUntilEnd("***\r\n").rfind("*** error: unknown request", 0), 0u);
}

TEST_F(ServerTest, ReportBlocksInflateToTheStoredBytes)
{
    // Besides the fixture's tiny report and its exactly one full block: a report of four blocks,
    // the last holding one byte.
    m_reports["2"] = Bytes8Bit(3 * 4096 + 1, 2);
    fs::create_directories(Path("Closed/reports/2"));
    ASSERT_TRUE(fs::exists(Path("Closed/reports/0/East")));
    m_dir.Write("Closed/reports/2/East", m_reports["2"]);
    m_dir.Write("Closed/game", "turn=2\n");
    ZelpServer server(m_dir.Path());
    Client client(server.DirectPort());
    ASSERT_TRUE(LoggedIn(DirectLogin(client, "Closed", "East", "pass word")));
    for (const auto& [turn, stored] : m_reports) {
        SCOPED_TRACE("turn " + turn);
        Report report = FetchReport(client, std::stol(turn));
        EXPECT_EQ(report.turn, std::stol(turn));
        EXPECT_EQ(report.size, long(stored.size()));
        EXPECT_TRUE(report.bytes == stored) << report.bytes.size() << " bytes arrived";
        EXPECT_EQ(report.blocks.size(), (stored.size() + 4095) / 4096);
        for (auto [plain, packed] : report.blocks) {
            EXPECT_GE(plain, 1u);
            EXPECT_LE(plain, 4096u);
            EXPECT_GE(packed, 1u);
            EXPECT_LE(packed, 8192u);
        }
    }
    // A missing report and a turn that has not begun are refused on a line; the session goes on.
    fs::remove(Path("Closed/reports/1/East"));
    for (int turn : {1, 3}) {
        client.Write("report " + std::to_string(turn) + "\r\n");
        EXPECT_EQ(client.ReadUntilEnd("***\r\n").rfind("*** error: no report for turn " + std::to_string(turn), 0), 0u);
    }
    EXPECT_EQ(FetchReport(client, 0).bytes, "tiny\n");
}

TEST_F(ServerTest, TheNextRequestWaitsForTheClientsZeroByte)
{
    ZelpServer server(m_dir.Path());
    Client client(server.DirectPort());
    ASSERT_TRUE(LoggedIn(DirectLogin(client, "Demo", "North", "secret")));
    Report report = FetchReport(client, 2, false);
    ASSERT_EQ(report.bytes, ReadWhole(Path("Demo/reports/2/North")));
    client.Write("info\r\n");
    EXPECT_TRUE(client.Silent(300)) << "a request was served before the report was acknowledged";
    client.Write(std::string(1, '\0'));
    EXPECT_NE(client.ReadUntilEnd("*** end of information ***\r\n").find("turn=2\r\n"), std::string::npos);
    // A stray zero byte between requests is no request.
    client.Write(std::string(1, '\0'));
    EXPECT_EQ(FetchReport(client, 1).bytes, ReadWhole(Path("Demo/reports/1/North")));
}

TEST_F(ServerTest, OrdersAreStoredByteForByteAndALaterUploadKeepsTheFirst)
{
    ZelpServer server(m_dir.Path());
    std::string first = "; orders\r\nmove 1 \\\\ 2 ^ ~ % @ `\r\n" + Bytes8Bit(300, 7) + std::string("\0end\n", 5);
    std::string second = "second upload, no line end";
    for (const std::string& body : {first, second}) {
        Client client(server.DirectPort());
        ASSERT_TRUE(LoggedIn(DirectLogin(client, "Closed", "East", "East_pass word")));
        client.Write("order\r\n" + body.substr(0, 10));
        client.Write(body.substr(10));
        client.Close();
    }
    ASSERT_TRUE(Appears(Path("Closed/orders/1/East.2")));
    EXPECT_EQ(ReadWhole(Path("Closed/orders/1/East")), first);
    EXPECT_EQ(ReadWhole(Path("Closed/orders/1/East.2")), second);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path("Closed/orders/1")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "no temporary file stays behind";

    // An upload beyond --max-order is cut there, kept as incomplete, and its connection closed.
    ZelpServer strict(m_dir.Path(), {"--max-order", "100"});
    Client client(strict.DirectPort());
    ASSERT_TRUE(LoggedIn(DirectLogin(client, "Closed", "East", "pass word")));
    client.Write("order\r\n" + Bytes8Bit(150, 9));
    EXPECT_TRUE(client.Closed());
    ASSERT_TRUE(Appears(Path("Closed/orders/1/East.incomplete")));
    EXPECT_EQ(ReadWhole(Path("Closed/orders/1/East.incomplete")), Bytes8Bit(150, 9).substr(0, 100));
}

TEST_F(ServerTest, NewTurnReachesConnectedDirectClientsBetweenRequestsAndDirectoryListeners)
{
    ZelpServer server(m_dir.Path());
    Client active(server.DirectPort());
    ASSERT_TRUE(LoggedIn(DirectLogin(active, "Demo", "North", "secret")));
    active.Write("info\r\n");
    active.ReadUntilEnd("*** end of information ***\r\n");
    Client fresh(server.DirectPort());  // logged in, no request yet
    ASSERT_TRUE(LoggedIn(DirectLogin(fresh, "Demo", "South", "South-pw")));
    Client other(server.DirectPort());  // another game
    ASSERT_TRUE(LoggedIn(DirectLogin(other, "Closed", "East", "pass word")));
    other.Write("info\r\n");
    other.ReadUntilEnd("*** end of information ***\r\n");
    Client listener(server.DirectoryPort());
    listener.ReadUntilEnd("game:");

    EXPECT_EQ(server.Command("new-turn Demo"), "new-turn Demo 3");
    EXPECT_EQ(active.ReadUntilEnd("\n"), "*** new turn ***\r\n");
    EXPECT_NE(ReadWhole(Path("Demo/game")).find("\nturn=3\n"), std::string::npos);
    EXPECT_NE(ReadWhole(Path("Demo/game")).find("# Demo game"), std::string::npos) << "comments stay";
    // The client that has not asked anything yet hears it after its first answer, not inside the welcome.
    EXPECT_TRUE(fresh.Silent(200));
    fresh.Write("info\r\n");
    std::string text = fresh.ReadUntilEnd("*** new turn ***\r\n");
    EXPECT_NE(text.find("\r\nturn=3\r\n"), std::string::npos) << text;
    EXPECT_TRUE(EndsWith(text, "\r\n*** end of information ***\r\n*** new turn ***\r\n")) << text;
    EXPECT_TRUE(other.Silent(200));
    // A directory listener hears the game again with its new turn, followed by the prompt again.
    text = listener.ReadUntilEnd("game:");
    EXPECT_NE(text.find("\r\n>> Demo turn:3 open:1 size:200 planets:140\r\n"), std::string::npos) << text;

    EXPECT_EQ(server.Command("new-turn Nowhere").rfind("error: ", 0), 0u);
    EXPECT_EQ(server.Command("jump").rfind("error: unknown command", 0), 0u);
}

TEST_F(ServerTest, RescanOnSignalAnnouncesTurnsThatWentUpOnDisk)
{
    ZelpServer server(m_dir.Path());
    Client client(server.DirectPort());
    ASSERT_TRUE(LoggedIn(DirectLogin(client, "Closed", "East", "pass word")));
    client.Write("info\r\n");
    client.ReadUntilEnd("*** end of information ***\r\n");
    m_dir.Write("Closed/game", "turn=2\n");
    fs::create_directories(Path("Fresh"));
    m_dir.Write("Fresh/game", "open=1\n");
    server.Signal(SIGHUP);
    EXPECT_EQ(server.ReadLine(), "rescan 3");
    EXPECT_EQ(client.ReadUntilEnd("\n"), "*** new turn ***\r\n");
    server.Signal(SIGUSR1);
    EXPECT_EQ(server.ReadLine(), "rescan 3");
    EXPECT_TRUE(client.Silent(200)) << "an unchanged turn is no new turn";
}

TEST_F(ServerTest, DirectoryAnswersTheQueryDatagramAndListsEveryGame)
{
    ZelpServer server(m_dir.Path());
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server.DirectoryPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const char* datagram : {"Hello?", "Query to new game..."})
        sendto(udp, datagram, std::strlen(datagram), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd fd{udp, POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 10000), 1);
    char answer[512];
    ssize_t n = recv(udp, answer, sizeof answer, 0);
    ASSERT_GE(n, 22);
    EXPECT_EQ(Lower(std::string(answer, 22)), "personal kelmar server");
    EXPECT_EQ(poll(&fd, 1, 200), 0) << "only the query is answered";
    close(udp);

    Client listener(server.DirectoryPort());
    std::string text = listener.ReadUntilEnd("game:");
    EXPECT_NE(text.find("\n>> Closed turn:1 open:0 speed:fast\r\n>> Demo turn:2 open:1 size:200 planets:140\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(LastLine(text), "game:");
    // The listener stays connected: a game that appears later is announced to it.
    fs::create_directories(Path("Later"));
    // Pairs a client could take for a login prompt at the end of a chunk are not announced.
    m_dir.Write("Later/game", "turn=0\nopen=1\nEndGame=9\nnote=see:Password:\n");
    EXPECT_EQ(server.Command("rescan"), "rescan 3");
    text = listener.ReadUntilEnd("game:");
    EXPECT_NE(text.find("\r\n>> Later turn:0 open:1\r\n"), std::string::npos) << text;
}

// The directory port's login as the plug-in's suspended-game login reads it: prompts after the
// last line end, lower-cased; "welcome to " or "authentication failed..." anywhere.
TEST_F(ServerTest, SuspendedLoginWelcomesKnownRacesEnrolsNewOnesInOpenGamesAndRefusesTheRest)
{
    ZelpServer server(m_dir.Path());
    struct Case {
        const char* game;
        const char* race;
        const char* password;
        bool welcome;
    } cases[] = {
        {"Demo", "North", "secret", true},
        {"Demo", "North", "wrong", false},
        {"Demo", "Joiner", "its pass", true},   // open: enrolled
        {"Demo", "Joiner", "its pass", true},   // and known from then on
        {"Demo", "Joiner", "other", false},
        {"Closed", "Joiner", "x", false},       // not open
        {"Nowhere", "North", "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game) + "/" + c.race + "/" + c.password);
        Client client(server.DirectoryPort());
        const char* answers[] = {c.game, c.race, c.password};
        const char* prompts[] = {"game:", "player:", "password:"};
        for (int i = 0; i < 3; ++i) {
            std::string text = client.ReadUntil([&](const std::string& t) { return LastLine(t) == prompts[i]; });
            ASSERT_EQ(LastLine(text), prompts[i]) << text;
            client.Write(std::string(answers[i]) + "\r\n");
        }
        std::string text = Lower(client.ReadUntil([](const std::string& t) {
            std::string lower = Lower(t);
            return lower.find("welcome to ") != std::string::npos || lower.find("authentication failed...") != std::string::npos;
        }));
        EXPECT_EQ(text.find("welcome to ") != std::string::npos, c.welcome) << text;
        EXPECT_EQ(text.find("authentication failed...") != std::string::npos, !c.welcome) << text;
    }
    std::string players = ReadWhole(Path("Demo/players"));
    EXPECT_NE(players.find("\nJoiner\tits pass\n"), std::string::npos) << players;
    EXPECT_EQ(players.find("Joiner", players.find("Joiner") + 1), std::string::npos) << "enrolled once";
    EXPECT_EQ(ReadWhole(Path("Closed/players")), "East\tpass word\n");
    // A race that joined logs in on the Direct port too, with the password form the login hands back.
    Client direct(server.DirectPort());
    EXPECT_TRUE(LoggedIn(DirectLogin(direct, "Demo", "Joiner", "Joiner_its pass")));
}

TEST_F(ServerTest, StopsPromptlyOnQuitAndSigtermKeepingACutOffUploadAsIncomplete)
{
    for (bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "quit");
        ZelpServer server(m_dir.Path());
        Client idle(server.DirectoryPort());
        Client uploading(server.DirectPort());
        ASSERT_TRUE(LoggedIn(DirectLogin(uploading, "Closed", "East", "pass word")));
        uploading.Write("order\r\npart of an order");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (bySignal)
            server.Signal(SIGTERM);
        else
            EXPECT_EQ(server.Command("quit"), "quit");
        EXPECT_EQ(server.WaitExit(5000), 0) << server.Log();
        EXPECT_TRUE(idle.Closed(1000));
        EXPECT_TRUE(uploading.Closed(1000));
    }
    EXPECT_EQ(ReadWhole(Path("Closed/orders/1/East.incomplete")), "part of an order");
    EXPECT_EQ(ReadWhole(Path("Closed/orders/1/East.incomplete.2")), "part of an order");
    EXPECT_FALSE(fs::exists(Path("Closed/orders/1/East")));
}

TEST_F(ServerTest, BadCommandLinesGiveOneClearLineAndAFailureStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{}, 2, "--games DIR is needed"},
        {{"--games"}, 2, "--games needs a value"},
        {{"--games", m_dir / "missing"}, 1, "No such file or directory"},
        {{"--games", m_dir / "Demo/game"}, 1, "is not a folder"},
        {{"--games", m_dir.Path(), "--port", "65536"}, 2, "--port takes a number from 0 to 65535"},
        {{"--games", m_dir.Path(), "--listen", "somewhere"}, 2 - 1, "--listen takes an IPv4 address"},
        {{"--games", m_dir.Path(), "--verbose"}, 2, "unknown argument \"--verbose\""},
        {{"make-demo"}, 2, "make-demo needs the games folder"},
        {{"make-demo", m_dir.Path()}, 1, "exists already"},
        {{"make-demo", m_dir.Path(), "--game", "two words"}, 2, "cannot be a game name"},
        {{"make-demo", m_dir.Path(), "--turns", "0"}, 2, "--turns takes a number from 1"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& arg : c.args)
            line += " " + arg;
        SCOPED_TRACE(line);
        auto result = ZelpServer::Run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("zelp-server: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    auto help = ZelpServer::Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zelp-server --games DIR", 0), 0u);
    EXPECT_NE(help.out.find("GAME/orders/T/RACE"), std::string::npos);
}

TEST_F(ServerTest, MakeDemoWritesTheSameGameEveryTime)
{
    TempDir other;
    auto made = ZelpServer::Run({"make-demo", other.Path(), "--turns", "3", "--size", "5000"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* file : {"Demo/game", "Demo/players", "Demo/reports/0/North", "Demo/reports/2/Vega"})
        EXPECT_EQ(ReadWhole(other / file), ReadWhole(Path(file))) << file;
    std::string report = ReadWhole(Path("Demo/reports/1/North"));
    EXPECT_EQ(report.size(), 5000u);
    EXPECT_NE(report.find("North Report for Galaxy Demo Turn 1"), std::string::npos);
    EXPECT_NE(report, ReadWhole(Path("Demo/reports/2/North")));
}

} // namespace
