// Several sections of one MP4/MOV file joined into one output by clipwerk-cli, on files of
// ffmpeg and GStreamer: judged against the sections' own outputs (--each) and against the
// join of those outputs (mp4 link), by a second reading of the sample tables, ffprobe and a
// full decode.

#include "MediaProbe.h"
#include "Mp4Samples.h"
#include "mp4/DecMP4.h"
#include "mp4/Mp4Layouts.h"
#include "ops/CutPlan.h"
#include "ops/Mp4Ops.h"
#include "tests/ops/FakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::TempDir;

namespace {

testsupport::CommandResult RunCli(std::vector<std::string> args)
{
    args.insert(args.begin(), CLIPWERK_CLI);
    return testsupport::Run(args);
}

testsupport::Mp4TestMovie Tables(const fs::path& file)
{
    testsupport::Mp4TestMovie movie;
    EXPECT_TRUE(testsupport::ReadMp4TestMovie(file, movie)) << file;
    return movie;
}

// The key flags of the stored video packets in decode order, edit lists ignored.
std::vector<bool> StoredKeys(const fs::path& file)
{
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-ignore_editlist", "1", "-select_streams", "v:0",
                                     "-show_entries", "packet=flags", "-of", "csv=p=0", file.string()});
    std::vector<bool> keys;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        keys.push_back(line.find('K') != std::string::npos);
    }
    return keys;
}

// The hashes of the stored video packets as ffmpeg reads them, edit lists ignored.
std::vector<std::string> StoredPictures(const fs::path& file)
{
    std::vector<std::string> hashes;
    if (testsupport::ProbeValue(file, "stream=codec_name", "v:0").empty()) {
        return hashes;   // without a picture ffmpeg would hash a stream of its own choosing
    }
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-ignore_editlist", "1", "-i", file.string(), "-map",
                                     "0:v:0", "-c", "copy", "-f", "framemd5", "-"});
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') {
            hashes.push_back(line.substr(line.rfind(',') + 2));
        }
    }
    return hashes;
}

// The decoded frames of a stream as a player shows them (edit lists applied): start and length.
struct CFrame {
    double time = 0;
    double length = 0;
};

std::vector<CFrame> DecodedFrames(const fs::path& file, const char* stream)
{
    const bool sound = stream[0] == 'a';
    const std::string rate = sound ? testsupport::ProbeValue(file, "stream=sample_rate", stream) : "";
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                     sound ? "frame=pts_time,nb_samples" : "frame=pts_time", "-of", "csv=p=0",
                                     file.string()});
    std::vector<CFrame> frames;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            continue;   // a frame's side data, on a line of its own
        }
        CFrame f;
        try {
            f.time = std::stod(line);
            if (sound) {
                f.length = std::stod(line.substr(line.find(',') + 1)) / std::stod(rate);
            }
        } catch (const std::exception&) {
            ADD_FAILURE() << file << " " << stream << ": frame \"" << line << "\" (rate \"" << rate << "\")";
            break;
        }
        frames.push_back(f);
    }
    return frames;
}

double StreamSeconds(const fs::path& file, const char* stream)
{
    return std::stod(testsupport::ProbeValue(file, "stream=duration", stream));
}

// The time on the movie's timeline at which sample i of a track is first shown, by its edit
// list (without one, the media as it stands); NaN when no edit shows it.
double ShownAt(const testsupport::Mp4TestMovie& movie, size_t track, size_t i)
{
    const auto& t = movie.tracks.at(track);
    auto edits = t.edits;
    if (edits.empty()) {
        edits.emplace_back(std::numeric_limits<long long>::max() / 4, 0);
    }
    const long long pts = t.dts.at(i) + t.cts.at(i);
    const double shown = static_cast<double>(pts) / t.timescale;
    const double ends = static_cast<double>(pts + t.duration.at(i)) / t.timescale;
    double at = 0;   // the edit's start, in seconds of the movie
    for (const auto& [duration, media] : edits) {
        const double length = static_cast<double>(duration) / movie.timescale;
        const double from = static_cast<double>(media) / t.timescale;
        if (media >= 0 && ends > from + 1e-9 && shown < from + length - 1e-9) {
            return at + std::max(shown, from) - from;
        }
        at += length;
    }
    return std::nan("");
}

// The earliest time at which one of the samples first..end of a track is shown.
double FirstShown(const testsupport::Mp4TestMovie& movie, size_t track, size_t first, size_t end)
{
    double best = std::nan("");
    for (size_t i = first; i < end; ++i) {
        const double time = ShownAt(movie, track, i);
        best = std::isnan(best) || time < best ? time : best;
    }
    return best;
}

