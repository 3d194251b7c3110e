// zelp's way of running a password command or secret-tool: input in, output out (capped), a
// bounded run that kills the whole process group, no SIGPIPE for a child that stops reading.
#include <gtest/gtest.h>

#include "host/ChildCommand.h"

namespace {

using namespace std::chrono_literals;

TEST(ChildCommand, PassesInputAndCollectsBothOutputs)
{
    const ChildCommand::Result result =
        ChildCommand::Run({"sh", "-c", "cat; echo oops >&2; exit 4"}, "pass\nword", 20s);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(result.out, "pass\nword");
    EXPECT_EQ(result.err, "oops\n");
}

TEST(ChildCommand, EndsWhatOutlastsItsLimitWithItsChildren)
{
    const auto start = std::chrono::steady_clock::now();
    // The grandchild keeps the output open: only killing the group ends the wait.
    const ChildCommand::Result result = ChildCommand::Run({"sh", "-c", "sleep 60 & sleep 60"}, "", 300ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitStatus, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ChildCommand, CapsOutputAndSurvivesAChildThatReadsNothing)
{
    const ChildCommand::Result big = ChildCommand::Run({"head", "-c", "300000", "/dev/zero"}, "", 20s);
    EXPECT_EQ(big.exitStatus, 0);
    EXPECT_EQ(big.out.size(), ChildCommand::MaxOutput);

    // More input than a pipe holds, to a program that ends without reading it.
    const ChildCommand::Result deaf = ChildCommand::Run({"true"}, std::string(1 << 20, 'x'), 20s);
    EXPECT_EQ(deaf.exitStatus, 0);
    EXPECT_FALSE(deaf.timedOut);

    const ChildCommand::Result missing = ChildCommand::Run({"/nonexistent/program"}, "", 20s);
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.problem.find("No such file or directory"), std::string::npos) << missing.problem;
}

} // namespace
