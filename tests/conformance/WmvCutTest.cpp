// Windows Media cuts through clipwerk-cli on files of several writers and on hand-built
// layouts, judged against ffprobe's own reading of the input.

#include "Oracle.h"
#include "WmvTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

using namespace conformance;
using testsupport::Fixture;

namespace {

// The inputs: committed files of ffmpeg and GStreamer, and layouts no tool here writes,
// made once per test run from a committed file.
fs::path Source(const std::string& name)
{
    static std::mutex lock;
    static std::map<std::string, fs::path> made;
    std::lock_guard guard(lock);
    if (auto it = made.find(name); it != made.end()) {
        return it->second;
    }
    const fs::path dir = testsupport::TempDir("conformance_wmv_cut_layouts_" + name);
    fs::path path;
    wmvtest::CLayout layout;
    layout.repeats = 4;   // 12 s of wmv2_wmav2.wmv
    if (name == "sound_2s_ahead") {
        layout.aheadKind = 'a';
        layout.aheadMs = 2000;
        layout.windowMs = 2500;
    } else if (name == "video_4500ms_ahead") {
        layout.aheadKind = 'v';
        layout.aheadMs = 4500;
        layout.windowMs = 5000;
    } else if (name == "zero_duration") {
        layout.repeats = 1;
    } else {
        return made[name] = Fixture("wmv/" + name);
    }
    path = dir / (name + ".wmv");
    EXPECT_TRUE(wmvtest::MakeLayoutFile(path, layout)) << name;
    if (name == "zero_duration") {
        EXPECT_TRUE(wmvtest::SetFilePropertiesField(path, 64, 0));
    }
    return made[name] = path;
}

std::string Clock(long long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

// "key value" lines of --plan.
std::map<std::string, long long> PlanValues(const std::string& out)
{
    std::map<std::string, long long> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        long long value = 0;
        if (words >> key >> value && words.eof()) {
            values[key] = value;
        }
    }
    return values;
}

// The longest step between two sound packets of the input: one sound frame or more.
long long SoundFrameMs(const std::vector<wmvtest::CFilePacket>& packets)
{
    long long step = 0;
    long long last = -1;
    for (const auto& p : packets) {
        if (p.kind == 'a') {
            step = last >= 0 ? std::max(step, p.pts - last) : step;
            last = p.pts;
        }
    }
    return step;
}

// Where ffprobe stops early in a GStreamer file (the broadcast file, whose sizes are not
// valid), a cut to the end keeps the rest of the muxer's own account too.
void ExtendByMuxerAccount(const fs::path& source, const std::vector<wmvtest::CFilePacket>& probed,
                          wmvtest::CExpectedCut& expected)
{
    for (const char kind : {'v', 'a'}) {
        const auto list = wmvtest::MuxerAccount(source, kind);
        const auto seen = wmvtest::HashesOf(probed, kind);
        auto& kept = kind == 'v' ? expected.video : expected.audio;
        if (seen.size() < list.size() && std::equal(seen.begin(), seen.end(), list.begin())) {
            kept.insert(kept.end(), list.begin() + static_cast<long>(seen.size()), list.end());
        }
    }
}

struct CutCase {
    const char* name;
    const char* source;
    long long fromMs;
    long long toMs;   // -1: no --to
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

const CutCase kCuts[] = {
    // ffmpeg: a key frame every second, and every ten seconds (WMV1 decodes nothing before one).
    {"FfmpegInsideAGop", "wmv2_wmav2.wmv", 1300, 2000},
    {"FfmpegToTheEnd", "wmv2_wmav2.wmv", 500, -1},
    {"FfmpegLastSecond", "wmv2_wmav2.wmv", 2200, 2950},
    {"LongGopOneSecondWithoutAKeyFrame", "wmv1_gop10s.wmv", 3000, 4000},
    {"LongGopAcrossAKeyFrame", "wmv1_gop10s.wmv", 9900, 10100},
    {"LongGopAnInstant", "wmv1_gop10s.wmv", 3000, 3000},
    {"LongGopAfterTheLastKeyFrame", "wmv1_gop10s.wmv", 10500, -1},
    {"FfmpegSound", "wmav2_only.wma", 500, 2250},
    {"FfmpegSoundToTheEnd", "wmav2_only.wma", 1100, -1},
    // GStreamer's muxer.
    {"GstreamerVideo", "gst_video.wmv", 500, 1500},
    {"GstreamerSound", "gst_audio.wma", 300, 700},
    {"GstreamerStreamableSoundWithoutDuration", "gst_streamable.wma", 200, -1},
    // Hand-built: a stream sent ahead of the other by up to its window.
    {"SoundSentTwoSecondsAhead", "sound_2s_ahead", 4300, 6000},
    {"SoundSentTwoSecondsAheadToTheEnd", "sound_2s_ahead", 10000, -1},
    {"VideoSentFourAndAHalfSecondsAhead", "video_4500ms_ahead", 5500, 6500},
    {"VideoSentAheadFromTheStart", "video_4500ms_ahead", 0, 1000},
    {"ZeroPlayDuration", "zero_duration", 700, -1},
};

class WmvCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(WmvCut, StartsAtAKeyFrameKeepsEveryPacketOfTheRangeAndPlansWhatItWrites)
{
    const CutCase& c = GetParam();
    const fs::path in = Source(c.source);
    const fs::path dir = testsupport::TempDir(std::string("conformance_wmv_cut_") + c.name);
    const fs::path out = dir / "out.wmv";
    const auto packets = wmvtest::FilePackets(in);
    wmvtest::CExpectedCut expected = wmvtest::ExpectedCut(packets, c.fromMs, c.toMs);
    if (c.toMs < 0) {
        ExtendByMuxerAccount(in, packets, expected);
    }
    ASSERT_FALSE(expected.video.empty() && expected.audio.empty());