struct CCase {
    const char* fixture;
    std::vector<std::string> ranges;
    bool remove = false;
    bool keyStart = false;
};

std::string CaseName(const CCase& c)
{
    std::string name = fs::path(c.fixture).filename().string();
    for (const auto& r : c.ranges) {
        name += " " + r;
    }
    return name + (c.remove ? " removed" : "") + (c.keyStart ? " key start" : "");
}

const std::vector<CCase>& Cases()
{
    static const std::vector<CCase> cases = {
        // ffmpeg: B-frames (ctts, a reordering delay hidden by the edit list), primed AAC,
        // a key frame every 0.5 s; three sections.
        {"mp4/sections.mp4", {"0.3-0.9", "1.6-2.2", "3.1-3.6"}},
        {"mp4/sections.mp4", {"0.3-0.9", "1.6-2.2", "3.1-3.6"}, false, true},
        {"mp4/sections.mp4", {"1.1-2.6"}, true},
        {"mp4/bframes.mp4", {"0.2-0.8", "1.3-1.8"}},
        // GStreamer's MP4 and QuickTime muxers.
        {"mp4/gst_mp4mux.mp4", {"0.3-0.9", "1.1-1.9"}},
        {"mp4/gst_qtmux.mov", {"0.2-0.7", "1.4-2.0"}},
        // QuickTime with PCM sound, one with a timecode track.
        {"mp4/pcm.mov", {"0.3-0.9", "1.2-1.9"}},
        {"mp4/tmcd.mov", {"0.4-0.8", "1.2-1.7"}},
        // Sound alone: the sections start on sound frames.
        {"mp4/audio_only.m4a", {"0.3-0.9", "1.2-1.9"}},
    };
    return cases;
}

std::vector<std::string> ExtractArgs(const CCase& c, const fs::path& out, bool each)
{
    std::vector<std::string> args{"mp4", "extract", Fixture(c.fixture).string(), "-q", "-o", out.string()};
    for (const auto& r : c.ranges) {
        args.insert(args.end(), {"--range", r});
    }
    if (c.remove) {
        args.push_back("--remove");
    }
    if (c.keyStart) {
        args.push_back("--key-start");
    }
    if (each) {
        args.push_back("--each");
    }
    return args;
}

