// Several sections of one AVI or WAV file joined into one output, judged against the --each
// outputs of the same sections by ffprobe's and ffmpeg's reading: the same pictures end to
// end, every section's sound on its picture, the headers and index counting the whole.

#include "tests/conformance/Oracle.h"
#include "tests/support/LargeFileLock.h"
#include "tests/ops/FakeHost.h"

#include "avi/DecAVIAudio.h"
#include "avifile/MediaWriter.h"
#include "ops/CutPlan.h"
#include "ops/SectionFormats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace conformance;
using testsupport::Fixture;

namespace {

std::string F(const std::string& name) { return Fixture(name).string(); }

// Runs the extraction once joined (dir/joined.EXT) and once --each (dir/each-NNN.EXT).
std::vector<fs::path> RunJoinedAndEach(const std::string& format, const std::string& fixture,
                                       const std::vector<std::string>& sections, const fs::path& dir)
{
    const std::string ext = format;
    for (const bool each : {false, true}) {
        std::vector<std::string> args{format, "extract", F(fixture), "-q", "-o",
                                      (dir / ((each ? "each." : "joined.") + ext)).string()};
        args.insert(args.end(), sections.begin(), sections.end());
        if (each) {
            args.push_back("--each");
        }
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    return testsupport::NumberedOutputs(dir, "each", "." + ext);
}

uint32_t Get32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;   // the test machines are little-endian, as RIFF is
}

// What the AVI headers count: the main header's frames, and per stream header (in order)
// its type, sample size and length.
struct CAviCounts {
    uint32_t totalFrames = 0;    // avih, or dmlh where the file has OpenDML extents
    struct Stream {
        std::string type;
        uint32_t sampleSize = 0;
        uint32_t length = 0;
    };
    std::vector<Stream> streams;
};

CAviCounts ReadCounts(const fs::path& file)
{
    const std::string b = ReadAll(file);
    CAviCounts counts;
    const size_t avih = b.find("avih");
    const size_t dmlh = b.find("dmlh");
    if (dmlh != std::string::npos) {
        counts.totalFrames = Get32(b, dmlh + 8);
    } else if (avih != std::string::npos) {
        counts.totalFrames = Get32(b, avih + 8 + 16);
    }
    const size_t movi = b.find("movi");
    for (size_t at = b.find("strh"); at != std::string::npos && at < movi; at = b.find("strh", at + 4)) {
        counts.streams.push_back({b.substr(at + 8, 4), Get32(b, at + 8 + 44), Get32(b, at + 8 + 32)});
    }
    return counts;
}

// The joined file's headers count what it holds: its frames are those of the sections,
// and its sound stream's length is what its index holds (chunks, or bytes ÷ sample size).
void ExpectHeadersCountTheWhole(const fs::path& joined, const std::vector<fs::path>& each)
{
    const CAviCounts counts = ReadCounts(joined);
    uint32_t frames = 0;
    for (const fs::path& part : each) {
        frames += ReadCounts(part).totalFrames;
    }
    EXPECT_EQ(counts.totalFrames, frames);
    ASSERT_FALSE(counts.streams.empty());
    EXPECT_EQ(counts.streams[0].type, "vids");
    EXPECT_EQ(counts.streams[0].length, frames);
    if (counts.streams.size() > 1) {
        const CAviCounts::Stream& sound = counts.streams[1];
        const uint64_t held = sound.sampleSize == 0 ? HashesOf(joined, 'a').size()
                                                    : StreamBytes(joined, 'a').size() / sound.sampleSize;
        EXPECT_EQ(sound.length, held);
    }
}

struct CJoinRow {
    const char* name;
    const char* fixture;
    std::vector<std::string> args;   // the sections, and --remove
};
void PrintTo(const CJoinRow& row, std::ostream* os) { *os << row.name; }

std::vector<std::string> Ranges(std::initializer_list<const char*> ranges)
{
    std::vector<std::string> args;
    for (const char* range : ranges) {
        args.insert(args.end(), {"--range", range});
    }
    return args;
}

// Key frames lie between the sections, so that no two of them share frames.
const CJoinRow kAviRows[] = {
    // ffmpeg: MP3 a frame per chunk, sound 8 ms past the picture
    {"FfmpegMp3", "avi/mpeg4_mp3.avi", Ranges({"0.3-1.2", "2.1-3.0"})},
    {"FfmpegAc3", "avi/cut_ffmpeg_ac3.avi", Ranges({"0.3-1.5", "1.7-3.1", "3.3-4.5"})},
    // avimux: VBR MP3 ahead of the picture, and AC-3 stored as bytes, cut where frames begin
    {"AvimuxMp3Vbr", "avi/gst_mpeg4_mp3vbr.avi", Ranges({"0.9-1.6", "2.6-3.3", "5.1-5.8"})},
    {"AvimuxAc3Bytes", "avi/cut_gst_ac3.avi", Ranges({"0.3-1.5", "1.7-3.1", "3.3-4.5"})},
    // avimux: PCM whose sound starts 0.3 s after the picture, A-law at 8 kHz
    {"AvimuxLatePcm", "avi/gst_pcm_late_sound.avi", Ranges({"0.2-0.9", "1.1-1.7"})},
    {"AvimuxAlaw", "avi/gst_mpeg4_alaw.avi", Ranges({"0.2-0.9", "1.1-1.7"})},
    // a first section before the sound starts: silence under its pictures
    {"AvimuxSilenceFirst", "avi/gst_pcm_late_sound.avi", Ranges({"0-0.2", "1.1-1.7"})},
    // mencoder: CBR MP3 as bytes, joined a frame per chunk; H.264 with VBR MP3
    {"MencoderMp3Cbr", "avi/cut_mencoder_mp3cbr.avi", Ranges({"0.3-1.5", "1.7-3.1", "3.3-4.5"})},
    {"MencoderH264", "avi/mencoder_x264_mp3vbr.avi", Ranges({"0.2-0.8", "1.2-1.8", "2.1-2.9"})},
    // the last section reaches into the 0.25 s of sound past the last picture
    {"MencoderSoundPastThePicture", "avi/mencoder_x264_mp3vbr.avi", Ranges({"1.1-1.8", "3.1-4.04"})},
    // hand-built: MP3 bytes in 500-byte chunks, frames across chunks
    {"HandMp3Split", "avi/cut_hand_mp3_split.avi", Ranges({"0.3-1.5", "1.7-3.1", "3.3-4.5"})},
    // --remove keeps what lies around the sections, through the same join
    {"RemoveTwoSections", "avi/gst_mpeg4_mp3vbr.avi", [] {
         auto args = Ranges({"1.2-2.5", "4-6"});
         args.push_back("--remove");
         return args;
     }()},
};

class AviJoinedSections : public ::testing::TestWithParam<CJoinRow> {};

TEST_P(AviJoinedSections, AreTheEachOutputsEndToEndWithEverySectionsSoundOnItsPicture)
{
    const CJoinRow& row = GetParam();
    const fs::path dir = testsupport::TempDir(std::string("sections_avi_joined_") + row.name);
    const auto each = RunJoinedAndEach("avi", row.fixture, row.args, dir);
    ASSERT_GE(each.size(), 2u);
    const fs::path joined = dir / "joined.avi";
    EXPECT_EQ(CleanOutputProblems(joined), "");
    // Every picture of every section once, in order; each section's sound within one sound
    // frame of its picture, what is left out of it lying past its picture's end.
    ExpectPartsInSync(joined, each);
    ExpectHeadersCountTheWhole(joined, each);
}

INSTANTIATE_TEST_SUITE_P(Rows, AviJoinedSections, ::testing::ValuesIn(kAviRows),
                         [](const auto& info) { return std::string(info.param.name); });

// 8-bit video whose palette changes during play: each section shows its pictures with the
// palettes in force there, the first one too (the output's own palette is the one at its
// first frame, not the file's first).
TEST(AviJoinedSectionPictures, HaveThePalettesOfTheirSections)
{
    for (const char* fixture : {"avi/pal_ffmpeg.avi", "avi/pal_hand_indexed.avi"}) {
        SCOPED_TRACE(fixture);
        const fs::path dir = testsupport::TempDir(std::string("sections_avi_palette_") + fs::path(fixture).stem().string());
        const auto each = RunJoinedAndEach("avi", fixture, Ranges({"0.5-0.8", "0.9-1.1"}), dir);
        ASSERT_EQ(each.size(), 2u);
        const fs::path joined = dir / "joined.avi";
        EXPECT_EQ(CleanOutputProblems(joined), "");
        EXPECT_EQ(Pictures(joined), Concat({Pictures(each[0]), Pictures(each[1])}));
    }
}

// Where the frame rate and the sample rate agree (10 fps, 22,050 and 8,000 Hz) every
// section's sound ends with its picture: the joined sound is the sections' sound, sample
// for sample.
TEST(AviJoinedSectionSound, OfSamplesIsTheSectionsSoundEndToEnd)
{
    for (const char* fixture : {"avi/mjpeg_pcm.avi", "avi/gst_mpeg4_alaw.avi"}) {
        SCOPED_TRACE(fixture);
        const fs::path dir = testsupport::TempDir(std::string("sections_avi_samples_") + fs::path(fixture).stem().string());
        const auto each = RunJoinedAndEach("avi", fixture, Ranges({"0.3-1.0", "1.1-1.5"}), dir);
        ASSERT_EQ(each.size(), 2u);
        const std::string sound = StreamBytes(dir / "joined.avi", 'a');
        EXPECT_TRUE(sound == StreamBytes(each[0], 'a') + StreamBytes(each[1], 'a')) << sound.size();
    }
}

// Two sections whose cuts share frames are written as one (the second starts at the key
// frame at 1.067 s, inside the first): --plan shows that one section as the run writes it.
TEST(JoinedSectionsPlan, OfSectionsKeptAsOneCountsTheOneSection)
{
    const std::string in = F("avi/mpeg4_mp3.avi");
    const auto joined = RunCli({"avi", "extract", in, "--range", "0.3-1.2", "--range", "1.5-1.95", "--plan", "-q"});
    const auto whole = RunCli({"avi", "extract", in, "--range", "0.3-1.95", "--plan", "-q"});
    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_NE(joined.out.find("video 30\n"), std::string::npos) << joined.out;
    EXPECT_EQ(joined.out, whole.out);
}

// ---- WAV -------------------------------------------------------------------------------

// The RIFF (or RF64) size and the data chunk's size of a WAV file, and where its data is.
struct CWavSizes {
    uint64_t riff = 0;
    uint64_t data = 0;
    uint64_t dataAt = 0;
};

CWavSizes ReadWavSizes(const fs::path& file)
{
    const std::string b = ReadAll(file);
    CWavSizes sizes;
    sizes.riff = Get32(b, 4);
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = Get32(b, at + 4);
        if (b.compare(at, 4, "data") == 0) {
            sizes.data = size;
            sizes.dataAt = at + 8;
            break;
        }
        at += 8 + size + (size & 1);
    }
    return sizes;
}

