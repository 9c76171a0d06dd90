#include "FakeHost.h"
#include "MediaProbe.h"
#include "WMVCopy.h"
#include "WmvExtract.h"
#include "WmvLink.h"
#include "WmvSplit.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using namespace clipwerk;
using testsupport::Fixture;
namespace fs = std::filesystem;

namespace {
std::wstring W(const fs::path& p) { return p.wstring(); }

class WmvOps : public ::testing::Test {
protected:
    void SetUp() override { wmv::SetDiagnosticSink([](const char*) {}); }
};
} // namespace

TEST_F(WmvOps, UnionFinishesTheRunExactlyOnce)
{
    const fs::path dir = testsupport::TempDir("wmvops_union_once");
    for (int round = 0; round < 3; ++round) {
        CFakeHost host;
        ops::CWmvCreatorOpe ope(host);
        ASSERT_EQ(ope.Run(W(Fixture("wmv/wmv1_wmav1.wmv")), W(Fixture("wmv/wmav2_only.wma")), W(dir / "u.wmv")), 0);
        EXPECT_EQ(host.starts, 1);
        EXPECT_EQ(host.finishes, 1);
        EXPECT_TRUE(host.errors.empty());
    }
    // The longer source sets the length; the shorter one ends and the other goes on alone.
    EXPECT_EQ(testsupport::PacketHashesOfType(dir / "u.wmv", 'a'),
              testsupport::PacketHashesOfType(Fixture("wmv/wmav2_only.wma"), 'a'));
    EXPECT_EQ(testsupport::PacketHashesOfType(dir / "u.wmv", 'v'),
              testsupport::PacketHashesOfType(Fixture("wmv/wmv1_wmav1.wmv"), 'v'));
}

TEST_F(WmvOps, StopEndsBothSourcesAndCompletesTheOutput)
{
    const fs::path dir = testsupport::TempDir("wmvops_union_stop");
    CFakeHost host;
    host.stopAfterProgress = 6;
    ops::CWmvCreatorOpe ope(host);
    EXPECT_EQ(ope.Run(W(Fixture("wmv/wmv2_wmav2.wmv")), W(Fixture("wmv/wmav2_only.wma")), W(dir / "u.wmv")), 0);
    EXPECT_EQ(host.finishes, 1);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(testsupport::ProbeErrors(dir / "u.wmv").err, "");
    EXPECT_LT(testsupport::PacketHashesOfType(dir / "u.wmv", 'v').size(),
              testsupport::PacketHashesOfType(Fixture("wmv/wmv2_wmav2.wmv"), 'v').size());
}

TEST_F(WmvOps, StopDuringSeparationKeepsWhatWasWritten)
{
    const fs::path dir = testsupport::TempDir("wmvops_cut_stop");
    CFakeHost host;
    host.stopAfterProgress = 10;
    ops::CWmvCutterOpe ope(host);
    EXPECT_EQ(ope.Run(W(Fixture("wmv/wmv2_wmav2.wmv")), W(dir / "v.wmv"), true), 0);
    EXPECT_TRUE(host.errors.empty());
    const auto kept = testsupport::PacketHashesOfType(dir / "v.wmv", 'v');
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), testsupport::PacketHashesOfType(Fixture("wmv/wmv2_wmav2.wmv"), 'v').size());
    EXPECT_EQ(testsupport::ProbeErrors(dir / "v.wmv").err, "");
}

TEST_F(WmvOps, ExtractionWithAnEmptyEndCopiesToTheEndAndShowsNoBrokenProgress)
{
    const fs::path dir = testsupport::TempDir("wmvops_no_end");
    CFakeHost host;
    ops::CWmvExtractOpe ope(host);
    // An end of 0 is no end for the reader; the progress denominator is then negative.
    ASSERT_EQ(ope.Run(W(Fixture("wmv/wmav2_only.wma")), W(dir / "e.wma"), {0, 0, 1, 0}, {}), 0);
    ASSERT_FALSE(host.progress.empty());
    for (double p : host.progress) {
        EXPECT_EQ(p, 0.0);
    }
    const auto all = testsupport::Packets(Fixture("wmv/wmav2_only.wma"));
    const auto kept = testsupport::PacketHashesOfType(dir / "e.wma", 'a');
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), all.size());
    EXPECT_EQ(kept.back(), all.back().md5);
}

TEST_F(WmvOps, ChoosingAnInputFillsTheEndWithItsLength)
{
    CFakeHost host;
    ops::CWmvExtractOpe ope(host);
    ops::CFieldTime start{1, 2, 3, 4};
    ops::CFieldTime end;
    ASSERT_EQ(ope.ChooseInput(W(Fixture("wmv/wmv2_wmav2.wmv")), start, end), 0);
    EXPECT_EQ(start.seconds, 0);
    EXPECT_EQ(start.hours, 0);
    EXPECT_EQ(end.hours, 0);
    EXPECT_EQ(end.minutes, 0);
    EXPECT_EQ(end.seconds, 3);
    EXPECT_EQ(ope.ChooseInput(W(Fixture("avi/mpeg4_mp3.avi")), start, end), 8201);
    EXPECT_EQ(end.seconds, 0);
}

TEST_F(WmvOps, AnOutputNamingAnInputIsRefusedBeforeTheRun)
{
    const fs::path dir = testsupport::TempDir("wmvops_same");
    const fs::path input = dir / "in.wmv";
    fs::copy_file(Fixture("wmv/wmv1_wmav1.wmv"), input);
    const auto size = fs::file_size(input);
    const std::wstring same = W(dir / "." / "in.wmv");
    CFakeHost host;
    EXPECT_EQ(ops::CWmvCutterOpe(host).Run(W(input), same, false), 8302);
    EXPECT_EQ(ops::CWmvCreatorOpe(host).Run(W(input), W(Fixture("wmv/wmav2_only.wma")), same), 8302);
    EXPECT_EQ(ops::CWmvLinkerOpe(host).Run({W(input)}, same), 8302);
    EXPECT_EQ(ops::CWmvExtractOpe(host).Run(W(input), same, {}, {}), 8302);
    EXPECT_EQ(host.starts, 0);
    EXPECT_EQ(fs::file_size(input), size);
}

TEST_F(WmvOps, LinkOfAnEmptyListDoesNothing)
{
    const fs::path dir = testsupport::TempDir("wmvops_empty");
    CFakeHost host;
    ops::CWmvLinkerOpe ope(host);
    EXPECT_EQ(ope.Run({}, W(dir / "l.wmv")), 0);
    EXPECT_EQ(host.starts, 0);
    EXPECT_FALSE(fs::exists(dir / "l.wmv"));
}
