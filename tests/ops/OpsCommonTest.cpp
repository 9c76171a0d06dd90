#include "io/FileIo.h"
#include "tests/support/MediaProbe.h"
#include "ops/OpsCommon.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

using namespace clipwerk;
namespace fs = std::filesystem;

TEST(OpsPercent, DegenerateRangesGiveZero)
{
    EXPECT_DOUBLE_EQ(ops::Percent(1, 4), 25.0);
    EXPECT_DOUBLE_EQ(ops::Percent(5, 0), 0.0);    // a one-frame file: last frame 0
    EXPECT_DOUBLE_EQ(ops::Percent(5, -10), 0.0);  // a range whose end lies before its start
    EXPECT_DOUBLE_EQ(ops::Percent(std::numeric_limits<double>::infinity(), 1), 0.0);
}

TEST(OpsSameFile, AnOutputThatIsAnInputIsRecognised)
{
    const fs::path dir = testsupport::TempDir("ops_same");
    const fs::path input = dir / "in.avi";
    std::ofstream(input) << "x";
    fs::create_symlink(input, dir / "link.avi");
    EXPECT_TRUE(ops::NamesAnInput((dir / "link.avi").wstring(), {L"/nonexistent", input.wstring()}));
    EXPECT_TRUE(ops::NamesAnInput((dir / "." / "in.avi").wstring(), {input.wstring()}));
    EXPECT_FALSE(ops::NamesAnInput((dir / "out.avi").wstring(), {input.wstring()}));
}

TEST(OpsFieldTime, ATimeFillsTheFieldsTruncatingEachStep)
{
    struct Case {
        double seconds;
        int h, m, s, ms;
    };
    const Case cases[] = {
        {180.0 / (30000.0 / 1001.0), 0, 0, 6, 6},   // frame 180 at 29.97 fps
        {3723.5, 1, 2, 3, 500},
        {59.9999, 0, 0, 59, 999},
        {0.0, 0, 0, 0, 0},
        {-3.0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const ops::CFieldTime t = ops::CFieldTime::FromSeconds(c.seconds);
        EXPECT_EQ(t.hours, c.h) << c.seconds;
        EXPECT_EQ(t.minutes, c.m) << c.seconds;
        EXPECT_EQ(t.seconds, c.s) << c.seconds;
        EXPECT_EQ(t.milliseconds, c.ms) << c.seconds;
    }
    EXPECT_DOUBLE_EQ((ops::CFieldTime{0, 1, 5, 500}).Seconds(), 65.5);
    EXPECT_DOUBLE_EQ((ops::CFieldTime{2, 0, 0, 0}).Seconds(), 7200.0);
}
