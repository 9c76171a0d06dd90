// clipwerk-cli's Windows Media commands on ffmpeg-made files, judged by ffprobe and ffmpeg.

#include "Oracle.h"
#include "WmvTestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

using namespace conformance;
using testsupport::Fixture;

namespace {

std::string M(const std::string& name) { return Fixture("wmv/" + name).string(); }

// An extraction: from the key frame at or before the start, every packet that starts before
// the end (the whole rule is tested in WmvCutTest). Times in milliseconds, as ffprobe gives
// them for ASF.
void ExpectWmvSection(const std::string& input, long long startMs, long long endMs, const Paths& p)
{
    const wmvtest::CExpectedCut expected = wmvtest::ExpectedCut(wmvtest::FilePackets(input), startMs, endMs);
    EXPECT_EQ(HashesOf(p.out, 'v'), expected.video);
    EXPECT_EQ(HashesOf(p.out, 'a'), expected.audio);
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
     }, 1302},
    {"LinkOfASoundFileAfterAMovie", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "link", M("wmv2_wmav2.wmv"), M("wmav2_only.wma"), "-o", Out(d, "out.wmv")};
     }, 1302},
    // The same kinds of streams, in another format (WMV1 and WMA1 after WMV2 and WMA2).
    {"LinkOfAnotherFormat", [](const fs::path& d) {
         return std::vector<std::string>{"wmv", "link", M("wmv2_wmav2.wmv"), M("wmv1_wmav1.wmv"), "-o", Out(d, "out.wmv")};
     }, 1302},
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

// A 64-bit field of the file properties object (offset from its start: 64 play duration,
// 80 preroll).
uint64_t FilePropertiesField(const fs::path& file, long long offset)
{
    const long long at = FilePropertiesAt(file);
    const std::string all = ReadAll(file);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(all.at(static_cast<size_t>(at + offset + i)));
    }
    return value;
}