    std::vector<std::string> args = {"wmv", "extract", in.string(), "--from", Clock(c.fromMs), "-o", out.string()};
    if (c.toMs >= 0) {
        args.insert(args.end(), {"--to", Clock(c.toMs)});
    }
    std::vector<std::string> planArgs = args;
    planArgs.push_back("--plan");
    const auto plan = RunCli(planArgs);
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    EXPECT_FALSE(fs::exists(out));
    args.push_back("--quiet");
    const auto run = RunCli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    EXPECT_EQ(CleanOutputProblems(out), "");
    const auto kept = wmvtest::FilePackets(out);
    const auto video = wmvtest::HashesOf(kept, 'v');
    const auto audio = wmvtest::HashesOf(kept, 'a');
    EXPECT_EQ(video, expected.video);
    EXPECT_EQ(audio, expected.audio);
    const auto firstVideo = std::find_if(kept.begin(), kept.end(), [](const auto& p) { return p.kind == 'v'; });
    const auto firstSound = std::find_if(kept.begin(), kept.end(), [](const auto& p) { return p.kind == 'a'; });
    if (firstVideo != kept.end()) {
        EXPECT_TRUE(firstVideo->key);
    }
    if (firstVideo != kept.end() && firstSound != kept.end()) {
        // The sound begins with the picture, within one sound frame.
        EXPECT_LE(std::abs(firstSound->pts - firstVideo->pts), SoundFrameMs(packets));
    }

    const auto values = PlanValues(plan.out);
    EXPECT_EQ(values.count("start-ms"), 1u) << plan.out;
    EXPECT_EQ(values.count("start-ms") ? values.at("start-ms") : -1, expected.startMs) << plan.out;
    EXPECT_EQ(values.count("video") ? values.at("video") : 0, static_cast<long long>(video.size())) << plan.out;
    EXPECT_EQ(values.count("audio") ? values.at("audio") : 0, static_cast<long long>(audio.size())) << plan.out;
}

INSTANTIATE_TEST_SUITE_P(Wmv, WmvCut, ::testing::ValuesIn(kCuts), [](const auto& info) { return info.param.name; });

std::vector<std::string> Extract(const fs::path& dir, const std::string& source, const char* from, const char* to,
                                 bool plan = false)
{
    std::vector<std::string> args = {"wmv", "extract", Source(source).string(), "--from", from};
    if (to != nullptr) {
        args.insert(args.end(), {"--to", to});
    }
    args.insert(args.end(), {"-o", (dir / "out.wmv").string()});
    if (plan) {
        args.push_back("--plan");
    }
    return args;
}

const ErrorCase kEmptyRanges[] = {
    {"FromPastTheEnd", [](const fs::path& d) { return Extract(d, "wmv2_wmav2.wmv", "0:00:05", "0:00:06"); }, 1301},
    {"FromPastTheEndWithoutTo", [](const fs::path& d) { return Extract(d, "wmv2_wmav2.wmv", "0:00:09", nullptr); }, 1301},
    {"FromLaterThanTo", [](const fs::path& d) { return Extract(d, "wmv2_wmav2.wmv", "0:00:02", "0:00:01"); }, 1301},
    {"SoundFromPastTheEnd", [](const fs::path& d) { return Extract(d, "wmav2_only.wma", "0:00:04", nullptr); }, 1301},
    {"PlanOfAnEmptyRange", [](const fs::path& d) { return Extract(d, "wmv2_wmav2.wmv", "0:00:05", nullptr, true); }, 1301},
};

class WmvEmptyCut : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(WmvEmptyCut, IsRefusedBeforeAnythingIsWritten)
{
    ExpectRunFails(GetParam(), "wmv_cut");
}

INSTANTIATE_TEST_SUITE_P(Wmv, WmvEmptyCut, ::testing::ValuesIn(kEmptyRanges),
                         [](const auto& info) { return info.param.name; });

TEST(WmvCutLine, ARunSaysWhereItStartsBeforeItsProgress)
{
    const fs::path dir = testsupport::TempDir("conformance_wmv_cut_line");
    const auto r = RunCli({"wmv", "extract", Fixture("wmv/wmv2_wmav2.wmv").string(), "--from", "0:00:01.300", "--to",
                           "0:00:02", "-o", (dir / "e.wmv").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.rfind("clipwerk-cli: Cut 0:00:01.046 – ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("(starts at the key frame at 0:00:01.046, before the asked 0:00:01.300)"), std::string::npos)
        << r.err;
}

} // namespace
