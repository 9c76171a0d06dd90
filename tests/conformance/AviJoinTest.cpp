// AVI and WAV joins through clipwerk-cli: parts that a decoder cannot read with the first
// part's parameters are refused before anything is written, harmless differences join, and
// every part's sound stays on its picture, however many parts.

#include "Oracle.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include "tests/support/LargeFileLock.h"

#include <gtest/gtest.h>

using namespace conformance;
using testsupport::Fixture;

namespace {

std::string F(const std::string& name) { return Fixture(name).string(); }

struct MismatchRow {
    const char* name;
    const char* kind;     // "avi" or "wav"
    const char* first;
    const char* other;
    const char* differs;  // the words the detail names the difference by
};
void PrintTo(const MismatchRow& row, std::ostream* os) { *os << row.name; }

const MismatchRow kMismatches[] = {
    {"VideoCodec", "avi", "avi/mpeg4_mp3.avi", "avi/join_mjpeg.avi", "video codec MJPG, the first file FMP4"},
    {"PictureSize", "avi", "avi/mpeg4_mp3.avi", "avi/join_small.avi", "picture 32\u00D724, the first file 160\u00D7120"},
    {"FrameRate", "avi", "avi/mpeg4_mp3.avi", "avi/join_10fps.avi", "10.000 fps, the first file 15.000 fps"},
    {"Ac3AfterMp3", "avi", "avi/mpeg4_mp3.avi", "avi/join_ac3.avi", "sound AC-3, the first file MP3"},
    {"PcmAfterMp3", "avi", "avi/mpeg4_mp3.avi", "avi/join_pcm.avi", "sound PCM, the first file MP3"},
    {"StereoAfterMono", "avi", "avi/mpeg4_mp3.avi", "avi/join_mp3_stereo.avi", "2 channels, the first file 1"},
    {"SoundRate", "avi", "avi/mpeg4_mp3.avi", "avi/join_mp3_44k.avi", "44100 Hz, the first file 22050 Hz"},
    {"PcmBits", "avi", "avi/mjpeg_pcm.avi", "avi/join_pcm8.avi", "8 bits per sample, the first file 16"},
    {"WavPcm24AfterPcm16", "wav", "wav/pcm16.wav", "wav/pcm24.wav", "24 bits per sample, the first file 16"},
    {"WavImaAfterPcm", "wav", "wav/pcm16.wav", "wav/ima_adpcm.wav", "sound IMA ADPCM, the first file PCM"},
    {"WavStereoAfterMono", "wav", "wav/pcm16.wav", "wav/join_pcm16_stereo.wav", "2 channels, the first file 1"},
    {"WavRate", "wav", "wav/pcm16.wav", "wav/join_pcm16_44k.wav", "44100 Hz, the first file 22050 Hz"},
    {"WavAdpcmBlockSize", "wav", "wav/ms_adpcm.wav", "wav/join_ms_adpcm_512.wav", "blocks of 512 bytes, the first file 1024"},
    // A WAV join of an AVI file's sound compares the sound alone.
    {"WavOfAviSoundAfterPcm", "wav", "wav/pcm16.wav", "avi/mpeg4_mp3.avi", "sound MP3, the first file PCM"},
};

class AviJoinMismatch : public ::testing::TestWithParam<MismatchRow> {};

TEST_P(AviJoinMismatch, IsRefusedWithTheFileAndTheDifferenceAndWritesNothing)
{
    const MismatchRow& row = GetParam();
    const fs::path dir = testsupport::TempDir(std::string("conformance_join_mismatch_") + row.name);
    const fs::path out = dir / (std::string("out.") + row.kind);
    // The differing part in the middle: the first part would already be copied if the
    // check came late.
    const auto r = RunCli({row.kind, "link", F(row.first), F(row.first), F(row.other), "-o", out.string(), "-q"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("1302"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(F(row.other) + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(row.differs), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir)) << "a refused join leaves nothing behind";
}

INSTANTIATE_TEST_SUITE_P(Rows, AviJoinMismatch, ::testing::ValuesIn(kMismatches),
                         [](const auto& info) { return std::string(info.param.name); });

struct HarmlessRow {
    const char* name;
    const char* kind;
    const char* first;
    const char* other;
};
void PrintTo(const HarmlessRow& row, std::ostream* os) { *os << row.name; }

const HarmlessRow kHarmless[] = {
    {"Mp3Bitrate", "avi", "avi/mpeg4_mp3.avi", "avi/join_mp3_64k.avi"},
    {"VbrAfterCbrMp3", "avi", "avi/mpeg4_mp3.avi", "avi/join_mp3_vbr.avi"},
    {"MencoderCbrLayoutMp3", "avi", "avi/mpeg4_mp3.avi", "avi/join_mp3_cbr_mencoder.avi"},
    {"RoundedFrameRate", "avi", "avi/ntsc_gop45.avi", "avi/join_ntsc_2997.avi"},
    {"WavMp3Bitrate", "wav", "wav/mp3.wav", "wav/join_mp3_128k.wav"},
    {"WavVbrMp3", "wav", "wav/mp3.wav", "wav/join_mp3_vbr.wav"},
};

class AviJoinHarmless : public ::testing::TestWithParam<HarmlessRow> {};

// The last part's sound is copied whole, so its packets end the output's sound; every
// picture of both parts is there.
TEST_P(AviJoinHarmless, JoinsAndKeepsEveryPicture)
{
    const HarmlessRow& row = GetParam();
    const fs::path dir = testsupport::TempDir(std::string("conformance_join_harmless_") + row.name);
    const fs::path out = dir / (std::string("out.") + row.kind);
    const auto r = RunCli({row.kind, "link", F(row.first), F(row.other), "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    EXPECT_EQ(HashesOf(out, 'v'), Concat({HashesOf(F(row.first), 'v'), HashesOf(F(row.other), 'v')}));
    const auto sound = HashesOf(out, 'a');
    const auto last = HashesOf(F(row.other), 'a');
    ASSERT_GE(sound.size(), last.size());
    EXPECT_EQ(std::vector<std::string>(sound.end() - static_cast<std::ptrdiff_t>(last.size()), sound.end()), last);
}

INSTANTIATE_TEST_SUITE_P(Rows, AviJoinHarmless, ::testing::ValuesIn(kHarmless),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- sync ------------------------------------------------------------------------------

struct SyncRow {
    const char* name;
    std::vector<std::string> parts;
};
void PrintTo(const SyncRow& row, std::ostream* os) { *os << row.name; }

std::vector<std::string> Times(const std::string& fixture, size_t n) { return std::vector<std::string>(n, fixture); }

const SyncRow kSyncRows[] = {
    // avimux: sound ahead of the video and 26 ms past its end
    {"TwoAvimuxMp3Parts", Times("avi/gst_mpeg4_mp3vbr.avi", 2)},
    // mencoder: 0.25 s more sound than picture in every part
    {"TenMencoderMp3Parts", Times("avi/mencoder_x264_mp3vbr.avi", 10)},
    // ffmpeg: sound 8 ms past the picture
    {"ThreeFfmpegMp3Parts", {"avi/mpeg4_mp3.avi", "avi/mpeg4_mp3_b.avi", "avi/mpeg4_mp3.avi"}},
    // a part without sound, and one whose sound ends 0.3 s before its picture: silent MP3
    // frames in their place
    {"Mp3PartsAroundOneWithoutSound",
     {"avi/mpeg4_mp3.avi", "avi/mpeg4_only.avi", "avi/join_short_mp3.avi", "avi/mpeg4_mp3_b.avi"}},
    // mencoder's CBR MP3, several frames a chunk, between parts of one frame a chunk: its
    // frames become chunks of their own
    {"CbrLayoutMp3BetweenFrameChunkParts",
     {"avi/mpeg4_mp3.avi", "avi/join_mp3_cbr_mencoder.avi", "avi/mpeg4_mp3_b.avi"}},
    // the same first: the output stores a frame per chunk, so that another bitrate after it
    // keeps its time and no part ends inside a frame
    {"Mp3OfOtherBitratesAfterACbrLayoutPart",
     {"avi/join_mp3_cbr_mencoder.avi", "avi/join_mp3_64k.avi", "avi/join_mp3_cbr_mencoder.avi"}},
    // avimux's AC-3 stored as bytes, 26 ms more sound than picture: the first part's sound
    // gives way where a frame begins, so the second part's frames follow whole ones
    {"TwoAvimuxAc3ByteParts", Times("avi/cut_gst_ac3.avi", 2)},
    // 300 parts of 0.6 s of picture and 0.575 s of sound: without silence the last part's
    // sound would start 7.5 s early
    {"ThreeHundredTinyMp3Parts", Times("avi/join_tiny_mp3.avi", 300)},
};

class AviJoinSync : public ::testing::TestWithParam<SyncRow> {};

TEST_P(AviJoinSync, EveryPartsSoundStartsWithItsPicture)
{
    const SyncRow& row = GetParam();
    const fs::path dir = testsupport::TempDir(std::string("conformance_join_sync_") + row.name);
    std::vector<std::string> args = {"avi", "link"};
    std::vector<fs::path> parts;
    for (const std::string& part : row.parts) {
        args.push_back(F(part));
        parts.push_back(Fixture(part));
    }
    const fs::path out = dir / "out.avi";
    args.insert(args.end(), {"-o", out.string(), "-q"});
    const auto r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    ExpectPartsInSync(out, parts);
}

INSTANTIATE_TEST_SUITE_P(Rows, AviJoinSync, ::testing::ValuesIn(kSyncRows),
                         [](const auto& info) { return std::string(info.param.name); });

// PCM and A-law are cut at the sample: the sound of each part is its own, up to the sample
// where its picture ends, with silence where it is shorter.
TEST(AviJoinSync, SampleSoundIsCutAndFilledAtThePictureEnds)
{
    const fs::path dir = testsupport::TempDir("conformance_join_sync_samples");
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        std::function<std::string(const std::vector<std::string>& sounds)> expected;
    };
    const Case cases[] = {
        // 8,000 A-law samples a second, 2.048 s of sound under 2 s of picture
        {"alaw", Times("avi/gst_mpeg4_alaw.avi", 2),
         [](const std::vector<std::string>& s) { return s[0].substr(0, 16000) + s[1]; }},
        // 0.7 s of 16-bit sound under 1 s of picture, at 22,050 Hz
        {"short", {"avi/join_short_pcm.avi", "avi/join_pcm.avi", "avi/join_short_pcm.avi"},
         [](const std::vector<std::string>& s) {
             const std::string silence(2 * 22050 - s[0].size(), '\0');
             return s[0] + silence + s[1] + s[2];
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"avi", "link"};
        std::vector<std::string> sounds;
        for (const std::string& part : c.parts) {
            args.push_back(F(part));
            sounds.push_back(StreamBytes(Fixture(part), 'a'));
        }
        const fs::path out = dir / (std::string(c.name) + ".avi");
        args.insert(args.end(), {"-o", out.string(), "-q"});
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(CleanOutputProblems(out), "");
        EXPECT_TRUE(StreamBytes(out, 'a') == c.expected(sounds));
    }
}

} // namespace

namespace {

// ffmpeg writes an empty chunk for each AC-3 frame missing from its input (chunks 2 and 3
// here): the join copies them as the empty chunks they are and goes on with the sound
// after them, where it once stopped.
TEST(AviJoinEmptyChunks, AreCopiedAndTheSoundAfterThemKept)
{
    const fs::path dir = testsupport::TempDir("conformance_join_empty_chunks");
    const fs::path out = dir / "out.avi";
    const std::string part = F("avi/join_ac3_empty_chunks.avi");
    const auto r = RunCli({"avi", "link", part, part, "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    const auto sound = HashesOf(part, 'a');
    ASSERT_GT(sound.size(), 20u);
    // The first part's last frame lies past its picture and gives way to the second part.
    const std::vector<std::string> first(sound.begin(), sound.end() - 1);
    EXPECT_EQ(HashesOf(out, 'a'), Concat({first, sound}));
    // The WAV operations share one copy loop, which passes over them too.
    const fs::path extracted = dir / "extracted.wav";
    ASSERT_EQ(RunCli({"wav", "extract", part, "-o", extracted.string(), "-q"}).exitCode, 0);
    EXPECT_EQ(HashesOf(extracted, 'a'), sound);
    const fs::path linked = dir / "linked.wav";
    ASSERT_EQ(RunCli({"wav", "link", part, part, "-o", linked.string(), "-q"}).exitCode, 0);
    EXPECT_EQ(HashesOf(linked, 'a'), Concat({sound, sound}));
}

// AC-3 silence needs an encoder: a part without sound is joined, and the run says that the
// sound after it starts early.
TEST(AviJoinSilence, ThatCannotBeMadeIsWarnedAbout)
{
    const fs::path dir = testsupport::TempDir("conformance_join_no_silence");
    const fs::path out = dir / "out.avi";
    const auto r = RunCli({"avi", "link", F("avi/join_ac3.avi"), F("avi/mpeg4_only.avi"), F("avi/join_ac3.avi"), "-o",
                           out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: Silence cannot be made in this sound format"), std::string::npos) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    // With silence that can be made there is no warning.
    const auto mp3 = RunCli({"avi", "link", F("avi/mpeg4_mp3.avi"), F("avi/mpeg4_only.avi"), "-o",
                             (dir / "mp3.avi").string(), "-q"});
    ASSERT_EQ(mp3.exitCode, 0) << mp3.err;
    EXPECT_EQ(mp3.err.find("warning"), std::string::npos) << mp3.err;
}

} // namespace

namespace {

// sox's GSM 6.10 file ends in 1 byte of a 65-byte block: left out where another file
// follows, so that file's blocks stay blocks.
TEST(WavJoinPartialBlock, IsLeftOutWhereAnotherFileFollows)
{
    const fs::path dir = testsupport::TempDir("conformance_wav_join_partial_block");
    const fs::path out = dir / "out.wav";
    const std::string part = F("wav/join_gsm_sox.wav");
    const auto r = RunCli({"wav", "link", part, part, "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string sound = StreamBytes(part, 'a');
    ASSERT_EQ(sound.size() % 65, 1u);
    EXPECT_TRUE(StreamBytes(out, 'a') == sound.substr(0, sound.size() - 1) + sound);
    // The decoder meets the same single short block at the end as in the file itself.
    const auto shortBlocks = [](const fs::path& file) {
        const std::string err = testsupport::DecodeErrors(file).err;
        size_t n = 0;
        for (size_t at = err.find("too small"); at != std::string::npos; at = err.find("too small", at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(shortBlocks(out), shortBlocks(part));
    EXPECT_EQ(shortBlocks(out), 1u);
}

} // namespace

namespace {

std::string TailOf(const fs::path& file, size_t n)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(n), std::ios::end);
    std::string tail(n, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(n));
    return tail;
}

// ffmpeg's RF64 file and the same as BW64 are read as the WAV files they are.
TEST(WavRf64, SmallRf64AndBw64FilesJoinAsWavFiles)
{
    const fs::path dir = testsupport::TempDir("conformance_wav_rf64_small");
    const fs::path out = dir / "out.wav";
    const auto r = RunCli({"wav", "link", F("wav/join_rf64.wav"), F("wav/join_bw64.wav"), F("wav/pcm16.wav"), "-o",
                           out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    const std::string rf64 = StreamBytes(Fixture("wav/join_rf64.wav"), 'a');
    ASSERT_EQ(rf64.size(), 22050u);   // 0.5 s at 22,050 Hz, 16-bit mono
    EXPECT_TRUE(StreamBytes(out, 'a') == rf64 + StreamBytes(Fixture("wav/join_bw64.wav"), 'a') +
                                             StreamBytes(Fixture("wav/pcm16.wav"), 'a'));
    const auto info = RunCli({"info", F("wav/join_bw64.wav")});
    EXPECT_NE(info.out.find("duration: 0.500 s"), std::string::npos) << info.out;
}

// Past 4 GiB a WAV file is an RF64 file. Reading one costs nothing (its data is a hole);
// the join writes 4.3 GB, a few seconds.
TEST(WavRf64, LargeFilesAreReadAndALargeOutputIsWrittenAsRf64)
{
    const fs::path dir = testsupport::TempDir("conformance_wav_rf64");
    constexpr uint64_t kBig = (uint64_t{5} << 30) + 2;   // 5 GiB of data
    const fs::path big = SparseWav(dir / "big_rf64.wav", kBig, true);
    const auto info = RunCli({"info", big.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    char duration[64];
    std::snprintf(duration, sizeof duration, "duration: %.3f s", static_cast<double>(kBig) / 44100);
    EXPECT_NE(info.out.find(duration), std::string::npos) << info.out;
    fs::remove(big);

    // A RIFF file whose data size says all bits set runs to the end of the file, 4.3 GB here;
    // joined with a small RF64 and a small BW64 file it makes an RF64 output, which takes
    // 4.3 GB of disk while the test runs: without that room it cannot run.
    constexpr uint64_t kLarge = uint64_t{4300} << 20;
    const testsupport::CLargeFileLock oneAtATime(dir.parent_path());
    if (fs::space(dir).available < kLarge + (uint64_t{4} << 30)) {
        GTEST_SKIP() << "needs 8.6 GB of free disk space (the output and room for others) in " << dir;
    }
    struct CRemove {
        fs::path dir;
        ~CRemove() { fs::remove_all(dir); }
    } remove{dir};
    const fs::path large = SparseWav(dir / "large_riff.wav", kLarge, false);
    const fs::path out = dir / "out.wav";
    const auto r = RunCli({"wav", "link", large.string(), F("wav/join_rf64.wav"), F("wav/join_bw64.wav"), "-o",
                           out.string(), "-q"});
    fs::remove(large);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string small = StreamBytes(Fixture("wav/join_rf64.wav"), 'a');
    std::ifstream head(out, std::ios::binary);
    char form[4];
    head.read(form, 4);
    EXPECT_EQ(std::string(form, 4), "RF64");
    const double seconds = std::stod(testsupport::ProbeValue(out, "stream=duration", "a:0"));
    EXPECT_NEAR(seconds, static_cast<double>(kLarge + 2 * small.size()) / 44100, 0.001);
    EXPECT_TRUE(TailOf(out, 2 * small.size()) == small + StreamBytes(Fixture("wav/join_bw64.wav"), 'a'));
    fs::remove(out);
}

} // namespace

namespace {

// Of several sound streams the operations take the last unless --audio N names another;
// info says which one is taken.
TEST(AviSoundStreamChoice, InfoNamesTheStreamUsedAndAudioChoosesAnother)
{
    const fs::path dir = testsupport::TempDir("conformance_avi_sound_choice");
    const std::string two = F("avi/raw_two_audio.avi");   // PCM (stream 1), then IMA ADPCM (stream 2)
    const auto lastUsed = RunCli({"info", two});
    EXPECT_NE(lastUsed.out.find("4 blocks, used\n"), std::string::npos) << lastUsed.out;
    const auto firstUsed = RunCli({"info", "--audio", "1", two});
    EXPECT_NE(firstUsed.out.find("11025 blocks, used\n"), std::string::npos) << firstUsed.out;
    EXPECT_EQ(RunCli({"info", F("avi/mpeg4_mp3.avi")}).out.find("used"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        std::string expected;   // the output's sound
    };
    const std::string pcm = StreamBytes(two, 'a', 0);
    const std::string ima = StreamBytes(two, 'a', 1);
    const Case cases[] = {
        {{"avi", "split-audio", "--audio", "1", two}, pcm},
        {{"avi", "split-audio", "--audio=2", two}, ima},
        {{"avi", "link", "--audio", "1", two, two}, pcm + pcm},
        {{"wav", "link", "--audio", "1", two, two}, pcm + pcm},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path out = dir / ("out" + std::to_string(n++) + (c.args[0] == "wav" || c.args[1] == "split-audio" ? ".wav" : ".avi"));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out.string(), "-q"});
        const auto r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(StreamBytes(out, 'a') == c.expected) << args[1];
    }
    // A stream the file does not have: no sound to take.
    const auto none = RunCli({"avi", "split-audio", "--audio", "3", two, "-o", (dir / "none.wav").string(), "-q"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("1201"), std::string::npos) << none.err;
    EXPECT_EQ(RunCli({"flv", "link", "--audio", "1", F("flv/flv1_mp3.flv"), "-o", (dir / "x.flv").string()}).exitCode, 2);
}

} // namespace

namespace {

// A video whose stream header starts it at frame 5 (dwStart): its frames are numbered 5 to
// 34, and a join keeps all of them.
TEST(AviJoinStart, AVideoThatStartsLateKeepsEveryFrame)
{
    const fs::path dir = testsupport::TempDir("conformance_join_late_video");
    const fs::path source = Fixture("avi/mpeg4_only.avi");
    const long long strh = FindInFile(source, "strh");
    ASSERT_GT(strh, 0);
    const std::string five("\x05\x00\x00\x00", 4);
    const fs::path late = PatchedCopy(source, dir, strh + 8 + 28, five);
    const fs::path out = dir / "out.avi";
    const auto r = RunCli({"avi", "link", late.string(), late.string(), "-o", out.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CleanOutputProblems(out), "");
    const auto frames = HashesOf(late, 'v');
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(HashesOf(out, 'v'), Concat({frames, frames}));
}

} // namespace
