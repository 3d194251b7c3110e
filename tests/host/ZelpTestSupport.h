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

    // zelp --home HOME ARGUMENTS...
    ZelpProcess::Result Zelp(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"--home", Home()});
        ZelpProcess::Result result = ZelpProcess::Run(arguments);
        EXPECT_FALSE(result.timedOut) << "zelp did not end in time";
        return result;
    }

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

protected:
    TempDir m_folder;
};
