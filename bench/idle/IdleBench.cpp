// What games with nothing to do cost: GAMES mail games, each with its check thread running and
// nothing pending, left alone for SECONDS. Prints the process's CPU time per minute (user and
// system, all threads), the share of one core, its threads and their wake-ups per second.
// The check threads still wake every idle period, as they must; what this measures is that such
// a wake-up does no work.
//
// Usage: idle_bench [games=50] [seconds=60]
#include "bench/common/BenchRounds.h"
#include "plugin/profile/CGameProfile.h"
#include "plugin/profile/TransferThreads.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/task/ID/status, summed over the process's threads; and the thread count.
long SumOverThreads(const char* field, int& threads)
{
    long sum = 0;
    threads = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        ++threads;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0)
                sum += std::atol(line.c_str() + std::string(field).size());
    }
    closedir(tasks);
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    const int games = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    std::string work = "/tmp/postrider-idle-bench-XXXXXX";
    if (mkdtemp(work.data()) == nullptr)
        return 1;
    setenv("POSTRIDER_REGISTRY_DIR", work.c_str(), 1);

    std::vector<std::unique_ptr<CGameProfile>> profiles;
    for (int i = 0; i < games; ++i) {
        auto profile = std::make_unique<CGameProfile>();
        profile->Game = ("Idle" + std::to_string(i)).c_str();
        profile->TRNMode = ModeMail;
        profile->SrvPOP3 = "127.0.0.1";
        profile->PortPOP3 = 9;   // never dialled: nothing is pending and no check is asked for
        profile->UsrPOP3 = "idle";
        profile->Reports = work.c_str();
        profile->Letters = work.c_str();
        profile->StartCheck();
        profiles.push_back(std::move(profile));
    }
    // Past start-up and the first idle period of every thread.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    int threads = 0;
    const long switchesBefore = SumOverThreads("voluntary_ctxt_switches:", threads);
    const double cpuBefore = CpuSeconds();
    const auto start = bench::Clock::now();
    std::printf("%d idle mail games for %d s, %s\n", games, seconds, bench::Load().c_str());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = bench::MsSince(start) / 1000;
    const double cpu = CpuSeconds() - cpuBefore;
    const long switches = SumOverThreads("voluntary_ctxt_switches:", threads) - switchesBefore;

    std::printf("  CPU %.1f ms per minute = %.4f %% of one core; %d threads; %.1f wake-ups/s (%.1f us CPU each)\n",
                cpu * 1000 * 60 / wall, cpu * 100 / wall, threads, switches / wall,
                switches > 0 ? cpu * 1e6 / switches : 0.0);
    std::printf("  (goal: at most 0.1 %% of one core for 50 games; %s)\n", bench::Load().c_str());

    for (auto& profile : profiles)
        profile->RequestStop();
    for (auto& profile : profiles)
        profile->StopCheck();
    profiles.clear();
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return 0;
}
