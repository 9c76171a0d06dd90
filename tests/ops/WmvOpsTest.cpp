#include "FakeHost.h"
#include "tests/support/MediaProbe.h"
#include "wmv/WMVCopy.h"
#include "ops/WmvExtract.h"
#include "ops/WmvLink.h"
#include "ops/WmvSplit.h"
#include "tests/wmvmedia/WmvTestKit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace clipwerk;
using testsupport::Fixture;
namespace fs = std::filesystem;

namespace {
std::wstring W(const fs::path& p) { return p.wstring(); }

class WmvOps : public ::testing::Test {
protected:
    void SetUp() override { wmv::SetDiagnosticSink([](const char*) {}); }
};

// Overwrites eight bytes of the file properties object (offset from its start) of a copy.
fs::path WithFilePropertiesField(const fs::path& source, const fs::path& copy, size_t offset, uint64_t value)
{
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    static const char kFileProperties[] = "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65";
    const size_t at = bytes.find(std::string(kFileProperties, 16));
    EXPECT_NE(at, std::string::npos);
    char field[8];
    std::memcpy(field, &value, 8);   // little-endian, as the file stores it
    file.seekp(static_cast<std::streamoff>(at + offset));
    file.write(field, 8);
    return copy;
}
constexpr size_t kPlayDurationOffset = 64;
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

TEST_F(WmvOps, ExtractionWithAnEmptyEndCopiesToTheEndAndShowsProgressInRange)
{
    const fs::path dir = testsupport::TempDir("wmvops_no_end");
    CFakeHost host;
    ops::CWmvExtractOpe ope(host);
    // An end of 0 is no end: the copy goes to the last sample, and the progress is measured
    // against the planned cut, not against the empty end.
    ASSERT_EQ(ope.Run(W(Fixture("wmv/wmav2_only.wma")), W(dir / "e.wma"), {0, 0, 1, 0}, {}), 0);
    ASSERT_FALSE(host.progress.empty());
    for (double p : host.progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 100.0);
    }
    EXPECT_GT(host.progress.back(), 90.0);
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

TEST_F(WmvOps, ExtractionOfASoundSentAheadIsTheSameOnEveryRunAndKeepsTheWholeRangeOfEveryStream)
{
    const fs::path dir = testsupport::TempDir("wmvops_ahead_extract");
    const fs::path source = dir / "ahead.wmv";
    ASSERT_TRUE(wmvtest::MakeSoundAheadFile(source, 4));
    const auto in = wmvtest::FilePackets(source);
    // The file is what the test needs: sound sent beside video half a second older.
    const auto ahead = std::adjacent_find(in.begin(), in.end(), [](const auto& a, const auto& b) {
        return a.kind == 'a' && b.kind == 'v' && a.pts - b.pts >= 400;
    });
    ASSERT_NE(ahead, in.end());

    std::string first;
    for (int run = 0; run < 20; ++run) {
        CFakeHost host;
        ops::CWmvExtractOpe ope(host);
        ASSERT_EQ(ope.Run(W(source), W(dir / "e.wmv"), {0, 0, 2, 0}, {0, 0, 7, 0}), 0);
        const std::string bytes = wmvtest::BytesWithoutIdAndDate(dir / "e.wmv");
        if (run == 0) {
            first = bytes;
        } else {
            ASSERT_TRUE(bytes == first) << "run " << run << " wrote other bytes";
        }
    }
    const wmvtest::CExpectedCut expected = wmvtest::ExpectedCut(in, 2000, 7000);
    const auto out = wmvtest::FilePackets(dir / "e.wmv");
    EXPECT_EQ(wmvtest::HashesOf(out, 'v'), expected.video);
    EXPECT_EQ(wmvtest::HashesOf(out, 'a'), expected.audio);
    // The sound after 7 s comes while the video has about half a second to go: all of that
    // video is kept.
    const auto frames = std::count_if(in.begin(), in.end(), [&](const auto& p) {
        return p.kind == 'v' && p.pts >= expected.startMs && p.pts < 7000;
    });
    EXPECT_EQ(static_cast<long long>(expected.video.size()), frames);
}

TEST_F(WmvOps, ExtractionKeepsTheScriptCommandsOfItsRangeMovedWithItsSamples)
{
    const fs::path dir = testsupport::TempDir("wmvops_extract_scripts");
    const fs::path source = dir / "scripts.wmv";
    wmvtest::CLayout layout;
    layout.scripts = {{500, L"early"}, {1500, L"inside"}, {2100, L"after the end"}, {2900, L"late"}};
    ASSERT_TRUE(wmvtest::MakeLayoutFile(source, layout));
    ASSERT_EQ(wmvtest::ScriptsOf(source).size(), 4u);
    CFakeHost host;
    ops::CWmvExtractOpe ope(host);
    // From the key frame at 1.046 s up to 2.1 s.
    ASSERT_EQ(ope.Run(W(source), W(dir / "e.wmv"), {0, 0, 1, 200}, {0, 0, 2, 100}), 0);
    const auto scripts = wmvtest::ScriptsOf(dir / "e.wmv");
    EXPECT_EQ(scripts, (std::vector<std::pair<long long, std::wstring>>{{1500 - 1046, L"inside"}}));
}

TEST_F(WmvOps, UnionOfSoundsSentAheadIsTheSameOnEveryRunAndInTimeOrder)
{
    const fs::path dir = testsupport::TempDir("wmvops_ahead_union");
    const fs::path source = dir / "ahead.wmv";
    ASSERT_TRUE(wmvtest::MakeSoundAheadFile(source, 4));
    // Video and sound from the same file: each reader also meets the other stream's samples
    // (dropped) half a second away from its own.
    std::string first;
    for (int run = 0; run < 20; ++run) {
        CFakeHost host;
        ops::CWmvCreatorOpe ope(host);
        ASSERT_EQ(ope.Run(W(source), W(source), W(dir / "u.wmv")), 0);
        EXPECT_EQ(host.finishes, 1);
        const std::string bytes = wmvtest::BytesWithoutIdAndDate(dir / "u.wmv");
        if (run == 0) {
            first = bytes;
        } else {
            ASSERT_TRUE(bytes == first) << "run " << run << " wrote other bytes";
        }
    }
    // The writer gets both streams merged by time, the video first at equal times.
    const auto in = wmvtest::FilePackets(source);
    std::vector<wmvtest::CFilePacket> video;
    std::vector<wmvtest::CFilePacket> audio;
    for (const auto& p : in) {
        (p.kind == 'v' ? video : audio).push_back(p);
    }
    std::vector<wmvtest::CFilePacket> merged;
    std::merge(video.begin(), video.end(), audio.begin(), audio.end(), std::back_inserter(merged),
               [](const auto& a, const auto& v) { return a.pts < v.pts; });
    std::vector<std::string> expected;
    std::vector<std::string> got;
    for (const auto& p : merged) {
        expected.push_back(std::string(1, p.kind) + p.md5);
    }
    for (const auto& p : wmvtest::FilePackets(dir / "u.wmv")) {
        got.push_back(std::string(1, p.kind) + p.md5);
    }
    EXPECT_EQ(got, expected);
    ASSERT_GT(std::count_if(video.begin(), video.end(), [&](const auto& v) {
                  return std::any_of(audio.begin(), audio.end(), [&](const auto& a) { return a.pts == v.pts; });
              }),
              0) << "no equal times to order";
}

TEST_F(WmvOps, AStopIsNoticedWhileOnlyDroppedSamplesArrive)
{
    const fs::path dir = testsupport::TempDir("wmvops_stop_dropped");
    const fs::path source = dir / "ahead.wmv";
    ASSERT_TRUE(wmvtest::MakeSoundAheadFile(source, 1));
    // The file begins with half a second of sound, which a video separation drops.
    CFakeHost host;
    host.stopAfterProgress = 1;
    ops::CWmvCutterOpe ope(host);
    EXPECT_EQ(ope.Run(W(source), W(dir / "v.wmv"), true), 0);
    EXPECT_EQ(host.progress.size(), 1u) << "samples went on after the stop";
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(WmvOps, LinkRefusesAFileThatCannotBeJoinedBeforeWritingAndNamesItAndTheDifference)
{
    struct LinkCase {
        const char* first;
        const char* later;
        const wchar_t* difference;   // nullptr: the files join
    };
    const LinkCase cases[] = {
        {"wmv/wmv2_wmav2.wmv", "wmv/wmav2_only.wma", L"streams 2 / 1"},
        {"wmv/wmav2_only.wma", "wmv/wmv2_wmav2.wmv", L"streams 1 / 2"},
        {"wmv/wmv2_wmav2.wmv", "wmv/wmv1_wmav1.wmv", L"stream 1: video codec WMV2 / WMV1"},
        {"wmv/wmav2_only.wma", "wmv/gst_video.wmv", L"stream 1: another kind of stream"},
        {"wmv/wmv2_wmav2.wmv", "wmv/two_video.wmv", L"stream 1: picture size 160x120 / 64x48"},
        {"wmv/wmv2_wmav2.wmv", "wmv/wmv2_64x48.wmv", L"stream 1: picture size 160x120 / 64x48"},
        {"wmv/wmav2_only.wma", "wmv/gst_audio.wma", L"stream 1: sound 44100 Hz, 1 ch, 16 bit / 44100 Hz, 2 ch, 0 bit"},
        // Two files of one pipeline: the same sound format, other lengths.
        {"wmv/gst_audio.wma", "wmv/gst_streamable.wma", nullptr},
        {"wmv/wmv2_wmav2.wmv", "wmv/wmv2_wmav2_b.wmv", nullptr},   // the same formats, other pictures
        {"wmv/wmav2_only.wma", "wmv/wmav2_only_b.wma", nullptr},
    };
    const fs::path dir = testsupport::TempDir("wmvops_link_layout");
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.later);
        const fs::path out = dir / "l.wmv";
        fs::remove(out);
        CFakeHost host;
        ops::CWmvLinkerOpe ope(host);
        // The differing file comes last, after a good one: it is checked before any writing.
        const int code = ope.Run({W(Fixture(c.first)), W(Fixture(c.first)), W(Fixture(c.later))}, W(out));
        if (c.difference != nullptr) {
            EXPECT_EQ(code, ops::kJoinMismatch);
            EXPECT_EQ(host.errors, std::vector<int>{ops::kJoinMismatch});
            EXPECT_EQ(host.details, std::vector<std::wstring>{W(Fixture(c.later)) + L": " + c.difference});
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(host.errors.empty());
            EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
        }
    }
}

