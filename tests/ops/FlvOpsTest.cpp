#include "FakeHost.h"
#include "ops/FlvOps.h"
#include "tests/support/MediaProbe.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace clipwerk;
using testsupport::Fixture;
namespace fs = std::filesystem;

namespace {
std::wstring W(const fs::path& p) { return p.wstring(); }

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(FlvOps, ARunWalksTheHostLifeCycleAndReportsProgress)
{
    const fs::path dir = testsupport::TempDir("flvops_cycle");
    CFakeHost host;
    ops::CFlvExtractOpe ope(host);
    EXPECT_EQ(ope.Run(W(Fixture("flv/flv1_mp3.flv")), W(dir / "e.flv"), 0, 1000), 0);
    EXPECT_EQ(host.starts, 1);
    EXPECT_EQ(host.finishes, 1);
    EXPECT_TRUE(host.errors.empty());
    ASSERT_FALSE(host.progress.empty());
    for (double p : host.progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 100.0);
    }
    EXPECT_TRUE(fs::exists(dir / "e.flv"));
}

TEST(FlvOps, StopEndsTheSaveWithoutAnErrorAndKeepsAShorterFile)
{
    const fs::path dir = testsupport::TempDir("flvops_stop");
    CFakeHost host;
    host.stopAfterProgress = 10;
    ops::CFlvCutterOpe ope(host);
    EXPECT_EQ(ope.Run(W(Fixture("flv/flv1_mp3.flv")), W(dir / "v.avi"), true), 0);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.progress.size(), 10u);
    const auto kept = testsupport::PacketHashesOfType(dir / "v.avi", 'v');
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), testsupport::PacketHashesOfType(Fixture("flv/flv1_mp3.flv"), 'v').size());
    EXPECT_EQ(testsupport::ProbeErrors(dir / "v.avi").err, "");
}

TEST(FlvOps, AFailureIsShownOnceAndLeavesNoOutput)
{
    const fs::path dir = testsupport::TempDir("flvops_fail");
    CFakeHost host;
    ops::CFlvLinkerOpe ope(host);
    EXPECT_EQ(ope.Run({W(Fixture("flv/flv1_mp3.flv")), W(Fixture("flv/video_only.flv"))}, W(dir / "l.flv")), 1302);
    EXPECT_EQ(host.errors, std::vector<int>{1302});
    EXPECT_EQ(host.finishes, 1);
    EXPECT_FALSE(fs::exists(dir / "l.flv"));
}

TEST(FlvOps, AnOutputNamingAnInputIsRefusedBeforeTheRun)
{
    const fs::path dir = testsupport::TempDir("flvops_same");
    const fs::path input = dir / "in.flv";
    fs::copy_file(Fixture("flv/flv1_mp3.flv"), input);
    const auto size = fs::file_size(input);
    CFakeHost host;
    ops::CFlvExtractOpe extract(host);
    EXPECT_EQ(extract.Run(W(input), W(input), 0, 1000), 9002);
    ops::CFlvCutterOpe cut(host);
    EXPECT_EQ(cut.Run(W(input), W(input), false), 9001);
    EXPECT_EQ(host.starts, 0);   // StartRun would delete the output, which is the input
    EXPECT_EQ(fs::file_size(input), size);
}

TEST(FlvOps, LinkOfOneFileDoesNothing)
{
    const fs::path dir = testsupport::TempDir("flvops_one");
    CFakeHost host;
    ops::CFlvLinkerOpe ope(host);
    EXPECT_EQ(ope.Run({W(Fixture("flv/flv1_mp3.flv"))}, W(dir / "l.flv")), 0);
    EXPECT_EQ(host.starts, 0);
    EXPECT_FALSE(fs::exists(dir / "l.flv"));
}

TEST(FlvOps, TheKeptStreamForcesTheOutputExtension)
{
    const std::wstring mp3 = W(Fixture("flv/flv1_mp3.flv"));
    EXPECT_EQ(ops::CFlvCutterOpe::OutputFor(L"/o/clip.avi", false, mp3), L"/o/clip.mp3");
    EXPECT_EQ(ops::CFlvCutterOpe::OutputFor(L"/o/clip.mp3", true, mp3), L"/o/clip.avi");
    EXPECT_EQ(ops::CFlvCutterOpe::OutputFor(L"/o/clip", true, mp3), L"/o/clip.avi");
}

TEST(FlvOps, TheSoundExtensionFitsTheSoundFormat)
{
    const struct {
        const char* fixture;
        const wchar_t* extension;
    } cases[] = {
        {"flv/flv1_mp3.flv", L".mp3"},   {"flv/h264_aac.flv", L".aac"}, {"flv/flv1_aac.flv", L".aac"},
        {"flv/flv1_pcm.flv", L".wav"},   {"flv/flv1_alaw.flv", L".wav"}, {"flv/flv1_mulaw.flv", L".wav"},
        {"flv/flv1_adpcm.flv", L".mp3"}, // refused by the run; the field keeps the usual name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ops::CFlvCutterOpe::OutputFor(L"/o/clip.avi", false, W(Fixture(c.fixture))),
                  std::wstring(L"/o/clip") + c.extension)
            << c.fixture;
    }
}

// The output's folder renamed while the library writes (at the first progress report): the
// whole output lands in the folder under its new name, no temporary file stays anywhere.
TEST(FlvOps, AFolderRenamedDuringTheRunGetsTheWholeOutput)
{
    const fs::path top = testsupport::TempDir("flvops_moved");
    const std::vector<std::wstring> inputs = {W(Fixture("flv/flv1_mp3.flv")), W(Fixture("flv/flv1_mp3_b.flv"))};
    CFakeHost quiet;
    ASSERT_EQ(ops::CFlvLinkerOpe(quiet).Run(inputs, W(top / "whole.flv")), 0);
    const fs::path before = top / "before";
    const fs::path after = top / "after";
    fs::create_directory(before);
    CFakeHost host;
    host.onFirstProgress = [&] {
        fs::rename(before, after);
        fs::create_directory(before);
    };
    ASSERT_EQ(ops::CFlvLinkerOpe(host).Run(inputs, W(before / "l.flv")), 0);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(fs::is_empty(before));
    EXPECT_EQ(Slurp(after / "l.flv"), Slurp(top / "whole.flv"));
    EXPECT_EQ(std::distance(fs::directory_iterator(after), fs::directory_iterator()), 1);
}