TEST(Mp4JoinedSections, OutputIsTheJoinOfTheSectionsOwnOutputs)
{
    for (const CCase& c : Cases()) {
        SCOPED_TRACE(CaseName(c));
        const std::string ext = fs::path(c.fixture).extension().string();
        const fs::path dir = TempDir("mp4_joined_sections");
        const fs::path joined = dir / ("joined" + ext);
        ASSERT_EQ(RunCli(ExtractArgs(c, dir / ("each" + ext), true)).exitCode, 0);
        const auto r = RunCli(ExtractArgs(c, joined, false));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto each = testsupport::NumberedOutputs(dir, "each", ext);
        ASSERT_GE(each.size(), 2u);
        std::vector<std::string> link{"mp4", "link"};
        for (const auto& e : each) {
            link.push_back(e.string());
        }
        const fs::path linked = dir / ("linked" + ext);
        link.insert(link.end(), {"-q", "-o", linked.string()});
        ASSERT_EQ(RunCli(link).exitCode, 0);

        EXPECT_EQ(testsupport::PlayProblems(joined), "");
        EXPECT_TRUE(testsupport::TempFilesBeside(joined).empty());
        const auto written = Tables(joined);
        EXPECT_EQ(written.topLevel, "ftyp moov mdat");
        // The tables are those of the join of the sections' outputs: the same samples with the
        // same decode times, durations, composition offsets and edits.
        const auto expected = Tables(linked);
        ASSERT_EQ(written.tracks.size(), expected.tracks.size());
        for (size_t t = 0; t < written.tracks.size(); ++t) {
            const auto& w = written.tracks[t];
            const auto& e = expected.tracks[t];
            SCOPED_TRACE(w.handler);
            EXPECT_EQ(w.handler, e.handler);
            EXPECT_EQ(w.timescale, e.timescale);
            EXPECT_EQ(w.md5, e.md5);
            EXPECT_EQ(w.dts, e.dts);
            EXPECT_EQ(w.duration, e.duration);
            EXPECT_EQ(w.cts, e.cts);
            EXPECT_EQ(w.edits, e.edits);
        }
        // Every stored sample of every section once, in order, decode times running on.
        std::vector<testsupport::Mp4TestMovie> parts;
        for (const auto& e : each) {
            parts.push_back(Tables(e));
        }
        for (size_t t = 0; t < written.tracks.size(); ++t) {
            std::vector<std::string> all;
            for (const auto& p : parts) {
                ASSERT_EQ(p.tracks.size(), written.tracks.size());
                all.insert(all.end(), p.tracks[t].md5.begin(), p.tracks[t].md5.end());
            }
            EXPECT_EQ(written.tracks[t].md5, all) << written.tracks[t].handler;
            const auto& dts = written.tracks[t].dts;
            for (size_t i = 1; i < dts.size(); ++i) {
                ASSERT_GT(dts[i], dts[i - 1]) << written.tracks[t].handler << " sample " << i;
            }
        }
        // ffmpeg's reading of the stored pictures agrees.
        std::vector<std::string> pictures;
        for (const auto& e : each) {
            const auto p = StoredPictures(e);
            pictures.insert(pictures.end(), p.begin(), p.end());
        }
        const auto joinedPictures = StoredPictures(joined);
        EXPECT_EQ(joinedPictures, pictures);
        size_t tablePictures = 0;
        for (const auto& t : written.tracks) {
            tablePictures += t.handler == "vide" ? t.md5.size() : 0;
        }
        EXPECT_EQ(joinedPictures.size(), tablePictures);
        // Each section starts on its key frame, and the sync samples are the sections'.
        std::vector<bool> keys;
        std::vector<size_t> seamSamples;
        for (const auto& e : each) {
            seamSamples.push_back(keys.size());
            const auto k = StoredKeys(e);
            keys.insert(keys.end(), k.begin(), k.end());
        }
        ASSERT_EQ(StoredKeys(joined), keys);
        for (size_t s : seamSamples) {
            EXPECT_TRUE(keys.empty() || keys.at(s)) << "sample " << s;
        }

        // As shown: every frame of every section once, times running on, and at each seam
        // the sound goes on with the picture, within one sound frame.
        const auto video = DecodedFrames(joined, "v:0");
        const auto sound = DecodedFrames(joined, "a:0");
        size_t shownFrames = 0;
        for (const auto& e : each) {
            shownFrames += DecodedFrames(e, "v:0").size();
        }
        EXPECT_EQ(video.size(), shownFrames);
        for (const auto* frames : {&video, &sound}) {
            for (size_t i = 1; i < frames->size(); ++i) {
                ASSERT_GT((*frames)[i].time, (*frames)[i - 1].time) << i;
            }
        }
        // Where each section starts on the movie's timeline, by the tables and edit lists:
        // the picture where the sections before it end, the sound within one sound frame of it.
        // (ffmpeg places the pictures of a later edit of a track with B-frames by the first
        // shown frame's composition offset instead of its media time, late by up to the
        // reordering delay; GStreamer's reading agrees with the tables.)
        size_t videoTrack = SIZE_MAX;
        size_t soundTrack = SIZE_MAX;
        for (size_t t = 0; t < written.tracks.size(); ++t) {
            const std::string& h = written.tracks[t].handler;
            videoTrack = h == "vide" && videoTrack == SIZE_MAX ? t : videoTrack;
            soundTrack = h == "soun" && soundTrack == SIZE_MAX ? t : soundTrack;
        }
        ASSERT_NE(soundTrack, SIZE_MAX);
        // Without a picture the sections follow one another as their sound does.
        const char* ref = videoTrack == SIZE_MAX ? "a:0" : "v:0";
        videoTrack = videoTrack == SIZE_MAX ? soundTrack : videoTrack;
        std::vector<size_t> firstVideo{0};
        std::vector<size_t> firstSound{0};
        double seam = 0;
        for (size_t k = 0; k + 1 < parts.size(); ++k) {
            firstVideo.push_back(firstVideo.back() + parts[k].tracks[videoTrack].md5.size());
            firstSound.push_back(firstSound.back() + parts[k].tracks[soundTrack].md5.size());
        }
        firstVideo.push_back(written.tracks[videoTrack].md5.size());
        firstSound.push_back(written.tracks[soundTrack].md5.size());
        for (size_t k = 0; k < parts.size(); ++k) {
            SCOPED_TRACE("section " + std::to_string(k + 1) + " at " + std::to_string(seam) + " s");
            const double v = FirstShown(written, videoTrack, firstVideo[k], firstVideo[k + 1]);
            const double a = FirstShown(written, soundTrack, firstSound[k], firstSound[k + 1]);
            const auto& sounds = written.tracks[soundTrack];
            const double soundFrame =
                static_cast<double>(sounds.duration.at(firstSound[k])) / static_cast<double>(sounds.timescale);
            EXPECT_NEAR(v, seam, 1e-3);
            EXPECT_LE(std::abs(a - v), soundFrame + 1e-3);
            // And the sound shown with the picture is the section's own: a sample of each
            // from the middle of the section lies as far from the other as in its own output.
            const size_t midVideo = (firstVideo[k + 1] - firstVideo[k]) / 2;
            const size_t midSound = (firstSound[k + 1] - firstSound[k]) / 2;
            const double apart = ShownAt(written, soundTrack, firstSound[k] + midSound) -
                                 ShownAt(written, videoTrack, firstVideo[k] + midVideo);
            const double apartAlone =
                ShownAt(parts[k], soundTrack, midSound) - ShownAt(parts[k], videoTrack, midVideo);
            EXPECT_NEAR(apart, apartAlone, soundFrame + 1e-3);
            seam += StreamSeconds(each[k], ref);
        }
        double seconds = 0;
        for (const auto& e : each) {
            seconds += StreamSeconds(e, ref);
        }
        EXPECT_NEAR(StreamSeconds(joined, ref), seconds, 0.002);
        fs::remove_all(dir);
    }
}

