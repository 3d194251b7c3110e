// Measures the mail transport against libcurl's own POP3 on the same real POP3 server, both
// in this process and on the same clock, the two sides taking turns, one warm-up round thrown
// away, and prints wall and CPU times, min and median, and their ratios (ours / theirs; below 1
// is faster):
//   (a) one fetch step of a 5 MB uuencoded report, against libcurl RETR of that message to a
//       file (one session: log-in, RETR, QUIT) plus a plain uudecode loop of that file;
//   (b) one check pass over a mailbox of 1000 messages, against libcurl sending STAT and the same
//       TOP n 0 commands on one connection (log-in, STAT, 1000 TOP, QUIT).
// Usage: mail_bench PORT REPORT_USER MAILBOX_USER WORK_FOLDER [ROUNDS]
// The mailboxes must hold what run.sh puts there; the password is "secret".
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/BenchRounds.h"
#include "platform/CMutex.h"
#include "plugin/HostNotifier.h"
#include "plugin/connectivity/ConnectionEvents.h"
#include "plugin/mail/CMailCheck.h"
#include "plugin/mail/CPop3Client.h"
#include "plugin/profile/CGameProfile.h"

namespace {

struct Sample {
    double wallMs;
    double cpuMs;
};

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs `work` once and measures it: wall time, and the CPU time of this process (all threads).
Sample Measure(const std::function<void()>& work)
{
    const double cpuBefore = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    const double cpuAfter = CpuMs();
    return {std::chrono::duration<double, std::milli>(end - start).count(), cpuAfter - cpuBefore};
}

size_t ToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

size_t ToString(char* data, size_t size, size_t count, void* text)
{
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

CURL* Session(const std::string& user)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "secret");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    return curl;
}

// libcurl's fetch: RETR 1 into `path` in one session (cleaning up the handle sends QUIT).
bool CurlRetrieve(int port, const std::string& user, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    CURL* curl = Session(user);
    const std::string url = "pop3://127.0.0.1:" + std::to_string(port) + "/1";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return std::fclose(file) == 0 && result == CURLE_OK;
}

// A plain uudecode of the first "begin" block of `in` into `out`; the decoded size, or -1.
long Uudecode(const std::string& in, const std::string& out)
{
    std::ifstream source(in, std::ios::binary);
    std::ofstream target(out, std::ios::binary);
    std::string line;
    while (std::getline(source, line) && line.rfind("begin ", 0) != 0) {
    }
    long size = 0;
    std::string bytes;
    while (std::getline(source, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "end" || line.empty())
            break;
        const int n = (line[0] - 32) & 63;
        bytes.clear();
        for (size_t i = 1; i + 3 < line.size() + 3 && static_cast<int>(bytes.size()) < n; i += 4) {
            auto c = [&](size_t k) { return k < line.size() ? (line[k] - 32) & 63 : 0; };
            const int a = c(i), b = c(i + 1), d = c(i + 2), e = c(i + 3);
            bytes.push_back(static_cast<char>(a << 2 | b >> 4));
            bytes.push_back(static_cast<char>((b & 15) << 4 | d >> 2));
            bytes.push_back(static_cast<char>((d & 3) << 6 | e));
        }
        bytes.resize(std::min<size_t>(bytes.size(), static_cast<size_t>(n)));
        target.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        size += n;
    }
    return target ? size : -1;
}

// libcurl's check pass: STAT, then TOP n 0 for every message, on one connection.
int CurlCheckPass(int port, const std::string& user)
{
    CURL* curl = Session(user);
    const std::string url = "pop3://127.0.0.1:" + std::to_string(port) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // STAT answers in one line, which libcurl hands over as a header.
    std::string status;
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ToString);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &status);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "STAT");
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    int count = -1;
    if (curl_easy_perform(curl) == CURLE_OK) {
        // The header text holds every reply of the session so far; STAT's is "+OK count size".
        for (size_t at = status.find("+OK "); at != std::string::npos; at = status.find("+OK ", at + 1)) {
            int n = 0;
            long size = 0;
            if (std::sscanf(status.c_str() + at, "+OK %d %ld", &n, &size) == 2)
                count = n;
        }
    }
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    if (count < 0)
        std::fprintf(stderr, "libcurl STAT: no count in \"%s\"\n", status.c_str());
    int seen = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string top = "TOP " + std::to_string(i) + " 0";
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, top.c_str());
        reply.clear();
        const CURLcode result = curl_easy_perform(curl);
        if (result != CURLE_OK) {
            std::fprintf(stderr, "libcurl %s: %s\n", top.c_str(), curl_easy_strerror(result));
            break;
        }
        seen += std::strstr(reply.c_str(), "Message-ID:") != nullptr ? 1 : 0;
    }
    curl_easy_cleanup(curl);
    return seen;
}

