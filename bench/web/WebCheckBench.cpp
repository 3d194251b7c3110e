// A web check pass over a list page of 10,000 rows, fetched through tinyproxy with Basic
// authorisation from the tests' own game web interface, against libcurl fetching the same page
// through the same proxy in this process (a new handle per round, as our check makes a new
// exchange). Both sides are timed in-process on the same clock and take turns; two warm-up rounds
// are thrown away. Prints the minimum and median of each, their ratios and the machine's load.
//
// Usage: web_bench [rounds]   (default 21; needs tinyproxy and /usr/bin/python3)
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "bench/common/BenchRounds.h"
#include "platform/Registry.h"
#include "plugin/CTransportManager.h"
#include "plugin/connectivity/ConnectionEvents.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/web/WebReportCheck.h"

// Passed to posix_spawn so children inherit this process's environment, including the proxy
// variables main removes.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Root of the source tree; the web server and proxy script paths are built under it.
const char* const Source = WEB_BENCH_SOURCE_DIR;
// A run counts as complete only when the check leaves exactly this many pending items.
constexpr int Rows = 10000;

// Runs words[0] by full path (posix_spawn does no PATH search), stdin from /dev/null and stdout
// and stderr appended to `log`; ownGroup makes the child lead a new process group so main can
// signal the whole group. Returns 0 when the spawn fails.
pid_t Spawn(const std::vector<std::string>& words, const std::string& log, bool ownGroup)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's own pid the group id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    // argv points into `words`, which outlives the call; the list must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Returns the child's exit code, or -1 for pid 0, a failed waitpid or a child ended by a signal.
int Wait(pid_t pid)
{
    int status = 0;
    if (pid == 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding port 0 on loopback makes the kernel pick an unused port, read back by getsockname; 0 on
// any failure. The socket is closed before the proxy binds the port, so another process can take
// it in between, which main's five attempts cover.
int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

// Counts the bytes into the size_t behind `total`; returning the full size*count tells libcurl
// they were taken, as anything less aborts the transfer.
size_t Discard(char*, size_t size, size_t count, void* total)
{
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

// libcurl's side: one GET of `url` through the proxy with Basic authorisation; the bytes read.
size_t CurlFetch(const std::string& url, int proxyPort)
{
    CURL* curl = curl_easy_init();
    size_t total = 0;
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, "player:secret");
    // HTTP error statuses count as failures, so a rejected authorisation yields 0 bytes rather
    // than an error page's length.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    // A failed transfer returns 0, which cannot equal the page size and so marks the run
    // incomplete.
    return ok ? total : 0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Summarise(const char* name, const std::vector<double>& times, double& min, double& median)
{
    min = bench::Min(times);
    median = bench::Median(times);
    std::printf("%-28s min %8.2f ms   median %8.2f ms   runs %zu\n", name, min, median, times.size());
}

} // namespace

int main(int argc, char** argv)
{
    // An argument that parses below 1, including text atoi reads as 0, gives one round.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // mkdtemp rewrites the trailing XXXXXX in place, so `work` then names the created directory.
    std::string work = (fs::temp_directory_path() / "postrider-web-bench-XXXXXX").string();
    if (mkdtemp(work.data()) == nullptr)
        return 1;
    const std::string web = work + "/web";
    fs::create_directories(web + "/pages");
    setenv("POSTRIDER_REGISTRY_DIR", (work + "/registry").c_str(), 1);
    // Removed so the caller's environment cannot redirect or bypass the proxy set up here, for
    // libcurl or the children.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);

    const pid_t server = Spawn({"/usr/bin/python3", std::string(Source) + "/tests/web/game_web_server.py", web},
                               work + "/web.log", true);
    int webPort = 0;
    // Up to 200 polls 25 ms apart, about 5 s; webPort stays 0 when no port can be read.
    for (int i = 0; i < 200 && webPort == 0; ++i) {
        std::ifstream in(web + "/port");
        if (!(in >> webPort))
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    int proxyPort = 0;
    // Each attempt uses a fresh port and counts as started only on exit code 0; skipped when the
    // web server is not up.
    for (int attempt = 0; attempt < 5 && proxyPort == 0 && webPort != 0; ++attempt) {
        const int port = FreePort();
        if (Wait(Spawn({"/bin/bash", std::string(Source) + "/tests/peers/tinyproxy.sh", "start", work + "/proxy",
                        std::to_string(port), "player", "secret"},
                       work + "/tinyproxy.log", false)) == 0)
            proxyPort = port;
    }
    int result = 1;
    if (webPort == 0 || proxyPort == 0) {
        std::fprintf(stderr, "the web server or tinyproxy did not start; see %s\n", work.c_str());
    } else {
        const std::string base = "http://127.0.0.1:" + std::to_string(webPort);
        std::string page = "<html><body><table>\n";
        // The modulo terms repeat texts across rows: row 501 reads "Private message 1 message no
        // 501 from race Race16".
        for (int i = 1; i <= Rows; ++i)
            page += "<tr><td>p</td><td>Private message " + std::to_string(i % 500) + " message no " +
                    std::to_string(i) + " from race Race" + std::to_string(i % 97) + "</td><td>" + base +
                    "/message?id=" + std::to_string(i) + "</td></tr>\n";
        page += "</table></body></html>\n";
        // The temporary stream is flushed and closed at the end of this statement, before any
        // round fetches the page.
        std::ofstream(web + "/pages/bench-list", std::ios::binary) << page;
        const std::string url = base + "/bench-list?gamename=Bench&date=1";

        // Proxy settings for the check: Param flags for proxy use and authorisation, then host,
        // port as decimal text, user and password, each stored without a terminating null.
        HKEY key = nullptr;
        HKEY sk = nullptr;
        DWORD disposition = 0;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\PostriderWebBench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition);
        RegCreateKeyExA(key, "SK", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sk, &disposition);
        const BYTE param[4] = {ParamUseProxy | ParamProxyAuth, 0, 0, 0};
        RegSetValueExA(sk, "Param", 0, REG_DWORD, param, 4);
        const std::string p2 = std::to_string(proxyPort);
        RegSetValueExA(sk, "P1", 0, REG_BINARY, reinterpret_cast<const BYTE*>("127.0.0.1"), 9);
        RegSetValueExA(sk, "P2", 0, REG_BINARY, reinterpret_cast<const BYTE*>(p2.data()), DWORD(p2.size()));
        RegSetValueExA(sk, "P3", 0, REG_BINARY, reinterpret_cast<const BYTE*>("player"), 6);
        RegSetValueExA(sk, "P4", 0, REG_BINARY, reinterpret_cast<const BYTE*>("secret"), 6);
        RegCloseKey(sk);
        TheManager().LoadConnectionSettings(key);
        ConnectedEvent.SetEvent();

        std::vector<double> ours, theirs;
        bool complete = true;
        // Rounds -2 and -1 are warm-ups. Order alternates by parity, and in C++ -1 % 2 is -1, so
        // round -1 runs libcurl first while -2 and 0 run the check first.
        for (int run = -2; run < runs; ++run) {   // two warm-up rounds
            double ourMs = 0, curlMs = 0;
            // A fresh profile and check each round, matching libcurl's fresh handle; only
            // CheckPass is timed, and CheckUrl points into `url`, which lives until main returns.
            auto ourSide = [&] {
                CGameProfile profile;
                profile.CheckUrl = url.c_str();
                WebReportCheck check(profile, TheManager().Host);
                const auto start = Clock::now();
                check.CheckPass();
                ourMs = Ms(Clock::now() - start);
                complete = complete && profile.Items.PendingCount() == Rows;
            };
            auto curlSide = [&] {
                const auto start = Clock::now();
                const size_t bytes = CurlFetch(url, proxyPort);
                curlMs = Ms(Clock::now() - start);
                complete = complete && bytes == page.size();
            };
            if (run % 2 == 0) {
                ourSide();
                curlSide();
            } else {
                curlSide();
                ourSide();
            }
            // Warm-up times are measured but not kept.
            if (run >= 0) {
                ours.push_back(ourMs);
                theirs.push_back(curlMs);
            }
        }
        RegCloseKey(key);
        std::printf("list page: %d rows, %zu bytes, through tinyproxy with Basic authorisation, %s\n", Rows,
                    page.size(), bench::Load().c_str());
        double ourMin = 0, ourMedian = 0, curlMin = 0, curlMedian = 0;
        Summarise("check pass (web_bench)", ours, ourMin, ourMedian);
        Summarise("libcurl through the proxy", theirs, curlMin, curlMedian);
        // E.g. a check minimum of 12 ms against 10 ms for libcurl prints 1.20.
        std::printf("ratio check/curl: min %.2f, median %.2f (target: within 1.5)\n", ourMin / curlMin,
                    ourMedian / curlMedian);
        if (!complete)
            std::fprintf(stderr, "a run did not see all %d rows, or libcurl failed\n", Rows);
        // 0 only when every round, warm-ups included, was complete; a failed start keeps 1.
        result = complete ? 0 : 1;
    }
    // Stop runs even when the proxy never started.
    Wait(Spawn({"/bin/bash", std::string(Source) + "/tests/peers/tinyproxy.sh", "stop", work + "/proxy"},
               work + "/tinyproxy.log", false));
    if (server != 0) {
        // A negative pid signals the whole process group the server was started in.
        kill(-server, SIGTERM);
        Wait(server);
    }
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ignored;
    fs::remove_all(work, ignored);
    curl_global_cleanup();
    return result;
}