TEST_F(WmvOps, AJoinFailsWhenALaterFileIsCutShortDuringTheRun)
{
    const fs::path dir = testsupport::TempDir("wmvops_link_cut_short");
    const fs::path later = dir / "later.wmv";
    const fs::path out = dir / "l.wmv";
    for (const char* fixture : {"wmv/wmv2_wmav2.wmv", "wmv/wmav2_only.wma"}) {
        SCOPED_TRACE(fixture);
        fs::copy_file(Fixture(fixture), later, fs::copy_options::overwrite_existing);
        CFakeHost host;
        // Cut to two thirds while the first file is being copied: the file still opens, and
        // reads as a shorter one.
        host.onFirstProgress = [&] { fs::resize_file(later, fs::file_size(later) / 3 * 2); };
        ops::CWmvLinkerOpe ope(host);
        EXPECT_EQ(ope.Run({W(Fixture(fixture)), W(later)}, W(out)), 8203);
        EXPECT_EQ(host.errors, std::vector<int>{8203});
        EXPECT_EQ(host.details, std::vector<std::wstring>{W(later)});
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(WmvOps, EachOperationEndsOnAWorkerBelowTheCallersPriority)
{
    const fs::path dir = testsupport::TempDir("wmvops_priority");
    const std::wstring movie = W(Fixture("wmv/wmv2_wmav2.wmv"));
    const std::wstring sound = W(Fixture("wmv/wmav2_only.wma"));
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    if (own + 10 > 19) {
        GTEST_SKIP() << "the test runs at nice " << own << ": no room below it";
    }
    struct PriorityCase {
        const char* name;
        std::function<int(CFakeHost&)> run;
        int steps;   // nice steps below the caller
    };
    const PriorityCase cases[] = {
        {"extract", [&](CFakeHost& h) { return ops::CWmvExtractOpe(h).Run(movie, W(dir / "e.wmv"), {0, 0, 1, 0}, {}); }, 5},
        {"link", [&](CFakeHost& h) { return ops::CWmvLinkerOpe(h).Run({movie}, W(dir / "l.wmv")); }, 10},
        {"split", [&](CFakeHost& h) { return ops::CWmvCutterOpe(h).Run(movie, W(dir / "v.wmv"), true); }, 10},
        {"union", [&](CFakeHost& h) { return ops::CWmvCreatorOpe(h).Run(movie, sound, W(dir / "u.wmv")); }, 10},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeHost host;
        ASSERT_EQ(c.run(host), 0);
        EXPECT_EQ(host.niceAtFinish, own + c.steps);
    }
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own) << "the caller keeps its priority";
}

TEST_F(WmvOps, AnOutputThatCannotBeSetUpGivesTheCodeOfEachOperation)
{
    // Our writer refuses an empty output name when it is set up, before writing begins.
    const std::wstring movie = W(Fixture("wmv/wmv2_wmav2.wmv"));
    const std::wstring sound = W(Fixture("wmv/wmav2_only.wma"));
    struct SetUpCase {
        const char* name;
        std::function<int(CFakeHost&)> run;
        int code;
    };
    const SetUpCase cases[] = {
        {"link", [&](CFakeHost& h) { return ops::CWmvLinkerOpe(h).Run({movie}, L""); }, 8302},
        {"extract", [&](CFakeHost& h) { return ops::CWmvExtractOpe(h).Run(movie, L"", {}, {}); }, 8302},
        // The separation and the union report every failure of building their output as 8205.
        {"split", [&](CFakeHost& h) { return ops::CWmvCutterOpe(h).Run(movie, L"", true); }, 8205},
        {"union", [&](CFakeHost& h) { return ops::CWmvCreatorOpe(h).Run(movie, sound, L""); }, 8205},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeHost host;
        EXPECT_EQ(c.run(host), c.code);
        EXPECT_EQ(host.errors, std::vector<int>{c.code});
    }
}

TEST_F(WmvOps, ExtractionOfAFileWithAHugeDurationKeepsItsTimesInRange)
{
    const fs::path dir = testsupport::TempDir("wmvops_huge_duration");
    const fs::path source = WithFilePropertiesField(Fixture("wmv/wmv2_wmav2.wmv"), dir / "huge.wmv",
                                                    kPlayDurationOffset, 0xFFFFFFFFFFFFFF00ull);
    CFakeHost host;
    ops::CWmvExtractOpe ope(host);
    ops::CFieldTime start;
    ops::CFieldTime end;
    ASSERT_EQ(ope.ChooseInput(W(source), start, end), 0);
    EXPECT_GT(end.hours, 1000);
    // The end lies past every sample: all from 1 s on are kept.
    ASSERT_EQ(ope.Run(W(source), W(dir / "e.wmv"), {0, 0, 1, 0}, end), 0);
    const wmvtest::CExpectedCut expected = wmvtest::ExpectedCut(wmvtest::FilePackets(Fixture("wmv/wmv2_wmav2.wmv")), 1000, -1);
    const auto out = wmvtest::FilePackets(dir / "e.wmv");
    EXPECT_EQ(wmvtest::HashesOf(out, 'v'), expected.video);
    EXPECT_EQ(wmvtest::HashesOf(out, 'a'), expected.audio);
    for (double p : host.progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 100.0);
    }
}

