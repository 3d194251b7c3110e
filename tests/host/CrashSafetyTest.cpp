// `zelp run` killed at many moments of fetching a real mailbox: every message ends up filed once,
// under its own name, and nothing is fetched into a second file.
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "ZelpTestSupport.h"
#include "tests/mail/RealServers.h"

namespace {

using CrashSafetyTest = ZelpBinaryTest;

std::set<std::string> FinalNames(const std::string& folder)
{
    std::set<std::string> names;
    if (!std::filesystem::exists(folder))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name.rfind("mt", 0) != 0)   // a temporary file cut off by the kill is not a message
            names.insert(name);
    }
    return names;
}

} // namespace

TEST_F(CrashSafetyTest, AKillAtAnyMomentNeitherLosesNorDoublesAMessage)
{
    RealServers& servers = RealServers::Get();
    const std::string user = servers.NewMailbox();
    for (int i = 1; i <= 4; ++i)
        servers.Deliver(user, "From: p" + std::to_string(i) + "@galaxy.test\nSubject: Galaxy private message from P" +
                                  std::to_string(i) + " turn " + std::to_string(i) + "\nMessage-ID: <letter-" +
                                  std::to_string(i) + "@galaxy.test>\n\nHello number " + std::to_string(i) + "\n");
    for (int turn : {11, 12})
        servers.Deliver(user, "From: server@galaxy.test\nSubject: Galaxy report for North\nMessage-ID: <report-" +
                                  std::to_string(turn) + "@galaxy.test>\n\nGALAXY TURN " + std::to_string(turn) +
                                  "\nPlanets: 7\n");
    ASSERT_EQ(Zelp({"game", "set", "Galaxy", "TRNMode=1", "Game=Galaxy", "SrvPOP3=127.0.0.1",
                    "PortPOP3=" + std::to_string(servers.Pop3Port()), "UsrPOP3=" + user, "PswdPOP3=secret"})
                  .exitStatus,
              0);

    // Each run checks, then fetches one message per idle step of 2 s; each is killed part-way.
    for (const int ms : {2300, 2600, 4200, 2900, 4600, 2450}) {
        ZelpProcess run(WithHome({"run", "--check"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        run.Signal(SIGKILL);
        run.Finish(std::chrono::seconds(30));
    }
    const auto last = Zelp({"run", "--check", "--for", "16"});
    EXPECT_EQ(last.exitStatus, 0) << last.err;
    EXPECT_EQ(last.out.find("status I/O error"), std::string::npos) << last.out;

    EXPECT_EQ(FinalNames(Home() + "/letters"),
              (std::set<std::string>{"Galaxy_P1_001.msg", "Galaxy_P2_002.msg", "Galaxy_P3_003.msg", "Galaxy_P4_004.msg"}));
    EXPECT_EQ(FinalNames(Home() + "/reports"), (std::set<std::string>{"Galaxy_011.rep", "Galaxy_012.rep"}));
}
