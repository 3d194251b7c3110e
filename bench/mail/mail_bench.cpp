// Measures the mail transport against plain tools on the same real POP3 server, side by side in
// one run, and prints wall and CPU times and their ratios (ours / theirs; below 1 is faster):
//   (a) one fetch step of a 5 MB uuencoded report, against curl (pop3://) plus GNU uudecode;
//   (b) one check pass over a mailbox of 1000 messages, against python's poplib sending the
//       same TOP commands.
// Usage: mail_bench PORT REPORT_USER MAILBOX_USER WORK_FOLDER [RUNS]
// The mailboxes must hold what run.sh puts there; the password is "secret".
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/CMutex.h"
#include "plugin/HostNotifier.h"
#include "plugin/connectivity/ConnectionEvents.h"
#include "plugin/mail/CMailCheck.h"
#include "plugin/mail/CPop3Client.h"
#include "plugin/profile/CGameProfile.h"

extern char** environ;

namespace {

struct Sample {
    double wallMs;
    double cpuMs;
};

double CpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs `work` once and measures it: wall time, and the CPU time of this process and of the
// children it waited for.
Sample Measure(const std::function<void()>& work)
{
    const double cpuBefore = CpuMs(RUSAGE_SELF) + CpuMs(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    const double cpuAfter = CpuMs(RUSAGE_SELF) + CpuMs(RUSAGE_CHILDREN);
    return {std::chrono::duration<double, std::milli>(end - start).count(), cpuAfter - cpuBefore};
}

int Run(const std::vector<std::string>& words)
{
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& word : copy)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Min(std::vector<double> v)
{
    return *std::min_element(v.begin(), v.end());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::printf("%s (%zu runs each)\n", what, ours.size());
    std::printf("  wall ms   ours: min %8.1f median %8.1f   theirs: min %8.1f median %8.1f   ratio min %.2f median %.2f\n",
                Min(ow), Median(ow), Min(tw), Median(tw), Min(ow) / Min(tw), Median(ow) / Median(tw));
    std::printf("  cpu  ms   ours: min %8.1f median %8.1f   theirs: min %8.1f median %8.1f   ratio min %.2f median %.2f\n",
                Min(oc), Median(oc), Min(tc), Median(tc), Min(oc) / Min(tc), Median(oc) / Median(tc));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: mail_bench PORT REPORT_USER MAILBOX_USER WORK_FOLDER [RUNS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string reportUser = argv[2], mailboxUser = argv[3], work = argv[4];
    const int runs = argc > 5 ? std::atoi(argv[5]) : 7;
    const std::string folder = work + "/bench-out";

    CMutex configLock;
    CString configGame;
    HostNotifier host(configLock, configGame);   // no host window: reports get the number 0
    ConnectedEvent.SetEvent();

    // (a) One fetch step of the 5 MB report.
    std::vector<Sample> fetchOurs, fetchTheirs;
    for (int run = -1; run < runs; ++run) {   // run -1 warms the server's index and the caches
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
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
        const Sample ours = Measure([&] { check.FetchStep(); });
        if (!std::filesystem::exists(folder + "/Bench_000.dat")) {
            std::fprintf(stderr, "the fetch step filed nothing\n");
            return 1;
        }
        const auto decodedSize = std::filesystem::file_size(folder + "/Bench_000.dat");

        const std::string retrieved = folder + "/curl.eml", decoded = folder + "/uudecode.dat";
        const std::string url = "pop3://127.0.0.1:" + std::to_string(port) + "/1";
        const Sample theirs = Measure([&] {
            if (Run({"curl", "-s", "-u", reportUser + ":secret", "-o", retrieved, url}) != 0 ||
                Run({"uudecode", "-o", decoded, retrieved}) != 0)
                std::fprintf(stderr, "curl or uudecode failed\n");
        });
        if (std::filesystem::file_size(decoded) != decodedSize) {
            std::fprintf(stderr, "the two decodings differ in size\n");
            return 1;
        }
        if (run >= 0) {
            fetchOurs.push_back(ours);
            fetchTheirs.push_back(theirs);
        }
    }
    Report("(a) fetch step of a 5 MB uuencoded report vs curl pop3:// + uudecode", fetchOurs, fetchTheirs);

    // (b) One check pass over 1000 messages.
    std::vector<Sample> passOurs, passTheirs;
    const std::string python =
        "import poplib\n"
        "p = poplib.POP3('127.0.0.1', " + std::to_string(port) + ")\n"
        "p.user('" + mailboxUser + "'); p.pass_('secret')\n"
        "n = p.stat()[0]\n"
        "for i in range(1, n + 1): p.top(i, 0)\n"
        "p.quit()\n";
    for (int run = -1; run < runs; ++run) {
        CGameProfile profile;
        profile.TRNMode = 1;
        profile.MailboxClient = new CPop3Client("127.0.0.1", WORD(port), mailboxUser.c_str(), "secret");
        CMailCheck check(profile, host);
        const Sample ours = Measure([&] { check.CheckPass(); });
        if (profile.Items.PendingCount() != 1000) {
            std::fprintf(stderr, "the check pass found %d items\n", profile.Items.PendingCount());
            return 1;
        }
        const Sample theirs = Measure([&] {
            if (Run({"/usr/bin/python3", "-c", python}) != 0)
                std::fprintf(stderr, "poplib failed\n");
        });
        if (run >= 0) {
            passOurs.push_back(ours);
            passTheirs.push_back(theirs);
        }
    }
    Report("(b) check pass over 1000 messages vs python poplib TOP n 0", passOurs, passTheirs);
    ConnectedEvent.ResetEvent();
    return 0;
}
