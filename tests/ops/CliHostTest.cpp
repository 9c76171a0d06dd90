#include "cli/CliHost.h"
#include "tests/support/MediaProbe.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace clipwerk::cli;
namespace fs = std::filesystem;

namespace {
class CliHost : public ::testing::Test {
protected:
    void TearDown() override { g_stopRequested = 0; }
};
} // namespace

TEST_F(CliHost, CtrlCActsAsStopAndSilencesTheFailureThatFollows)
{
    CCliHost host({}, L"/nonexistent/out.avi", {});
    InstallStopHandler();
    host.StartRun();
    EXPECT_FALSE(host.IsIdle());
    std::raise(SIGINT);
    EXPECT_TRUE(host.IsIdle());
    EXPECT_TRUE(host.StopRequested());
    host.ShowError(L"", 2006);
    EXPECT_EQ(host.ShownErrorCode(), 0);
    host.FinishRun();
}

TEST_F(CliHost, AFailureIsShownOnceAndEndsTheRun)
{
    CCliHost host({}, L"/nonexistent/out.avi", {});
    host.StartRun();
    host.ShowError(L"", 1006);
    EXPECT_EQ(host.ShownErrorCode(), 1006);
    EXPECT_TRUE(host.IsIdle());
    host.ShowError(L"", 2001);   // a second failure of the same run shows nothing
    EXPECT_EQ(host.ShownErrorCode(), 1006);
    host.FinishRun();
}

// Nothing is deleted when a run starts, with or without --force: the writer replaces the
// old output only once the new one is complete.
TEST_F(CliHost, StartRunLeavesAnExistingOutputInPlace)
{
    const fs::path dir = testsupport::TempDir("clihost_force");
    const fs::path out = dir / "out.avi";
    for (bool force : {false, true}) {
        std::ofstream(out) << "old";
        CCliHostOptions options;
        options.force = force;
        CCliHost host(options, out.wstring(), {});
        host.StartRun();
        EXPECT_TRUE(fs::exists(out));
        host.FinishRun();
    }
}

TEST_F(CliHost, StartRunNeverDeletesAnInput)
{
    const fs::path dir = testsupport::TempDir("clihost_input");
    const fs::path input = dir / "in.avi";
    std::ofstream(input) << "precious";
    CCliHostOptions options;
    options.force = true;
    CCliHost host(options, (dir / "." / "in.avi").wstring(), {input.wstring()});
    host.StartRun();
    EXPECT_TRUE(fs::exists(input));
    host.FinishRun();
}

TEST_F(CliHost, QuestionsWithoutATerminalTakeTheSafeAnswer)
{
    CCliHost host({}, L"", {});
    // "Discontinue after a failed read?" — OK ends the copy instead of writing on.
    EXPECT_TRUE(host.AskOkCancel(L"The Audio was failed in reading. \nDo you discontinue it?"));
}
