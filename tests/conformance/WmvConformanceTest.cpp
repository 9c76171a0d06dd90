// clipwerk-cli's Windows Media commands on ffmpeg-made files, judged by ffprobe and ffmpeg.

#include "Oracle.h"

#include <gtest/gtest.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

std::string M(const std::string& name) { return Fixture("wmv/" + name).string(); }

// An extraction in delivery order: samples before the start are skipped, the first sample
// after the end ends the copy. Times in milliseconds, as ffprobe gives them for ASF.
void ExpectWmvSection(const std::string& input, long long startMs, long long endMs, const Paths& p)
{
    std::vector<std::string> video;
    std::vector<std::string> audio;
    for (const auto& packet : FilePackets(input)) {
        if (packet.pts > endMs) {
            break;
        }
        if (packet.pts >= startMs) {
            (packet.kind == 'v' ? video : audio).push_back(packet.md5);
        }
    }
    EXPECT_EQ(HashesOf(p.out, 'v'), video);
    EXPECT_EQ(HashesOf(p.out, 'a'), audio);
}

const RunCase kWmvCases[] = {
    {"SplitVideoKeepsEveryFrameAndNoSound", {"wmv", "split-video", M("wmv2_wmav2.wmv"), "-o", "OUT"}, "v.wmv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(M("wmv2_wmav2.wmv"), 'v'));
         EXPECT_EQ(StreamCount(p.out, 'a'), 0);
     }},
    // Of two video streams the later one in profile order is kept.
    {"SplitVideoKeepsTheLaterVideoStream", {"wmv", "split-video", M("two_video.wmv"), "-o", "OUT"}, "v.wmv",
     [](const Paths& p) {
         EXPECT_EQ(StreamCount(p.out, 'v'), 1);
         EXPECT_EQ(HashesOf(p.out, 'v'), testsupport::PacketHashes(M("two_video.wmv"), 1));
     }},
    {"SplitVideoOfAnAsfFile", {"wmv", "split-video", M("msmpeg4v3.asf"), "-o", "OUT"}, "v.wmv",
     [](const Paths& p) { EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(M("msmpeg4v3.asf"), 'v')); }},
    {"SplitAudioForcesTheWmaExtension", {"wmv", "split-audio", M("wmv1_wmav1.wmv"), "-o", "OUT"}, "a.wmv",
     [](const Paths& p) {
         EXPECT_FALSE(fs::exists(p.out));
         const fs::path wma = p.dir / "a.wma";
         EXPECT_EQ(CleanOutputProblems(wma), "");
         EXPECT_EQ(HashesOf(wma, 'a'), HashesOf(M("wmv1_wmav1.wmv"), 'a'));
         EXPECT_EQ(StreamCount(wma, 'v'), 0);
     }},
    {"UnionTakesVideoOfOneAndSoundOfTheOther", {"wmv", "union", M("wmv2_wmav2.wmv"), M("wmav2_only_b.wma"), "-o", "OUT"},
     "u.wmv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(M("wmv2_wmav2.wmv"), 'v'));
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(M("wmav2_only_b.wma"), 'a'));
     }},
    {"UnionWithTheSoundOfAMovie", {"wmv", "union", M("wmv2_wmav2_b.wmv"), M("wmv2_wmav2.wmv"), "-o", "OUT"}, "u.wmv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(M("wmv2_wmav2_b.wmv"), 'v'));
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(M("wmv2_wmav2.wmv"), 'a'));
     }},
    {"LinkAppendsEveryStream", {"wmv", "link", M("wmv2_wmav2.wmv"), M("wmv2_wmav2_b.wmv"), "-o", "OUT"}, "l.wmv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), Concat({HashesOf(M("wmv2_wmav2.wmv"), 'v'), HashesOf(M("wmv2_wmav2_b.wmv"), 'v')}));
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({HashesOf(M("wmv2_wmav2.wmv"), 'a'), HashesOf(M("wmv2_wmav2_b.wmv"), 'a')}));
     }},
    {"WmaLinkAppendsTheSound", {"wma", "link", M("wmav2_only.wma"), M("wmav2_only_b.wma"), M("wmav2_only.wma"), "-o", "OUT"},
     "l.wma",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'a'), Concat({HashesOf(M("wmav2_only.wma"), 'a'), HashesOf(M("wmav2_only_b.wma"), 'a'),
                                                 HashesOf(M("wmav2_only.wma"), 'a')}));
     }},
    {"LinkOfOneFileCopiesIt", {"wmv", "link", M("wmv1_wmav1.wmv"), "-o", "OUT"}, "l.wmv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(M("wmv1_wmav1.wmv"), 'v'));
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(M("wmv1_wmav1.wmv"), 'a'));
     }},
    {"ExtractOfARange",
     {"wmv", "extract", M("wmv2_wmav2.wmv"), "--from", "0:00:01", "--to", "0:00:02", "-o", "OUT"}, "e.wmv",
     [](const Paths& p) { ExpectWmvSection(M("wmv2_wmav2.wmv"), 1000, 2000, p); }},
    {"WmaExtractOfARange", {"wma", "extract", M("wmav2_only.wma"), "--from", "0:00:00.500", "--to", "0:00:02.250", "-o", "OUT"},
     "e.wma", [](const Paths& p) { ExpectWmvSection(M("wmav2_only.wma"), 500, 2250, p); }},
    {"ExtractWithoutRangeKeepsEverything", {"wmv", "extract", M("wmv1_wmav1.wmv"), "-o", "OUT"}, "e.wmv",
     [](const Paths& p) {
         EXPECT_EQ(HashesOf(p.out, 'v'), HashesOf(M("wmv1_wmav1.wmv"), 'v'));
         EXPECT_EQ(HashesOf(p.out, 'a'), HashesOf(M("wmv1_wmav1.wmv"), 'a'));
     }},
};

class WmvRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WmvRun, OutputHoldsExactlyTheKeptSamples)
{
    ExpectRunSucceeds(GetParam(), "wmv");
}

INSTANTIATE_TEST_SUITE_P(Wmv, WmvRun, ::testing::ValuesIn(kWmvCases), [](const auto& info) { return info.param.name; });

std::string Out(const fs::path& d, const char* name) { return (d / name).string(); }

const ErrorCase kWmvErrors[] = {
    {"MissingInput", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "split-video", Out(d, "none.wmv"), "-o", Out(d, "out.wmv")};
     }, 8201},
    {"WrongFormat", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "link", Fixture("avi/mpeg4_mp3.avi").string(), "-o", Out(d, "out.wmv")};
     }, 8201},
    {"Truncated", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "split-audio", TruncatedCopy(M("wmv2_wmav2.wmv"), d, 300).string(), "-o",
                                         Out(d, "out.wma")};
     }, 8201},
    // The header object's GUID garbled: no header, no file.
    {"GarbledHeader", [](const fs::path& d) {
         return std::vector<std::string>{"wma", "extract", PatchedCopy(M("wmav2_only.wma"), d, 3, "xx").string(), "-o",
                                         Out(d, "out.wma")};
     }, 8201},
    {"SplitVideoWithoutVideo", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "split-video", M("wmav2_only.wma"), "-o", Out(d, "out.wmv")};
     }, 1350},
    {"SplitAudioWithoutSound", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "split-audio", M("two_video.wmv"), "-o", Out(d, "out.wma")};
     }, 8204},
    {"UnionWithASoundSourceWithoutSound", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "union", M("wmv2_wmav2.wmv"), M("two_video.wmv"), "-o", Out(d, "out.wmv")};
     }, 8204},
    {"UnionWithAVideoSourceWithoutVideo", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "union", M("wmav2_only.wma"), M("wmav2_only_b.wma"), "-o", Out(d, "out.wmv")};
     }, 1350},
    {"LinkWithAMissingLaterFile", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "link", M("wmv2_wmav2.wmv"), Out(d, "none.wmv"), "-o", Out(d, "out.wmv")};
     }, 8201},
    // A later file with other streams than the first: refused before anything is written.
    {"LinkOfAMovieAfterASoundFile", [](const fs::path& d) {
         return std::vector<std::string>{"wma", "link", M("wmav2_only.wma"), M("wmv2_wmav2.wmv"), "-o", Out(d, "out.wma")};
     }, 8303},
    {"LinkOfASoundFileAfterAMovie", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "link", M("wmv2_wmav2.wmv"), M("wmav2_only.wma"), "-o", Out(d, "out.wmv")};
     }, 8303},
    // The same kinds of streams, in another format (WMV1 and WMA1 after WMV2 and WMA2).
    {"LinkOfAnotherFormat", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "link", M("wmv2_wmav2.wmv"), M("wmv1_wmav1.wmv"), "-o", Out(d, "out.wmv")};
     }, 8303},
};

