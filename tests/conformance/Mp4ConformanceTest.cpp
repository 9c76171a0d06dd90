// clipwerk-cli's MP4/MOV commands on files of ffmpeg, GStreamer and hand-built layouts, judged
// by ffprobe, ffmpeg's packet hashes and decode, and a second reading of the boxes.

#include "Oracle.h"
#include "tests/support/Mp4Samples.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace conformance;
using testsupport::Fixture;

namespace {

fs::path Mp4(const std::string& name) { return Fixture("mp4/" + name); }

// Every stored packet of the first stream of a kind, edit lists ignored; PCM, which ffmpeg
// hands on in packets of its own making, as one hash of the whole stream.
std::vector<std::string> Stored(const fs::path& file, char kind)
{
    const std::string codec = testsupport::ProbeValue(file, "stream=codec_name", std::string(1, kind) + ":0");
    if (codec.empty()) {
        return {};   // without a stream of the kind ffmpeg would pick one of its own
    }
    const bool pcm = codec.rfind("pcm_", 0) == 0;
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-ignore_editlist", "1", "-i", file.string(), "-map",
                                     std::string("0:") + kind + ":0?", "-c", "copy", "-f", pcm ? "md5" : "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') {
            hashes.push_back(pcm ? line : line.substr(line.rfind(',') + 2));
        }
    }
    return hashes;
}

testsupport::Mp4TestMovie Boxes(const fs::path& file)
{
    testsupport::Mp4TestMovie movie;
    EXPECT_TRUE(testsupport::ReadMp4TestMovie(file, movie)) << file;
    return movie;
}

// The tracks of a movie with the given handlers, in order.
std::vector<testsupport::Mp4TestTrack> TracksOf(const testsupport::Mp4TestMovie& movie, bool sound)
{
    std::vector<testsupport::Mp4TestTrack> tracks;
    for (const auto& t : movie.tracks) {
        if ((t.handler == "soun") == sound) {
            tracks.push_back(t);
        }
    }
    return tracks;
}

// The picture of the first decoded frame at or after a time (the input's timeline).
std::string FrameAt(const fs::path& file, double seconds)
{
    char filter[64];
    std::snprintf(filter, sizeof filter, "select=gte(t\\,%.3f)", seconds - 0.0005);
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-vf", filter,
                                     "-frames:v", "1", "-f", "md5", "-"});
    return r.out;
}

double StreamSeconds(const fs::path& file, const std::string& selector)
{
    const std::string text = testsupport::ProbeValue(file, "stream=duration", selector);
    return text.empty() || text == "N/A" ? -1 : std::stod(text);
}

struct Separation {
    const char* input;
    bool fragmented;
};

class Mp4Separation : public ::testing::TestWithParam<Separation> {};

