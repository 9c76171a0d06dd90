// Cuts of a whole MP4/MOV/M4A file and splits into parts through clipwerk-cli, judged by a
// second reading of the sample tables: a whole extract keeps every stored sample of every
// track (the ones the edit list hides among them), and the parts of a split hold each one
// exactly once.

#include "MediaProbe.h"
#include "Mp4Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

testsupport::CommandResult RunCli(std::vector<std::string> args)
{
    args.insert(args.begin(), CLIPWERK_CLI);
    return testsupport::Run(args);
}

// Every track's stored samples (their MD5s in decode order), by handler and codec: a track
// a part lacks is then missing, not taken for another.
using CStored = std::map<std::string, std::vector<std::string>>;

CStored StoredSamples(const fs::path& file)
{
    testsupport::Mp4TestMovie movie;
    EXPECT_TRUE(testsupport::ReadMp4TestMovie(file, movie)) << file;
    CStored stored;
    for (const auto& track : movie.tracks) {
        auto& md5 = stored[track.handler + " " + track.codec];
        md5.insert(md5.end(), track.md5.begin(), track.md5.end());
    }
    return stored;
}

// "" when out holds the samples of in track for track, else what differs: the track, both
// counts and where they part.
std::string Difference(const CStored& out, const CStored& in)
{
    std::string why;
    for (const auto& [track, md5] : in) {
        const auto found = out.find(track);
        const std::vector<std::string> none;
        const std::vector<std::string>& kept = found != out.end() ? found->second : none;
        if (kept != md5) {
            size_t at = 0;
            while (at < kept.size() && at < md5.size() && kept[at] == md5[at]) {
                ++at;
            }
            why += track + ": " + std::to_string(kept.size()) + " samples, the input " + std::to_string(md5.size()) +
                   ", apart from sample " + std::to_string(at) + "; ";
        }
    }
    for (const auto& [track, md5] : out) {
        if (in.count(track) == 0) {
            why += track + ": not in the input; ";
        }
    }
    return why;
}

// The file's shown length as the command line writes a time, in whole milliseconds: the
// longest track's edit list (these fixtures all carry one).
std::string ShownEnd(const fs::path& file)
{
    testsupport::Mp4TestMovie movie;
    EXPECT_TRUE(testsupport::ReadMp4TestMovie(file, movie)) << file;
    long long longest = 0;
    for (const auto& track : movie.tracks) {
        long long total = 0;
        for (const auto& [duration, media] : track.edits) {
            total += duration;
        }
        longest = std::max(longest, total);
    }
    EXPECT_GT(longest, 0) << file;
    const long long ms = movie.timescale == 0 ? 0 : longest * 1000 / movie.timescale;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

struct CWholeCase {
    const char* fixture;
    const char* every;   // a split's --every
};

// Sound alone with priming the edit list hides (AAC; MP3, one frame and part of the next),
// PCM of one sample per 91 us; picture and sound from ffmpeg and GStreamer with the index
// last and first, B-frames, MP3 and PCM beside the picture, a picture at 29.97 frames a
// second (key frames between milliseconds) with PCM, and a picture alone.
const CWholeCase kWholeCases[] = {
    {"mp4/audio_only.m4a", "0.3"},   {"mp4/mp3_only.mp4", "0.3"},  {"mp4/pcm_only.mov", "0.3"},
    {"mp4/moov_end.mp4", "1"},       {"mp4/faststart.mp4", "1"},   {"mp4/bframes.mp4", "1"},
    {"mp4/sections.mp4", "0.5"},     {"mp4/h264_mp3.mp4", "1"},    {"mp4/gst_mp4mux.mp4", "1"},
    {"mp4/gst_qtmux.mov", "1"},      {"mp4/pcm.mov", "1"},         {"mp4/ntsc_pcm.mov", "0.3"},
    {"mp4/video_only.mp4", "1"},
};

TEST(Mp4WholeCut, AWholeExtractAndOneToTheShownEndKeepEveryStoredSampleOfEveryTrack)
{
    for (const CWholeCase& c : kWholeCases) {
        SCOPED_TRACE(c.fixture);
        const fs::path in = testsupport::Fixture(c.fixture);
        const fs::path dir = testsupport::TempDir("mp4_whole_" + in.stem().string());
        const CStored input = StoredSamples(in);
        const std::vector<std::vector<std::string>> ranges = {{}, {"--from", "0:00:00", "--to", ShownEnd(in)}};
        for (const auto& range : ranges) {
            const fs::path out = dir / ((range.empty() ? "whole" : "to_end") + in.extension().string());
            std::vector<std::string> args{"mp4", "extract", in.string(), "-q", "-f", "-o", out.string()};
            args.insert(args.end(), range.begin(), range.end());
            const auto r = RunCli(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(Difference(StoredSamples(out), input), "") << out;
            EXPECT_EQ(testsupport::PlayProblems(out), "") << out;
        }
    }
}

TEST(Mp4WholeCut, ThePartsOfASplitHoldEveryStoredSampleOnceInOrder)
{
    for (const CWholeCase& c : kWholeCases) {
        SCOPED_TRACE(c.fixture);
        const fs::path in = testsupport::Fixture(c.fixture);
        for (const std::vector<std::string>& how :
             {std::vector<std::string>{"--every", c.every}, std::vector<std::string>{"--parts", "3"}}) {
            SCOPED_TRACE(how[0]);
            const fs::path dir = testsupport::TempDir("mp4_split_" + in.stem().string() + how[0].substr(2));
            std::vector<std::string> args{"mp4", "split", in.string(), "-q", "-o", (dir / ("part" + in.extension().string())).string()};
            args.insert(args.end(), how.begin(), how.end());
            const auto r = RunCli(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto parts = testsupport::NumberedOutputs(dir, "part", in.extension().string());
            ASSERT_GE(parts.size(), 2u);
            CStored joined;
            for (const fs::path& part : parts) {
                for (const auto& [track, md5] : StoredSamples(part)) {
                    joined[track].insert(joined[track].end(), md5.begin(), md5.end());
                }
            }
            EXPECT_EQ(Difference(joined, StoredSamples(in)), "");
        }
    }
}

} // namespace
