// direct_bench: the time of one Direct fetch of a report from zelp-server, taken by a plain client
// and by our side (a command line, normally zelp with the plug-in's Direct transport), each run as
// a process of its own so start-up counts on both sides. Wall time runs from the start of the
// process to the moment it says the report is complete; CPU time is the process's user and
// system time at that moment (from /proc, in clock ticks). Rounds alternate which side goes first;
// one warm-up round is discarded. Every fetched report is compared with the stored one.
//
//   direct_bench --port P --game G --race R --password W --turn T --expect FILE [--rounds N]
//                [--ours-prepare CMD] [--ours CMD] [--ours-done PREFIX]
//   direct_bench --plain-client PORT GAME RACE PASSWORD TURN OUTFILE     (one plain fetch)
//
// CMD runs through /bin/sh -c (it should exec the fetching program, so its process is the one
// measured); --ours-prepare runs untimed before every timed run of --ours. Our side's fetch is
// complete when it prints a line beginning with PREFIX (default "archived "), followed by the
// path of the fetched report, optionally followed by " -> ..." (the plain client prints
// "done PATH"); the process is then stopped with SIGTERM.
#include "bench/direct/PlainClient.h"
#include "bench/direct/Rounds.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t g_running = -1;
int g_unverified = 0;  // fetched reports that were gone before they could be compared  // the timed process, ended when the harness fails

[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "direct_bench: %s\n", text.c_str());
    if (g_running > 0) {
        kill(g_running, SIGKILL);
        waitpid(g_running, nullptr, 0);
    }
    std::exit(1);
}

int PlainMain(char** argv)
{
    try {
        PlainClient client(std::atoi(argv[0]));
        client.Login(argv[1], argv[2], argv[3]);
        FILE* out = std::fopen(argv[5], "wb");
        if (!out)
            Fail(std::string("cannot create ") + argv[5]);
        client.Fetch(std::atol(argv[4]), out);
        if (std::fclose(out) != 0)
            Fail(std::string("cannot write ") + argv[5]);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    std::printf("done %s\n", argv[5]);
    std::fflush(stdout);
    // Stay until the harness has read this process's times.
    char ignored;
    while (read(0, &ignored, 1) > 0) {
    }
    return 0;
}

// ---- the harness ------------------------------------------------------------------------------

// user + system time of a running process, in ms.
double CpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        size_t blank = text.find(' ', at);
        fields.push_back(text.substr(at, blank - at));
        if (blank == std::string::npos)
            break;
        at = blank + 1;
    }
    if (fields.size() < 13)
        return -1;
    double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1;
};

Child Start(const std::vector<std::string>& args)
{
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0)
        Fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Child child;
    int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0)
        Fail("cannot start " + args[0] + ": " + std::strerror(rc));
    child.in = inPipe[1];
    child.out = outPipe[0];
    g_running = child.pid;
    return child;
}

void Stop(Child& child, bool terminate)
{
    close(child.in);
    if (terminate)
        kill(child.pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    int status;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(child.out);
    g_running = -1;
}

// Reads the child's output until a line beginning with `prefix`; returns the rest of that line.
std::string AwaitLine(Child& child, const std::string& prefix, int timeoutMs)
{
    std::string text;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t lf;
        while ((lf = text.find('\n')) != std::string::npos) {
            std::string line = text.substr(0, lf);
            text.erase(0, lf + 1);
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{child.out, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0)
            Fail("no \"" + prefix + "\" line within " + std::to_string(timeoutMs / 1000) + " s");
        char buffer[4096];
        ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n <= 0)
            Fail("the fetching process ended without a \"" + prefix + "\" line");
        text.append(buffer, static_cast<size_t>(n));
    }
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Options {
    int port = 0;
    std::string game, race, password, expect;
    long turn = 0;
    int rounds = 7;
    std::string oursPrepare, ours, oursDone = "archived ";
};

// One timed fetch: the process `args`, done at its line beginning with `prefix`, whose rest
// names the fetched file.
Sample Time(const std::vector<std::string>& args, const std::string& prefix, bool terminate, const std::string& expected)
{
    auto start = Clock::now();
    Child child = Start(args);
    std::string rest = AwaitLine(child, prefix, 120000);
    Sample sample;
    sample.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sample.cpuMs = CpuMs(child.pid);
    Stop(child, terminate);
    // The rest of the line names the fetched file ("PATH" or "PATH -> ANSWER"). A file that is
    // gone (a host that only saw it during the call) cannot be compared.
    std::string path = rest.substr(0, rest.find(" -> "));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        ++g_unverified;
    else if (std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) != expected)
        Fail("the report fetched by " + args.back() + " differs from the stored one (" + path + ")");
    return sample;
}

int HarnessMain(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            Fail(arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--port") o.port = std::atoi(value.c_str());
        else if (arg == "--game") o.game = value;
        else if (arg == "--race") o.race = value;
        else if (arg == "--password") o.password = value;
        else if (arg == "--turn") o.turn = std::atol(value.c_str());
        else if (arg == "--expect") o.expect = value;
        else if (arg == "--rounds") o.rounds = std::max(5, std::atoi(value.c_str()));
        else if (arg == "--ours-prepare") o.oursPrepare = value;
        else if (arg == "--ours") o.ours = value;
        else if (arg == "--ours-done") o.oursDone = value;
        else Fail("unknown option " + arg);
    }
    if (!o.port || o.game.empty() || o.race.empty() || o.expect.empty())
        Fail("usage: direct_bench --port P --game G --race R --password W --turn T --expect FILE [--rounds N] "
             "[--ours-prepare CMD] [--ours CMD] [--ours-done PREFIX]");
    std::string expected = ReadFile(o.expect);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        Fail("cannot find this program's path");
    self[n] = '\0';
    std::string outFile = "/tmp/direct_bench-plain-" + std::to_string(getpid());

    std::vector<std::string> plain{self, "--plain-client", std::to_string(o.port), o.game, o.race, o.password,
                                   std::to_string(o.turn), outFile};
    std::vector<std::string> ours{"/bin/sh", "-c", o.ours};
    auto prepare = [&] {
        if (!o.oursPrepare.empty() && std::system(o.oursPrepare.c_str()) != 0)
            Fail("--ours-prepare failed: " + o.oursPrepare);
    };
    std::printf("report: %zu bytes, turn %ld; %d rounds after one warm-up\n", expected.size(), o.turn, o.rounds);
    std::vector<Sample> plainSamples, ourSamples;
    for (int round = 0; round <= o.rounds; ++round) {
        // Alternate which side goes first, so neither always meets a warmer cache.
        for (int k = 0; k < 2; ++k) {
            bool plainTurn = (round + k) % 2 == 0;
            if (plainTurn) {
                Sample s = Time(plain, "done ", false, expected);
                if (round > 0)
                    plainSamples.push_back(s);
            } else if (!o.ours.empty()) {
                prepare();
                Sample s = Time(ours, o.oursDone, true, expected);
                if (round > 0)
                    ourSamples.push_back(s);
            }
        }
    }
    std::remove(outFile.c_str());
    Figures plainFigures = Summarise("plain", plainSamples);
    if (ourSamples.empty()) {
        std::printf("ours    not run: no --ours command\n");
        return 0;
    }
    PrintRatio(Summarise("ours", ourSamples), plainFigures);
    if (g_unverified)
        std::printf("(%d of our side's reports were gone before they could be compared)\n", g_unverified);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 8 && std::string(argv[1]) == "--plain-client")
        return PlainMain(argv + 2);
    return HarnessMain(argc, argv);
}