TEST_P(Mp4Separation, EachSideKeepsEveryStoredSampleOfItsTracksInAFileOfTheInputsKind)
{
    const Separation c = GetParam();
    const fs::path in = Mp4(c.input);
    const fs::path dir = testsupport::TempDir(std::string("mp4_split_") + c.input);
    const bool mov = in.extension() == ".mov";
    for (bool video : {true, false}) {
        const bool hasKind = !Stored(in, video ? 'v' : 'a').empty();
        if (!hasKind) {
            continue;
        }
        const fs::path out = dir / (video ? "out" + in.extension().string() : std::string(mov ? "sound.mov" : "out.m4a"));
        const auto r = RunCli({"mp4", video ? "split-video" : "split-audio", in.string(), "-o", out.string(), "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(CleanOutputProblems(out), "") << out;
        const char kind = video ? 'v' : 'a';
        EXPECT_EQ(Stored(out, kind), Stored(in, kind));
        EXPECT_TRUE(Stored(out, video ? 'a' : 'v').empty());
        const auto written = Boxes(out);
        EXPECT_EQ(written.topLevel, "ftyp moov mdat");
        EXPECT_EQ(written.majorBrand, mov ? "qt  " : video ? Boxes(in).majorBrand : "M4A ");
        if (!c.fragmented) {
            const auto kept = TracksOf(Boxes(in), !video);
            const auto got = TracksOf(written, !video);
            ASSERT_EQ(got.size(), kept.size());
            for (size_t i = 0; i < kept.size(); ++i) {
                EXPECT_EQ(got[i].md5, kept[i].md5) << kept[i].handler;
                EXPECT_EQ(got[i].cts, kept[i].cts) << kept[i].handler;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4Separation,
                         ::testing::Values(Separation{"moov_end.mp4", false}, Separation{"bframes.mp4", false},
                                           Separation{"h264_mp3.mp4", false}, Separation{"pcm.mov", false},
                                           Separation{"tmcd.mov", false}, Separation{"audio_only.m4a", false},
                                           Separation{"fragmented.mp4", true}, Separation{"fragmented_dash.mp4", true},
                                           Separation{"gst_mp4mux.mp4", false}, Separation{"gst_qtmux.mov", false},
                                           Separation{"co64.mp4", false}, Separation{"gpmd.mp4", false}),
                         [](const auto& info) {
                             std::string name = info.param.input;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

TEST(Mp4Union, TakesThePictureOfOneFileAndTheSoundOfAnother)
{
    const fs::path dir = testsupport::TempDir("mp4_union");
    const fs::path out = dir / "out.mp4";
    const auto r = RunCli({"mp4", "union", Mp4("video_only.mp4").string(), Mp4("h264_mp3.mp4").string(), "-o",
                           out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    EXPECT_EQ(Stored(out, 'v'), Stored(Mp4("video_only.mp4"), 'v'));
    EXPECT_EQ(Stored(out, 'a'), Stored(Mp4("h264_mp3.mp4"), 'a'));
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), "mp3");
}

// Decoded sound samples (per channel) of a file, edit lists applied.
long long DecodedSoundSamples(const fs::path& file)
{
    const auto r = testsupport::Run({"sh", "-c", "ffmpeg -v error -i '" + file.string() +
                                                     "' -map 0:a:0 -ac 1 -f s16le - | wc -c"});
    return std::stoll(r.out) / 2;
}

// A join keeps every sample of every track, in order, on one timeline that runs on. (ffmpeg
// reads a second edit of a sound track from a second earlier, for the decoder's sake, and
// marks those packets for discarding: its packet times then run back, so the order is judged
// on the tables and the result by a clean decode.)
void ExpectJoined(const std::vector<fs::path>& parts, const fs::path& out, double seconds, double soundSlack)
{
    EXPECT_EQ(testsupport::ProbeErrors(out).out + testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
    const auto written = Boxes(out);
    EXPECT_EQ(written.topLevel, "ftyp moov mdat");
    std::vector<testsupport::Mp4TestMovie> inputs;
    for (const auto& p : parts) {
        inputs.push_back(Boxes(p));
    }
    ASSERT_EQ(written.tracks.size(), inputs[0].tracks.size());
    for (size_t t = 0; t < written.tracks.size(); ++t) {
        std::vector<std::string> expected;
        for (const auto& in : inputs) {
            expected.insert(expected.end(), in.tracks[t].md5.begin(), in.tracks[t].md5.end());
        }
        EXPECT_EQ(written.tracks[t].md5, expected) << written.tracks[t].handler;
        const auto& dts = written.tracks[t].dts;
        for (size_t i = 1; i < dts.size(); ++i) {
            ASSERT_GT(dts[i], dts[i - 1]) << written.tracks[t].handler << " sample " << i;
        }
    }
    EXPECT_NEAR(StreamSeconds(out, "v:0"), seconds, 0.001);
    EXPECT_NEAR(StreamSeconds(out, "a:0"), seconds, soundSlack);
    // Gapless: the sound decodes to exactly the samples the parts decode to, no priming
    // left in at a seam and nothing lost.
    long long expected = 0;
    for (const auto& p : parts) {
        expected += DecodedSoundSamples(p);
    }
    EXPECT_NEAR(static_cast<double>(DecodedSoundSamples(out)), static_cast<double>(expected), soundSlack * 8000);
}

TEST(Mp4Link, TwoAndTenCameraChaptersKeepEveryTrackWithTimeRunningOn)
{
    for (int count : {2, 10}) {
        std::vector<fs::path> parts;
        std::vector<std::string> args = {"mp4", "link"};
        for (int k = 1; k <= count; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "chapter%02d.mp4", k);
            parts.push_back(Mp4(name));
            args.push_back(parts.back().string());
        }
        const fs::path out = testsupport::TempDir("mp4_link_" + std::to_string(count)) / "out.mp4";
        args.insert(args.end(), {"-o", out.string(), "-q"});
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        SCOPED_TRACE(count);
        ExpectJoined(parts, out, count, 0.13);
        const auto written = Boxes(out);
        // The timecode and telemetry tracks run on: one sample per chapter, each starting
        // where the chapter does.
        for (const char* handler : {"tmcd", "meta"}) {
            bool found = false;
            for (const auto& t : written.tracks) {
                if (t.handler == handler) {
                    found = true;
                    ASSERT_EQ(t.dts.size(), static_cast<size_t>(count));
                    for (int k = 0; k < count; ++k) {
                        EXPECT_EQ(t.dts[static_cast<size_t>(k)], static_cast<long long>(k) * t.timescale) << handler;
                    }
                }
            }
            EXPECT_TRUE(found) << handler;
        }
        EXPECT_EQ(testsupport::ProbeValue(out, "stream_tags=timecode", "v:0").empty() &&
                      testsupport::ProbeValue(out, "stream_tags=timecode", "d:0").empty(),
                  false);
    }
}

TEST(Mp4Link, FilesWithPrimedSoundJoinGaplesslyWhateverTheirLayout)
{
    const std::vector<fs::path> parts = {Mp4("moov_end.mp4"), Mp4("faststart.mp4"), Mp4("co64.mp4")};
    const fs::path out = testsupport::TempDir("mp4_link_layouts") / "out.mp4";
    const auto r = RunCli({"mp4", "link", parts[0].string(), parts[1].string(), parts[2].string(), "-o", out.string(),
                           "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectJoined(parts, out, 6.0, 0.001);
    // Each part's priming is hidden by an edit of its own: one edit per part.
    for (const auto& t : Boxes(out).tracks) {
        if (t.handler == "soun") {
            ASSERT_EQ(t.edits.size(), 3u);
            EXPECT_EQ(t.edits[0].second, 1024);
        }
    }
}

TEST(Mp4Link, APartCountingTimeInOtherUnitsIsConvertedToTheFirstPartsUnits)
{
    const std::vector<fs::path> parts = {Mp4("moov_end.mp4"), Mp4("timescale90k.mp4")};
    const fs::path out = testsupport::TempDir("mp4_link_timescale") / "out.mp4";
    const auto r = RunCli({"mp4", "link", parts[0].string(), parts[1].string(), "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectJoined(parts, out, 4.0, 0.001);
    for (const auto& t : Boxes(out).tracks) {
        if (t.handler == "vide") {
            EXPECT_EQ(t.timescale, 10240u);
            EXPECT_EQ(t.duration, std::vector<long long>(40, 1024));
        }
    }
}

const ErrorCase kMp4Errors[] = {
    {"picture_size", [](const fs::path& d) {
         return std::vector<std::string>{"mp4", "link", Mp4("moov_end.mp4").string(), Mp4("other_size.mp4").string(),
                                         "-o", (d / "out.mp4").string()};
     }, 1302},
    {"sound_rate", [](const fs::path& d) {
         return std::vector<std::string>{"mp4", "link", Mp4("moov_end.mp4").string(), Mp4("other_rate.mp4").string(),
                                         "-o", (d / "out.mp4").string()};
     }, 1302},
    {"parameter_sets", [](const fs::path& d) {
         return std::vector<std::string>{"mp4", "link", Mp4("moov_end.mp4").string(), Mp4("bframes.mp4").string(),
                                         "-o", (d / "out.mp4").string()};
     }, 1302},
    {"track_count", [](const fs::path& d) {
         return std::vector<std::string>{"mp4", "link", Mp4("moov_end.mp4").string(), Mp4("video_only.mp4").string(),
                                         "-o", (d / "out.mp4").string()};
     }, 1302},
    {"cut_off_file", [](const fs::path& d) {
         const fs::path cut = TruncatedCopy(Mp4("faststart.mp4"), d, 12000);
         return std::vector<std::string>{"mp4", "extract", cut.string(), "--from", "0:00:00.500", "-o",
                                         (d / "out.mp4").string()};
     }, 10005},
    {"cut_off_join_part", [](const fs::path& d) {
         const fs::path cut = TruncatedCopy(Mp4("faststart.mp4"), d, 12000);
         return std::vector<std::string>{"mp4", "link", Mp4("moov_end.mp4").string(), cut.string(), "-o",
                                         (d / "out.mp4").string()};
     }, 10005},
    {"not_a_movie", [](const fs::path& d) {
         return std::vector<std::string>{"mp4", "split-video", Fixture("avi/mpeg4_mp3.avi").string(), "-o",
                                         (d / "out.mp4").string()};
     }, 10002},
    {"no_sound_to_separate", [](const fs::path& d) {
         return std::vector<std::string>{"mp4", "split-audio", Mp4("video_only.mp4").string(), "-o",
                                         (d / "out.m4a").string()};
     }, 10007},
    {"section_past_the_end", [](const fs::path& d) {
         return std::vector<std::string>{"mp4", "extract", Mp4("moov_end.mp4").string(), "--from", "0:00:05.000", "-o",
                                         (d / "out.mp4").string()};
     }, 1301},
};

class Mp4Error : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Mp4Error, RunFailsWithItsNumberAndLeavesNoOutput)
{
    ExpectRunFails(GetParam(), "mp4");
}

INSTANTIATE_TEST_SUITE_P(Mp4, Mp4Error, ::testing::ValuesIn(kMp4Errors), [](const auto& info) { return info.param.name; });

TEST(Mp4Link, RefusalNamesTheFileAndWhatDiffers)
{
    const fs::path dir = testsupport::TempDir("mp4_link_refusal");
    const auto r = RunCli({"mp4", "link", Mp4("moov_end.mp4").string(), Mp4("other_size.mp4").string(), "-o",
                           (dir / "out.mp4").string(), "-q"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("other_size.mp4"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("176x144"), std::string::npos) << r.err;
}

struct Cut {
    const char* input;
    double from;
    double to;
    double key;   // the key frame at or before from
};

class Mp4Extract : public ::testing::TestWithParam<Cut> {};

TEST_P(Mp4Extract, ShowsTheAskedFrameFirstAndEndsAtTheAskedEnd)
{
    const Cut c = GetParam();
    const fs::path in = Mp4(c.input);
    const fs::path dir = testsupport::TempDir(std::string("mp4_extract_") + c.input);
    char from[32];
    char to[32];
    std::snprintf(from, sizeof from, "0:00:%06.3f", c.from);
    std::snprintf(to, sizeof to, "0:00:%06.3f", c.to);
    for (bool keyStart : {false, true}) {
        const fs::path out = dir / (keyStart ? "key" + in.extension().string() : "out" + in.extension().string());
        std::vector<std::string> args = {"mp4", "extract", in.string(), "--from", from, "--to", to, "-o", out.string(), "-q"};
        if (keyStart) {
            args.push_back("--key-start");
        }
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(CleanOutputProblems(out), "") << out;
        const double shownFrom = keyStart ? c.key : c.from;
        EXPECT_EQ(FrameAt(out, 0), FrameAt(in, shownFrom)) << (keyStart ? "key start" : "exact");
        EXPECT_NEAR(StreamSeconds(out, "v:0"), c.to - shownFrom, 0.011);
        // The stored samples: from the key frame on, every one up to the end, as in the input.
        const auto all = Stored(in, 'v');
        const auto kept = Stored(out, 'v');
        ASSERT_FALSE(kept.empty());
        const auto first = std::find(all.begin(), all.end(), kept.front());
        ASSERT_NE(first, all.end());
        EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(std::min(kept.size(), static_cast<size_t>(all.end() - first)))), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4Extract,
                         ::testing::Values(Cut{"bframes.mp4", 0.7, 1.5, 0.0}, Cut{"bframes.mp4", 1.3, 1.8, 1.0},
                                           Cut{"moov_end.mp4", 0.4, 1.2, 0.0}, Cut{"pcm.mov", 1.2, 1.9, 1.0},
                                           Cut{"gst_mp4mux.mp4", 1.1, 1.6, 1.0}),
                         [](const auto& info) {
                             std::string name = info.param.input;
                             name = name.substr(0, name.find('.')) + "_" + std::to_string(info.index);
                             return name;
                         });

TEST(Mp4Extract, PlanTellsWhereTheCutLandsAndWritesNothing)
{
    const fs::path dir = testsupport::TempDir("mp4_plan");
    const auto r = RunCli({"mp4", "extract", Mp4("bframes.mp4").string(), "--from", "0:00:01.300", "--to",
                           "0:00:01.800", "--plan", "-o", (dir / "out.mp4").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("start-ms 1000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("video "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
}

TEST(Mp4Info, ShowsTracksCodecsDurationAndEditLists)
{
    const auto r = RunCli({"info", Mp4("tmcd.mov").string(), Mp4("bframes.mp4").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"container: MOV", "avc1, 160x120", "sowt, 22050 Hz", "tmcd, timecode", "duration: 2.000 s",
                             "mp4a", "edits: media 0.046 s for 2.000 s"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

} // namespace