class WmvError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(WmvError, ReportsTheCodeAndLeavesNoOutput)
{
    ExpectRunFails(GetParam(), "wmv");
}

INSTANTIATE_TEST_SUITE_P(Wmv, WmvError, ::testing::ValuesIn(kWmvErrors), [](const auto& info) { return info.param.name; });

// The file properties object of an ASF file: its offset in the file.
long long FilePropertiesAt(const fs::path& file)
{
    return FindInFile(file, std::string("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16));
}

std::string Le64(uint64_t v)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    }
    return bytes;
}

double DurationMs(const fs::path& file) { return std::stod(testsupport::ProbeValue(file, "format=duration")) * 1000; }

TEST(WmvExtract, WithoutAnEndItGoesOnToTheLastSampleWhateverTheHeaderSays)
{
    const fs::path dir = testsupport::TempDir("conformance_wmv_extract_to_last");
    const fs::path source = M("wmv1_wmav1.wmv");   // 2 s
    const long long at = FilePropertiesAt(source);
    ASSERT_GT(at, 0);
    const std::string all = ReadAll(source);
    uint64_t prerollMs = 0;
    for (int i = 7; i >= 0; --i) {
        prerollMs = prerollMs << 8 | static_cast<unsigned char>(all[static_cast<size_t>(at + 80 + i)]);
    }
    // The header says the file lasts 1.5 s.
    const fs::path shortened = PatchedCopy(source, dir, at + 64, Le64((prerollMs + 1500) * 10000));
    const fs::path out = dir / "e.wmv";
    // From the second key frame on (ffmpeg leaves out video before a stream's first key frame).
    const auto r = RunCli({"wmv", "extract", shortened.string(), "--from", "0:00:01.046", "-o", out.string(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> video;
    std::vector<std::string> audio;
    int late = 0;
    for (const auto& packet : FilePackets(source)) {
        if (packet.pts >= 1046) {
            (packet.kind == 'v' ? video : audio).push_back(packet.md5);
            late += packet.pts > 1500 ? 1 : 0;
        }
    }
    EXPECT_GT(late, 0);
    EXPECT_EQ(HashesOf(out, 'v'), video);
    EXPECT_EQ(HashesOf(out, 'a'), audio);
}

TEST(WmvLink, VideoOnlyOutputsJoinWithIncreasingTimesAndTheirWholeDurations)
{
    const fs::path dir = testsupport::TempDir("conformance_wmv_link_video_only");
    const fs::path video = dir / "v.wmv";
    const fs::path joined = dir / "l.wmv";
    ASSERT_EQ(RunCli({"wmv", "split-video", M("wmv2_wmav2.wmv"), "-o", video.string(), "--quiet"}).exitCode, 0);
    ASSERT_EQ(RunCli({"wmv", "link", video.string(), video.string(), "-o", joined.string(), "--quiet"}).exitCode, 0);
    // The source's video ends one frame after its last frame begins.
    std::vector<long long> pts;
    for (const auto& packet : FilePackets(M("wmv2_wmav2.wmv"))) {
        if (packet.kind == 'v') {
            pts.push_back(packet.pts);
        }
    }
    ASSERT_GE(pts.size(), 2u);
    const long long end = pts.back() + (pts.back() - pts[pts.size() - 2]);
    EXPECT_NEAR(DurationMs(video), static_cast<double>(end), 2.0);
    EXPECT_NEAR(DurationMs(joined), 2 * DurationMs(video), 2.0);
    EXPECT_EQ(CleanOutputProblems(joined), "");   // also: every stream's times increase
    EXPECT_EQ(HashesOf(joined, 'v'), Concat({HashesOf(video, 'v'), HashesOf(video, 'v')}));
}

} // namespace