TEST(WmvEdits, AnOutputEditedTenTimesKeepsThePrerollOfTheFirstEdit)
{
    const fs::path dir = testsupport::TempDir("conformance_wmv_ten_edits");
    // Each edit takes the previous output: extraction, link, split, extraction, ...
    fs::path last = M("wmv2_wmav2.wmv");
    std::vector<uint64_t> prerolls;
    for (int edit = 0; edit < 10; ++edit) {
        const fs::path out = dir / ("edit" + std::to_string(edit) + ".wmv");
        std::vector<std::string> args = edit % 3 == 0 ? std::vector<std::string>{"wmv", "extract", last.string(), "--from", "0:00:00.100"}
                                        : edit % 3 == 1 ? std::vector<std::string>{"wmv", "link", last.string()}
                                                        : std::vector<std::string>{"wmv", "union", last.string(), last.string()};
        args.insert(args.end(), {"-o", out.string(), "--quiet"});
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << edit << r.err;
        prerolls.push_back(FilePropertiesField(out, 80));
        last = out;
    }
    EXPECT_EQ(prerolls.front(), FilePropertiesField(M("wmv2_wmav2.wmv"), 80));
    EXPECT_EQ(prerolls, std::vector<uint64_t>(10, prerolls.front()));
    EXPECT_EQ(CleanOutputProblems(last), "");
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

// Per kind, the last step between two packets of a file: how long its last packet lasts.
long long LastStep(const std::vector<wmvtest::CFilePacket>& packets, char kind)
{
    std::vector<long long> pts;
    for (const auto& p : packets) {
        if (p.kind == kind) {
            pts.push_back(p.pts);
        }
    }
    return pts.size() >= 2 ? pts.back() - pts[pts.size() - 2] : 0;
}

TEST(WmvLink, EachPartStartsWhereTheSamplesBeforeItEndWhateverItsHeaderSays)
{
    const fs::path dir = testsupport::TempDir("conformance_wmv_link_seams");
    // Headers that say 1 s over 3 s of samples, and 20 s over 2 s.
    const fs::path shortHeader = dir / "short.wmv";
    const fs::path longHeader = dir / "long.wmv";
    fs::copy_file(M("wmv2_wmav2.wmv"), shortHeader);
    fs::copy_file(M("wmv2_wmav2_b.wmv"), longHeader);
    const uint64_t preroll = FilePropertiesField(shortHeader, 80);
    ASSERT_TRUE(wmvtest::SetFilePropertiesField(shortHeader, 64, (preroll + 1000) * 10000));
    ASSERT_TRUE(wmvtest::SetFilePropertiesField(longHeader, 64, (preroll + 20000) * 10000));
    const std::vector<fs::path> parts = {shortHeader, longHeader, M("wmv2_wmav2.wmv"), shortHeader};
    const fs::path out = dir / "l.wmv";
    std::vector<std::string> args = {"wmv", "link"};
    for (const auto& part : parts) {
        args.push_back(part.string());
    }
    args.insert(args.end(), {"-o", out.string(), "--quiet"});
    const auto r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");   // also: every stream's times increase

    // Walk the output part by part (each part's packets of a kind are its packets of that
    // kind in the input): part k's earliest packet lies where part k-1's later-ending stream
    // ends, and each stream keeps its offset to the other within the part.
    const auto kept = wmvtest::FilePackets(out);
    std::map<char, std::vector<long long>> outPts;
    for (const auto& p : kept) {
        outPts[p.kind].push_back(p.pts);
    }
    std::map<char, size_t> at;
    long long previousEnd = -1;
    for (const auto& part : parts) {
        const auto in = wmvtest::FilePackets(part);
        std::map<char, long long> firstIn;
        std::map<char, long long> firstOut;
        std::map<char, size_t> count;
        for (const auto& p : in) {
            firstIn.try_emplace(p.kind, p.pts);
            ++count[p.kind];
        }
        long long earliestIn = LLONG_MAX;
        long long earliestOut = LLONG_MAX;
        long long end = -1;
        for (const auto& [kind, n] : count) {
            ASSERT_LE(at[kind] + n, outPts[kind].size());
            firstOut[kind] = outPts[kind][at[kind]];
            earliestIn = std::min(earliestIn, firstIn[kind]);
            earliestOut = std::min(earliestOut, firstOut[kind]);
            at[kind] += n;
            end = std::max(end, outPts[kind][at[kind] - 1] + LastStep(in, kind));
        }
        if (previousEnd >= 0) {
            EXPECT_NEAR(earliestOut, previousEnd, 2) << part;
        }
        for (const auto& [kind, first] : firstIn) {
            EXPECT_EQ(firstOut[kind] - earliestOut, first - earliestIn) << part << " " << kind;
        }
        previousEnd = end;
    }
    EXPECT_EQ(at['v'], outPts['v'].size());
    EXPECT_EQ(at['a'], outPts['a'].size());
}

// A stream stamped 1000 hours after the other: GStreamer's encoder clock for its video, and
// by hand for a sound. Every operation moves it to start with the other, says so, and
// writes a file of its content's length (no index for 1000 hours).
TEST(WmvFarStream, EveryOperationMovesAStreamStampedHoursLateToStartWithTheOthers)
{
    const fs::path dir = testsupport::TempDir("conformance_wmv_far_stream");
    const fs::path handMade = dir / "sound_1000h_late.wmv";
    wmvtest::CLayout layout;
    layout.shiftKind = 'a';
    layout.shiftMs = 1000LL * 3600 * 1000;
    ASSERT_TRUE(wmvtest::MakeLayoutFile(handMade, layout));
    for (const fs::path& source : {fs::path(M("gst_av.wmv")), handMade}) {
        SCOPED_TRACE(source.string());
        // ffprobe reads only part of GStreamer's video here: its muxer's account holds all.
        std::map<char, std::vector<std::string>> all;
        for (const char kind : {'v', 'a'}) {
            all[kind] = wmvtest::MuxerAccount(source, kind);
            if (all[kind].empty()) {
                all[kind] = wmvtest::HashesOf(wmvtest::FilePackets(source), kind);
            }
        }
        ASSERT_GT(std::stod(testsupport::ProbeValue(source, "format=duration")), 3600.0);
        struct Op {
            std::vector<std::string> args;
            std::string out;
            bool video;
            bool sound;
        };
        const std::vector<Op> ops = {
            {{"wmv", "split-video", source.string()}, "v.wmv", true, false},
            {{"wmv", "split-audio", source.string()}, "a.wma", false, true},
            {{"wmv", "union", source.string(), source.string()}, "u.wmv", true, true},
            {{"wmv", "link", source.string()}, "l.wmv", true, true},
            {{"wmv", "extract", source.string()}, "e.wmv", true, true},
        };
        for (Op op : ops) {
            SCOPED_TRACE(op.args[1]);
            const fs::path out = dir / op.out;
            fs::remove(out);
            op.args.insert(op.args.end(), {"-o", out.string()});
            const auto r = RunCli(op.args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.err.find("after the others; it is moved to start with them"), std::string::npos) << r.err;
            EXPECT_EQ(CleanOutputProblems(out), "");
            EXPECT_LT(std::stod(testsupport::ProbeValue(out, "format=duration")), 10.0);
            EXPECT_LT(fs::file_size(out), 200'000u);
            const auto kept = wmvtest::FilePackets(out);
            EXPECT_EQ(wmvtest::HashesOf(kept, 'v'), op.video ? all['v'] : std::vector<std::string>{});
            EXPECT_EQ(wmvtest::HashesOf(kept, 'a'), op.sound ? all['a'] : std::vector<std::string>{});
        }
    }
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
    // The second copy starts where the first ends, without its own start offset again.
    EXPECT_NEAR(DurationMs(joined), 2 * DurationMs(video) - static_cast<double>(pts.front()), 2.0);
    EXPECT_EQ(CleanOutputProblems(joined), "");   // also: every stream's times increase
    EXPECT_EQ(HashesOf(joined, 'v'), Concat({HashesOf(video, 'v'), HashesOf(video, 'v')}));
}

} // namespace