const CJoinRow kWavRows[] = {
    {"FfmpegPcmStereo", "wav/pcm16_stereo44.wav", Ranges({"0.1-0.3", "0.5-0.7", "0.8-0.95"})},
    {"SoxMsAdpcm", "wav/sox_ms_adpcm.wav", Ranges({"0.1-0.3", "0.4-0.6"})},
    {"SoxGsm", "wav/join_gsm_sox.wav", Ranges({"0.05-0.1", "0.2-0.33"})},
    {"FfmpegMp3", "wav/cut_ffmpeg_mp3.wav", Ranges({"0.3-1.1", "1.5-2.2"})},
    {"FfmpegAc3", "wav/cut_ffmpeg_ac3.wav", Ranges({"0.3-1.1", "1.5-2.2"})},
    // the sound of AVI files: MP3 a frame per chunk, AC-3 stored as bytes
    {"SoundOfFfmpegAvi", "avi/mpeg4_mp3.avi", Ranges({"0.3-1.2", "2.1-3.0"})},
    {"SoundOfAvimuxAvi", "avi/cut_gst_ac3.avi", Ranges({"0.3-1.5", "1.7-3.1", "3.3-4.5"})},
    {"RemoveOneSection", "wav/cut_ffmpeg_mp3.wav", [] {
         auto args = Ranges({"1.0-2.0"});
         args.push_back("--remove");
         return args;
     }()},
};

