// direct_bench_inproc: the plug-in's Direct connection (CDirectConnection on its socket device,
// with a host window that keeps each report) against the plain client, both in this one process,
// fetching the same report from zelp-server. A run is timed from the connection's creation to the
// report being in: for ours, the login, "report N" written with WriteEx and the ReportDoneEvent
// (the host has its copy by then); for the plain client, connect, login and fetch. CPU time is
// the process's user and system time over the run (all threads). Rounds alternate which side goes
// first; one warm-up round is discarded; every fetched report is compared with the stored one.
//
//   direct_bench_inproc --port P --game G --race R --password W --turn T --expect FILE [--rounds N]
#include "bench/direct/PlainClient.h"
#include "bench/direct/Rounds.h"
#include "plugin/CTransportManager.h"
#include "plugin/direct/CDirectConnection.h"
#include "plugin/profile/CGameProfile.h"
#include "platform/WindowMessages.h"
#include "tests/plugin/TestHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Handles the window's messages while waiting for `event`; false after `timeoutMs`.
bool PumpUntil(CEvent& event, DWORD timeoutMs)
{
    HANDLE handle = event;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
}

struct Options {
    int port = 0;
    std::string game, race, password, expect;
    long turn = 0;
    int rounds = 7;
};

class Bench {
public:
    Bench(const Options& options) : m_o(options), m_expected(ReadFile(options.expect))
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "direct-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        TheManager().Host.SetHost(m_host.Window(), TestHost::Message);
        m_host.ReportTurnAnswer = static_cast<LONG>(options.turn);
        // The host keeps the report as a real one does, with a link: the plug-in deletes its file
        // when the call returns.
        m_host.DuringNotification = [this] {
            const std::string last = m_host.Lines().back();
            const std::string prefix = "query report-turn ";
            if (last.rfind(prefix, 0) == 0)
                m_kept = link(last.substr(prefix.size()).c_str(), (m_dir + "/kept").c_str()) == 0;
        };
    }
    ~Bench()
    {
        TheManager().Host.SetHost(nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    Sample Ours()
    {
        CGameProfile profile;
        profile.Game = m_o.game.c_str();
        profile.Race = m_o.race.c_str();
        profile.Password = m_o.password.c_str();
        profile.Direct = "127.0.0.1";
        profile.PortDirect = static_cast<DWORD>(m_o.port);
        profile.Reports = m_dir.c_str();
        std::filesystem::remove(m_dir + "/kept");
        m_kept = false;
        m_host.Clear();

        auto start = Clock::now();
        double cpu = CpuMs();
        auto connection = std::make_unique<CDirectConnection>(profile);
        connection->Login();
        if (!PumpUntil(profile.InfoRequestEvent, 30000))
            throw std::runtime_error("ours: no login within 30 s");
        m_loginMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::string request = "report " + std::to_string(m_o.turn) + "\\m\\j";
        connection->WriteEx(request.c_str());
        if (!PumpUntil(profile.ReportDoneEvent, 120000))
            throw std::runtime_error("ours: the report did not come within 120 s");
        Sample sample{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), CpuMs() - cpu};
        connection.reset();
        if (!m_kept || ReadFile(m_dir + "/kept") != m_expected)
            throw std::runtime_error("ours: the report handed over differs from the stored one");
        return sample;
    }

    Sample Plain()
    {
        std::string path = m_dir + "/plain";
        auto start = Clock::now();
        double cpu = CpuMs();
        {
            PlainClient client(m_o.port);
            client.Login(m_o.game, m_o.race, m_o.password);
            FILE* out = std::fopen(path.c_str(), "wb");
            if (!out)
                throw std::runtime_error("cannot create " + path);
            client.Fetch(m_o.turn, out);
            if (std::fclose(out) != 0)
                throw std::runtime_error("cannot write " + path);
        }
        Sample sample{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), CpuMs() - cpu};
        if (ReadFile(path) != m_expected)
            throw std::runtime_error("plain: the report differs from the stored one");
        return sample;
    }

    // The median time from the connection's creation to the end of its login.
    double LoginMedianMs()
    {
        std::vector<double> v(m_loginMs.begin() + 1, m_loginMs.end());  // without the warm-up's
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }

private:
    std::vector<double> m_loginMs;
    Options m_o;
    std::string m_expected, m_dir;
    TestHost m_host;
    bool m_kept = false;
};

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--port") o.port = std::atoi(value.c_str());
        else if (arg == "--game") o.game = value;
        else if (arg == "--race") o.race = value;
        else if (arg == "--password") o.password = value;
        else if (arg == "--turn") o.turn = std::atol(value.c_str());
        else if (arg == "--expect") o.expect = value;
        else if (arg == "--rounds") o.rounds = std::max(5, std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "direct_bench_inproc: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (!o.port || o.game.empty() || o.expect.empty()) {
        std::fprintf(stderr, "usage: direct_bench_inproc --port P --game G --race R --password W --turn T --expect FILE [--rounds N]\n");
        return 2;
    }
    try {
        Bench bench(o);
        std::vector<Sample> plain, ours;
        for (int round = 0; round <= o.rounds; ++round)
            for (int k = 0; k < 2; ++k) {
                bool plainTurn = (round + k) % 2 == 0;
                Sample s = plainTurn ? bench.Plain() : bench.Ours();
                if (round > 0)
                    (plainTurn ? plain : ours).push_back(s);
            }
        std::printf("in one process, report of %s bytes, %d rounds after one warm-up:\n",
                    std::to_string(std::filesystem::file_size(o.expect)).c_str(), o.rounds);
        Figures plainFigures = Summarise("plain", plain);
        PrintRatio(Summarise("ours", ours), plainFigures);
        std::printf("ours: of that, the login (three prompts answered) takes %.1f ms (median)\n", bench.LoginMedianMs());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "direct_bench_inproc: %s\n", e.what());
        return 1;
    }
    return 0;
}
