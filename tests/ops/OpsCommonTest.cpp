#include "FileIo.h"
#include "MediaProbe.h"
#include "OpsCommon.h"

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

TEST(OpsTempFile, IsNewAndBesideTheOutput)
{
    const fs::path dir = testsupport::TempDir("ops_temp");
    const std::wstring output = (dir / "clip.avi").wstring();
    const std::wstring a = ops::CreateTempBeside(output, L".avi");
    const std::wstring b = ops::CreateTempBeside(output, L".avi");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), dir);
    EXPECT_EQ(fs::path(a).extension(), ".avi");
    EXPECT_EQ(fs::file_size(a), 0u);

    std::ofstream(fs::path(a)) << "data";
    ASSERT_TRUE(ops::MoveTempOnto(a, output));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(fs::file_size(output), 4u);
}

TEST(OpsTempFile, FailsInAMissingFolder)
{
    const fs::path dir = testsupport::TempDir("ops_temp_missing");
    EXPECT_TRUE(ops::CreateTempBeside((dir / "no" / "clip.avi").wstring(), L".avi").empty());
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