class WavJoinedSections : public ::testing::TestWithParam<CJoinRow> {};

TEST_P(WavJoinedSections, AreTheEachOutputsEndToEndWithTheirSizesRight)
{
    const CJoinRow& row = GetParam();
    const fs::path dir = testsupport::TempDir(std::string("sections_wav_joined_") + row.name);
    const auto each = RunJoinedAndEach("wav", row.fixture, row.args, dir);
    ASSERT_GE(each.size(), 2u);
    const fs::path joined = dir / "joined.wav";
    EXPECT_EQ(CleanOutputProblems(joined), "");
    std::string sound;
    std::vector<std::vector<std::string>> packets;
    for (const fs::path& part : each) {
        sound += StreamBytes(part, 'a');
        packets.push_back(HashesOf(part, 'a'));
    }
    EXPECT_TRUE(StreamBytes(joined, 'a') == sound);
    // Sound stored in frames keeps them whole: the packets are the sections' frames (the
    // demuxer cuts sound in blocks into packets of its own).
    const std::string codec = testsupport::ProbeValue(joined, "stream=codec_name", "a:0");
    if (codec == "mp3" || codec == "ac3") {
        EXPECT_EQ(HashesOf(joined, 'a'), Concat(packets));
    }
    const CWavSizes sizes = ReadWavSizes(joined);
    EXPECT_EQ(sizes.data, sound.size());
    EXPECT_EQ(sizes.riff, fs::file_size(joined) - 8);
    EXPECT_EQ(sizes.dataAt + sizes.data + (sizes.data & 1), fs::file_size(joined));
}