void Report(const char* what, const std::vector<Sample>& ours, const std::vector<Sample>& theirs)
{
    std::vector<double> ow, oc, tw, tc;
    for (const Sample& s : ours) {
        ow.push_back(s.wallMs);
        oc.push_back(s.cpuMs);
    }
    for (const Sample& s : theirs) {
        tw.push_back(s.wallMs);
        tc.push_back(s.cpuMs);
    }
    std::printf("%s (%zu rounds each, %s)\n", what, ours.size(), bench::Load().c_str());
    std::printf("  wall ms   ours: min %8.1f median %8.1f   theirs: min %8.1f median %8.1f   ratio min %.2f median %.2f\n",
                bench::Min(ow), bench::Median(ow), bench::Min(tw), bench::Median(tw), bench::Min(ow) / bench::Min(tw),
                bench::Median(ow) / bench::Median(tw));
    std::printf("  cpu  ms   ours: min %8.1f median %8.1f   theirs: min %8.1f median %8.1f   ratio min %.2f median %.2f\n",
                bench::Min(oc), bench::Median(oc), bench::Min(tc), bench::Median(tc), bench::Min(oc) / bench::Min(tc),
                bench::Median(oc) / bench::Median(tc));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: mail_bench PORT REPORT_USER MAILBOX_USER WORK_FOLDER [ROUNDS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string reportUser = argv[2], mailboxUser = argv[3], work = argv[4];
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 9;
    const std::string folder = work + "/bench-out";
    curl_global_init(CURL_GLOBAL_DEFAULT);

    CMutex configLock;
    CString configGame;
    HostNotifier host(configLock, configGame);   // no host window: reports get the number 0
    ConnectedEvent.SetEvent();

    // (a) One fetch step of the 5 MB report. Round -1 warms the server's index and the caches.
    std::vector<Sample> fetchOurs, fetchTheirs;
    for (int round = -1; round < rounds; ++round) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        long ourSize = -1, theirSize = -1;
        auto ours = [&] {
            CGameProfile profile;
            profile.TRNMode = 1;
            profile.Reports = folder.c_str();
            profile.Letters = folder.c_str();
            profile.GameFileName = "Bench";
            profile.MailboxClient = new CPop3Client("127.0.0.1", WORD(port), reportUser.c_str(), "secret");
            CHandledItem item;
            item.ok = 1;
            item.kind = 'r';
            item.name = "<bench-report@galaxy.test>";
            item.locator = "0";
            profile.Items.PutPending("<bench-report@galaxy.test>", item);
            CMailCheck check(profile, host);
            const Sample sample = Measure([&] { check.FetchStep(); });
            std::error_code missing;
            ourSize = static_cast<long>(std::filesystem::file_size(folder + "/Bench_000.dat", missing));
            return sample;
        };
        auto theirs = [&] {
            const std::string retrieved = folder + "/curl.eml", decoded = folder + "/uudecode.dat";
            return Measure([&] {
                if (CurlRetrieve(port, reportUser, retrieved))
                    theirSize = Uudecode(retrieved, decoded);
            });
        };
        Sample a, b;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (ourSize <= 0 || ourSize != theirSize) {
            std::fprintf(stderr, "the fetch step filed %ld bytes, libcurl and uudecode gave %ld\n", ourSize, theirSize);
            return 1;
        }
        if (round >= 0) {
            fetchOurs.push_back(a);
            fetchTheirs.push_back(b);
        }
    }
    Report("(a) fetch step of a 5 MB uuencoded report vs libcurl RETR + plain uudecode", fetchOurs, fetchTheirs);

    // (b) One check pass over 1000 messages.
    std::vector<Sample> passOurs, passTheirs;
    for (int round = -1; round < rounds; ++round) {
        int ourItems = 0, theirItems = 0;
        auto ours = [&] {
            CGameProfile profile;
            profile.TRNMode = 1;
            profile.MailboxClient = new CPop3Client("127.0.0.1", WORD(port), mailboxUser.c_str(), "secret");
            CMailCheck check(profile, host);
            const Sample sample = Measure([&] { check.CheckPass(); });
            ourItems = profile.Items.PendingCount();
            return sample;
        };
        auto theirs = [&] { return Measure([&] { theirItems = CurlCheckPass(port, mailboxUser); }); };
        Sample a, b;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (ourItems != 1000 || theirItems != 1000) {
            std::fprintf(stderr, "the check pass found %d items, libcurl saw %d headers\n", ourItems, theirItems);
            return 1;
        }
        if (round >= 0) {
            passOurs.push_back(a);
            passTheirs.push_back(b);
        }
    }
    Report("(b) check pass over 1000 messages vs libcurl STAT + TOP n 0 on one connection", passOurs, passTheirs);
    ConnectedEvent.ResetEvent();
    curl_global_cleanup();
    return 0;
}