TEST(Mp4JoinedSections, ASectionThatLacksATrackIsRefusedAndNothingIsWritten)
{
    // The sound ends at 1 s: the second section has none.
    const fs::path dir = TempDir("mp4_joined_sections_refused");
    const fs::path out = dir / "joined.mp4";
    const auto r = RunCli({"mp4", "extract", Fixture("mp4/short_sound.mp4").string(), "--range", "0.2-0.6", "--range",
                           "1.3-1.8", "-q", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error No.1389"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("section 2 (0:00:01.300 – 0:00:01.800)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    // One by one the sections can be written.
    EXPECT_EQ(RunCli({"mp4", "extract", Fixture("mp4/short_sound.mp4").string(), "--range", "0.2-0.6", "--range",
                      "1.3-1.8", "--each", "-q", "-o", out.string()})
                  .exitCode,
              0);
}

class CStopAfterFirstChunk : public clipwerk::mp4::CMp4Progress {
public:
    bool Continue(double) override { return m_calls++ == 0; }

private:
    int m_calls = 0;
};

// Sections whose samples pass 4 GB in all: their tables follow on from section to section and
// the output takes 64-bit offsets and a 64-bit media box. The big samples are never copied:
// the run stops after the first chunk, whose moov already holds the whole layout's offset width.
TEST(Mp4JoinedSections, SectionsPastFourGigabytesTakeSixtyFourBitOffsets)
{
    using namespace clipwerk::mp4;
    const fs::path fixture = Fixture("mp4/video_only.mp4");
    CDecMP4 reader;
    const std::string path = fixture.string();
    ASSERT_EQ(reader.Open(std::wstring(path.begin(), path.end())), 0);
    CMp4Movie in = reader.Movie();
    ASSERT_EQ(in.tracks.size(), 1u);
    CMp4Track& video = in.tracks[0];
    // Ten one-second key frames: 0 and 5 the fixture's first picture, the others 1 GiB each.
    const CMp4Sample real = video.samples.at(0);
    video.samples.clear();
    video.edits.clear();
    for (int k = 0; k < 10; ++k) {
        CMp4Sample s = k % 5 == 0 ? real : CMp4Sample{};
        s.dts = int64_t{video.timescale} * k;
        s.cts = 0;
        s.sizeKey = (k % 5 == 0 ? real.Size() : 0x40000000u) | CMp4Sample::kKeyBit;
        video.samples.push_back(s);
    }
    video.lastDuration = video.timescale;
    in.duration = int64_t{in.timescale} * 10;

    std::vector<CMp4Movie> parts;
    COutMovie movie;
    size_t failed = 0;
    std::string why;
    ASSERT_EQ(BuildSections(in, {{0, 3000}, {5000, 8000}}, false, parts, movie, failed, why), 0) << why;
    ASSERT_EQ(movie.tracks.size(), 1u);
    const COutTrack& track = movie.tracks[0];
    ASSERT_EQ(track.samples.size(), 6u);
    for (size_t i = 0; i < track.samples.size(); ++i) {
        EXPECT_EQ(track.samples[i].dts, static_cast<int64_t>(i) * video.timescale) << i;
        EXPECT_TRUE(track.samples[i].Key()) << i;
    }
    EXPECT_EQ(track.samples[3].offset, real.offset);
    EXPECT_GT(PredictedSize(movie), int64_t{4} << 30);

    const fs::path out = TempDir("mp4_joined_sections_co64") / "out.mp4";
    const std::string outPath = out.string();
    CStopAfterFirstChunk progress;
    const CWriteResult result =
        WriteMovie(movie, {&reader.File()}, std::wstring(outPath.begin(), outPath.end()), progress);
    ASSERT_EQ(result.code, 0);
    ASSERT_TRUE(result.stopped);
    std::ifstream file(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("co64"), std::string::npos);
    EXPECT_EQ(bytes.find("stco"), std::string::npos);
    const size_t mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    EXPECT_EQ(bytes.substr(mdat - 4, 4), std::string("\0\0\0\1", 4));   // size 1: the 64-bit size follows
    testsupport::Mp4TestMovie written;
    ASSERT_TRUE(testsupport::ReadMp4TestMovie(out, written));
    ASSERT_EQ(written.tracks.size(), 1u);
    ASSERT_EQ(written.tracks[0].md5.size(), 1u);
    EXPECT_EQ(written.tracks[0].md5[0], Tables(fixture).tracks.at(0).md5.at(0));
}

std::wstring WidePath(const fs::path& p)
{
    const std::string s = p.string();
    return {s.begin(), s.end()};
}

// Stop pressed during a joined run ends it as every MP4 run ends: the output is whole and
// holds the samples written so far, the first ones of the whole joined output.
TEST(Mp4JoinedSections, StopLeavesAWholeOutputWithTheFirstSamplesOfTheJoin)
{
    const fs::path in = Fixture("mp4/sections.mp4");
    const fs::path dir = TempDir("mp4_joined_sections_stop");
    const std::vector<std::pair<int64_t, int64_t>> sections = {{300, 900}, {1600, 2200}, {3100, 3600}};
    CFakeHost whole;
    ASSERT_EQ(clipwerk::ops::CMp4ExtractOpe(whole).RunSections(WidePath(in), WidePath(dir / "whole.mp4"), sections, false), 0);
    CFakeHost host;
    host.stopAfterProgress = 2;
    ASSERT_EQ(clipwerk::ops::CMp4ExtractOpe(host).RunSections(WidePath(in), WidePath(dir / "stopped.mp4"), sections, false), 0);
    EXPECT_TRUE(host.stopped);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.finishes.load(), 1);
    EXPECT_EQ(testsupport::PlayProblems(dir / "stopped.mp4"), "");
    const auto all = Tables(dir / "whole.mp4");
    const auto kept = Tables(dir / "stopped.mp4");
    ASSERT_LE(kept.tracks.size(), all.tracks.size());   // a track with no sample written yet is left out
    size_t keptSamples = 0;
    size_t allSamples = 0;
    for (const auto& track : all.tracks) {
        allSamples += track.md5.size();
    }
    for (const auto& track : kept.tracks) {
        const auto& k = track.md5;
        std::vector<std::string> a;
        for (const auto& other : all.tracks) {
            a = other.handler == track.handler ? other.md5 : a;
        }
        ASSERT_LE(k.size(), a.size()) << track.handler;
        EXPECT_EQ(k, std::vector<std::string>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(k.size())));
        keptSamples += k.size();
    }
    EXPECT_GT(keptSamples, 0u);
    EXPECT_LT(keptSamples, allSamples);
}

// A section the plan would refuse (past the end) fails the run with its number and the
// section named, and nothing is written.
TEST(Mp4JoinedSections, ASectionWithoutSamplesFailsTheRunBeforeAnythingIsWritten)
{
    const fs::path dir = TempDir("mp4_joined_sections_empty");
    CFakeHost host;
    const int code = clipwerk::ops::CMp4ExtractOpe(host).RunSections(
        WidePath(Fixture("mp4/sections.mp4")), WidePath(dir / "out.mp4"), {{300, 900}, {5000, 6000}}, false);
    EXPECT_EQ(code, clipwerk::ops::kSectionHoldsNoData);
    ASSERT_EQ(host.errors, std::vector<int>{clipwerk::ops::kSectionHoldsNoData});
    EXPECT_NE(host.details[0].find(L"section 2 (0:00:05.000"), std::wstring::npos);
    EXPECT_EQ(host.finishes.load(), 1);
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