INSTANTIATE_TEST_SUITE_P(Rows, WavJoinedSections, ::testing::ValuesIn(kWavRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Sections of a large file that together pass 4 GiB make an RF64 file, its sizes in ds64
// (the data chunk's own size then says all bits set). The output takes 4.2 GB of disk
// while the test runs: without that room it cannot run.
TEST(WavJoinedSectionsPastFourGibibytes, AreAnRf64FileWithItsSizesRight)
{
    const fs::path dir = testsupport::TempDir("sections_wav_rf64");
    constexpr uint64_t kLarge = uint64_t{4300} << 20;
    const testsupport::CLargeFileLock oneAtATime(dir.parent_path());
    if (fs::space(dir).available < kLarge + (uint64_t{4} << 30)) {
        GTEST_SKIP() << "needs 8.5 GB of free disk space (the output and room for others) in " << dir;
    }
    struct CRemove {
        fs::path dir;
        ~CRemove() { fs::remove_all(dir); }
    } remove{dir};
    const fs::path large = SparseWav(dir / "large.wav", kLarge, true);
    const fs::path out = dir / "out.wav";
    // 0 to 10 s and 1000 s to the end, at 44,100 bytes a second
    const auto r = RunCli({"wav", "extract", large.string(), "--range", "10-1000", "--remove", "-q", "-o", out.string()});
    fs::remove(large);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const uint64_t data = kLarge - 990 * 44100;
    std::string head(512, '\0');
    std::ifstream(out, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head.substr(0, 4), "RF64");
    ASSERT_EQ(head.substr(12, 4), "ds64");
    const auto get64 = [&](size_t at) { return uint64_t{Get32(head, at)} | uint64_t{Get32(head, at + 4)} << 32; };
    EXPECT_EQ(get64(20), fs::file_size(out) - 8);
    EXPECT_EQ(get64(28), data);
    EXPECT_EQ(get64(36), data / 2);
    const size_t at = head.find("data");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(Get32(head, at + 4), 0xFFFFFFFFu);
    EXPECT_EQ(at + 8 + data, fs::file_size(out));
    const double seconds = std::stod(testsupport::ProbeValue(out, "stream=duration", "a:0"));
    EXPECT_NEAR(seconds, static_cast<double>(data) / 44100, 0.001);
    fs::remove(out);
}

// ---- through the operations' table, in the program --------------------------------------

const clipwerk::ops::CFormatCut& Cut(const char* format)
{
    const clipwerk::ops::CFormatCut* cut = clipwerk::ops::FindFormatCut(format);
    EXPECT_NE(cut, nullptr);
    EXPECT_NE(cut->joined, nullptr);
    return *cut;
}

int RunJoined(CFakeHost& host, const char* format, const fs::path& input, const fs::path& output,
              const clipwerk::ops::CSectionRanges& sections)
{
    return Cut(format).joined(host, {}, input.wstring(), output.wstring(), sections);
}

bool NothingBeside(const fs::path& output)
{
    return !fs::exists(output) && testsupport::TempFilesBeside(output).empty();
}

// A stop keeps what was written as a whole file, as every run does: here the part of the
// first section copied before the stop, and none of the second.
TEST(JoinedSectionsRun, StoppedKeepsAWholeFileOfWhatWasWrittenAndShowsNoPopup)
{
    for (const char* format : {"avi", "wav"}) {
        SCOPED_TRACE(format);
        const fs::path dir = testsupport::TempDir(std::string("sections_joined_stop_") + format);
        const fs::path out = dir / (std::string("out.") + format);
        const fs::path whole = dir / (std::string("whole.") + format);
        const fs::path in = std::string(format) == "avi" ? Fixture("avi/mpeg4_mp3.avi") : Fixture("wav/pcm16.wav");
        {
            CFakeHost host;
            ASSERT_EQ(RunJoined(host, format, in, whole, {{100, 400}, {500, 900}}), 0);
        }
        CFakeHost host;
        host.stopAfterProgress = 1;   // in the first section
        EXPECT_EQ(RunJoined(host, format, in, out, {{100, 400}, {500, 900}}), 0);
        EXPECT_TRUE(host.stopped);
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(host.finishes, 1);
        ASSERT_TRUE(fs::exists(out));
        EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
        EXPECT_LT(fs::file_size(out), fs::file_size(whole));
        const auto probe = testsupport::ProbeErrors(out);
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.err, "");
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
    }
}

TEST(JoinedSectionsRun, FailuresAreReportedAndLeaveNoOutput)
{
    for (const char* format : {"avi", "wav"}) {
        SCOPED_TRACE(format);
        const fs::path dir = testsupport::TempDir(std::string("sections_joined_failures_") + format);
        const fs::path out = dir / (std::string("out.") + format);
        const fs::path fixture = std::string(format) == "avi" ? Fixture("avi/mjpeg_pcm.avi") : Fixture("wav/pcm16.wav");
        // A later section that holds no data is refused before anything is written.
        {
            CFakeHost host;
            EXPECT_EQ(RunJoined(host, format, fixture, out, {{0, 300}, {9000, -1}}), clipwerk::ops::kSectionHoldsNoData);
            EXPECT_EQ(host.errors, std::vector<int>{clipwerk::ops::kSectionHoldsNoData});
            EXPECT_TRUE(NothingBeside(out));
        }
        // The input loses its data once the copy has begun: the read fails.
        {
            const fs::path input = dir / (std::string("in.") + format);
            fs::copy_file(fixture, input, fs::copy_options::overwrite_existing);
            CFakeHost host;
            host.onFirstProgress = [&] { fs::resize_file(input, 4096); };
            const int code = RunJoined(host, format, input, out, {{0, 300}, {600, -1}});
            EXPECT_EQ(code, 1007);
            EXPECT_EQ(host.errors, std::vector<int>{1007});
            EXPECT_TRUE(NothingBeside(out));
        }
    }
}

TEST(JoinedSectionsRun, ProgressRisesToTheEndOfTheLastSection)
{
    for (const char* format : {"avi", "wav"}) {
        SCOPED_TRACE(format);
        const fs::path dir = testsupport::TempDir(std::string("sections_joined_progress_") + format);
        CFakeHost host;
        const fs::path in = std::string(format) == "avi" ? Fixture("avi/mpeg4_mp3.avi") : Fixture("wav/pcm16.wav");
        ASSERT_EQ(RunJoined(host, format, in, dir / (std::string("out.") + format), {{100, 400}, {500, 900}}), 0);
        ASSERT_GE(host.progress.size(), 2u);
        for (size_t k = 1; k < host.progress.size(); ++k) {
            EXPECT_GE(host.progress[k], host.progress[k - 1]);
        }
        EXPECT_LE(host.progress.back(), 100.0);
        EXPECT_GE(host.progress.back(), 49.0);   // into the second section
    }
}

// Sections that touch (the second starting at a key frame where the first ends) share the
// sound frame or sample at their seam: the run writes it once, so the output is the one
// section that spans both. (The command line keeps sections whose cuts overlap by whole
// milliseconds as one before the run; these go to the run as they are.)
TEST(JoinedSectionsRun, ThatTouchWriteTheirSeamOnce)
{
    const struct {
        const char* format;
        const char* fixture;
        clipwerk::ops::CSectionRanges sections;
        const char* whole;
    } cases[] = {
        {"avi", "avi/mpeg4_mp3.avi", {{0, 1066}, {1067, 2500}}, "0-2.5"},         // key frame at 1.0667 s
        {"avi", "avi/cut_gst_ac3.avi", {{200, 1600}, {1600, 3000}}, "0.2-3.0"},   // AC-3 bytes, key frame at 1.6 s
        {"avi", "avi/mjpeg_pcm.avi", {{300, 1001}, {1001, 1500}}, "0.3-1.5"},
        {"wav", "wav/pcm16_stereo44.wav", {{101, 303}, {303, 500}}, "0.101-0.5"},   // 13,362.3 samples
        {"wav", "wav/mp3.wav", {{200, 500}, {500, 900}}, "0.2-0.9"},                // inside an MP3 frame
        {"wav", "avi/cut_mencoder_mp3cbr.avi", {{500, 1300}, {1300, 2200}}, "0.5-2.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.whole);
        const fs::path dir = testsupport::TempDir(std::string("sections_touching_") + c.format +
                                                  fs::path(c.fixture).stem().string());
        const fs::path joined = dir / (std::string("joined.") + c.format);
        const fs::path whole = dir / (std::string("whole.") + c.format);
        CFakeHost host;
        ASSERT_EQ(RunJoined(host, c.format, Fixture(c.fixture), joined, c.sections), 0);
        const auto r = RunCli({c.format, "extract", F(c.fixture), "--range", c.whole, "-q", "-o", whole.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(CleanOutputProblems(joined), "");
        EXPECT_EQ(HashesOf(joined, 'a'), HashesOf(whole, 'a'));
        EXPECT_TRUE(StreamBytes(joined, 'a') == StreamBytes(whole, 'a'));
        if (std::string(c.format) == "avi") {
            EXPECT_EQ(HashesOf(joined, 'v'), HashesOf(whole, 'v'));
        }
    }
}

// A section whose cut starts at a key frame inside the one before (the command line keeps
// such sections as one before the run) is one stretch: no frame twice, and sound that
// begins only in the later section (0.3 s after the first frame here) still starts on its
// picture.
TEST(JoinedSectionsRun, SectionsWhoseCutsShareFramesAreOneStretch)
{
    const fs::path dir = testsupport::TempDir("sections_joined_one_stretch");
    const fs::path joined = dir / "joined.avi";
    CFakeHost host;
    ASSERT_EQ(RunJoined(host, "avi", Fixture("avi/gst_pcm_late_sound.avi"), joined, {{0, 200}, {500, 1700}}), 0);
    const fs::path whole = dir / "whole.avi";
    const auto r = RunCli({"avi", "extract", F("avi/gst_pcm_late_sound.avi"), "--range", "0-1.7", "-q", "-o",
                           whole.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(joined), "");
    ExpectPartsInSync(joined, {whole});
    ExpectHeadersCountTheWhole(joined, {whole});
}

// Past the first RIFF's limit the file goes on in AVIX extents with their OpenDML index;
// the headers still count every frame of every section.
TEST(JoinedSectionsRun, PastTheRiffLimitTheOutputGoesOnInOpenDmlExtents)
{
    const fs::path dir = testsupport::TempDir("sections_joined_opendml");
    const fs::path extents = dir / "extents.avi";
    clipwerk::avifile::SetRiffLimitForTesting(48 << 10);
    CFakeHost host;
    const int code = RunJoined(host, "avi", Fixture("avi/mjpeg_pcm.avi"), extents, {{200, 900}, {1100, 1900}});
    clipwerk::avifile::SetRiffLimitForTesting(0);
    ASSERT_EQ(code, 0);
    EXPECT_NE(ReadAll(extents).find("AVIX"), std::string::npos) << "a second RIFF was started";
    EXPECT_EQ(CleanOutputProblems(extents), "");
    // The same sections joined without extents, and one file each.
    const auto each = RunJoinedAndEach("avi", "avi/mjpeg_pcm.avi", Ranges({"0.2-0.9", "1.1-1.9"}), dir);
    ASSERT_EQ(each.size(), 2u);
    const fs::path joined = dir / "joined.avi";
    EXPECT_EQ(ReadAll(joined).find("AVIX"), std::string::npos);
    EXPECT_EQ(HashesOf(extents, 'v'), HashesOf(joined, 'v'));
    EXPECT_TRUE(StreamBytes(extents, 'a') == StreamBytes(joined, 'a'));
    ExpectHeadersCountTheWhole(extents, each);
    clipwerk::media::CDecAVIAudio back;
    ASSERT_EQ(back.Open(extents.wstring()), 0);
    EXPECT_EQ(back.GetLength(), 15);   // frames 2..8 and 11..18 at 10 fps
    EXPECT_EQ(back.GetAudioLength(), 15 * 2205);
}

} // namespace