TEST_F(WmvOps, AnInputThatShrinksDuringTheRunFailsItAndLeavesNoOutput)
{
    const fs::path dir = testsupport::TempDir("wmvops_shrinks");
    // Long enough (about 1 MB) that the reader has not read it all when the first sample
    // comes.
    const fs::path whole = dir / "whole.wmv";
    ASSERT_TRUE(wmvtest::MakeSoundAheadFile(whole, 30));
    const fs::path input = dir / "in.wmv";
    const fs::path out = dir / "out.wmv";
    struct ShrinkCase {
        const char* name;
        std::function<int(CFakeHost&)> run;
    };
    const ShrinkCase cases[] = {
        {"split", [&](CFakeHost& h) { return ops::CWmvCutterOpe(h).Run(W(input), W(out), true); }},
        {"union", [&](CFakeHost& h) { return ops::CWmvCreatorOpe(h).Run(W(input), W(input), W(out)); }},
        {"link", [&](CFakeHost& h) { return ops::CWmvLinkerOpe(h).Run({W(input)}, W(out)); }},
        {"extract", [&](CFakeHost& h) { return ops::CWmvExtractOpe(h).Run(W(input), W(out), {}, {}); }},
    };
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(whole, input, fs::copy_options::overwrite_existing);
        CFakeHost host;
        host.onFirstProgress = [&] { fs::resize_file(input, fs::file_size(whole) / 3); };
        EXPECT_EQ(c.run(host), 8203);
        EXPECT_EQ(host.errors, std::vector<int>{8203});
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"in.wmv", "whole.wmv"}));
    }
}
