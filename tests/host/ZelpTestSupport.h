// What the tests of the zelp binary share: a temporary home, running zelp in it, and checks of
// its error lines.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "ZelpProcess.h"

class ZelpBinaryTest : public ::testing::Test {
protected:
    std::string Home() const { return m_folder / "home"; }

    // zelp --home HOME --porcelain ARGUMENTS...: the tests read the stable line forms; the
    // readable ones are tested with ZelpReadable.
    ZelpProcess::Result Zelp(std::vector<std::string> arguments, const ZelpProcess::Options& options = {}) const
    {
        ZelpProcess::Result result = ZelpProcess::Run(WithHome(std::move(arguments)), std::chrono::seconds(120), options);
        EXPECT_FALSE(result.timedOut) << "zelp did not end in time";
        return result;
    }

    std::vector<std::string> WithHome(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"--home", Home(), "--porcelain"});
        return arguments;
    }
    // zelp --home HOME ARGUMENTS..., in the readable form (global options such as -q may lead).
    ZelpProcess::Result ZelpReadable(std::vector<std::string> arguments, const ZelpProcess::Options& options = {}) const
    {
        arguments.insert(arguments.begin(), {"--home", Home()});
        ZelpProcess::Result result = ZelpProcess::Run(arguments, std::chrono::seconds(120), options);
        EXPECT_FALSE(result.timedOut) << "zelp did not end in time";
        return result;
    }

    // The stand-in plug-in of ProbePlugin.cpp, and the file it writes its calls to.
    static std::string ProbePath() { return ZelpProcess::BinDir() + "/libzelp_probe.so"; }
    std::string ProbeLog() const { return m_folder / "probe.log"; }
    // zelp --home HOME --plugin PROBE --porcelain ARGUMENTS..., with the probe's log.
    std::vector<std::string> WithProbe(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"--home", Home(), "--plugin", ProbePath(), "--porcelain"});
        return arguments;
    }
    ZelpProcess::Options ProbeOptions(bool input = false) const { return {{"ZELP_PROBE_LOG=" + ProbeLog()}, input}; }

public:
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    // A failure is exactly one line "zelp: ..." on standard error, nothing on standard output,
    // and the given exit status.
    static void ExpectError(const ZelpProcess::Result& result, int status, const std::string& fragment)
    {
        EXPECT_EQ(result.exitStatus, status) << result.err;
        EXPECT_EQ(result.out, "");
        ASSERT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("zelp: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(fragment), std::string::npos) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
    }

    // A failure after the plug-in ran: exit status 1 and exactly one line "zelp: ..." holding
    // `fragment` on standard error (standard output holds the notifications).
    static void ExpectFailureLine(const ZelpProcess::Result& result, const std::string& fragment)
    {
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        ASSERT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("zelp: " + fragment, 0), 0u) << result.err;
    }

protected:
    TempDir m_folder;
};
