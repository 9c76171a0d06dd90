// AVI and WAV joins through clipwerk-cli: parts that a decoder cannot read with the first
// part's parameters are refused before anything is written, harmless differences join, and
// every part's sound stays on its picture, however many parts.

#include "Oracle.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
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

// One part of a join of sound stored a frame per chunk, as ffmpeg reads it.
struct PartPackets {
    std::vector<FilePacket> video;
    std::vector<FilePacket> sound;
    double videoBase = 0;   // seconds per video pts unit
    double soundBase = 0;
    long long frames = 0;
};

PartPackets ReadPartPackets(const fs::path& file)
{
    PartPackets p;
    for (const FilePacket& packet : FilePackets(file)) {
        (packet.kind == 'v' ? p.video : p.sound).push_back(packet);
    }
    p.videoBase = TimeBase(file, 'v');
    p.soundBase = TimeBase(file, 'a');
    // Frames as the header counts them: ffmpeg passes over empty ones.
    if (p.videoBase > 0) {
        p.frames = std::stoll(testsupport::ProbeValue(file, "stream=nb_frames", "v:0"));
    }
    return p;
}

// A join repeats its parts: each file is read once.
const PartPackets& PacketsOf(const fs::path& file)
{
    static std::map<std::string, PartPackets> read;
    auto it = read.find(file.string());
    if (it == read.end()) {
        it = read.emplace(file.string(), ReadPartPackets(file)).first;
    }
    return it->second;
}

// Checks a join of the parts: every picture of every part in order; for each part its
// sound starts within one sound frame, and no more than 40 ms, of where its picture starts
// plus the lead its sound had in the part; its sound packets follow in order, and those
// left out of all but the last part start no earlier than half a frame before the part's
// picture ends. Returns the largest offset seen, in seconds.
double ExpectPartsInSync(const fs::path& out, const std::vector<fs::path>& parts)
{
    const PartPackets joined = ReadPartPackets(out);
    std::vector<std::string> pictures;
    size_t at = 0;
    double pictureStart = 0;
    double worst = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE("part " + std::to_string(k));
        const PartPackets& part = PacketsOf(parts[k]);
        for (const FilePacket& v : part.video) {
            pictures.push_back(v.md5);
        }
        const double pictureLength = static_cast<double>(part.frames) * part.videoBase;
        if (!part.sound.empty()) {
            const double frame = part.soundBase;   // one sound frame a chunk: one pts unit
            const double first = part.sound[0].pts * part.soundBase;
            // (ffprobe gives no pts for H.264 in AVI; its first frame is frame 0.)
            const double lead = first - std::max<long long>(part.video[0].pts, 0) * part.videoBase;
            while (at < joined.sound.size() && joined.sound[at].md5 != part.sound[0].md5) {
                ++at;
            }
            if (at == joined.sound.size()) {
                ADD_FAILURE() << "the part's sound is missing";
                return 1e9;
            }
            const double offset = joined.sound[at].pts * joined.soundBase - (pictureStart + lead);
            EXPECT_LE(std::fabs(offset), std::min(frame, 0.040)) << "offset " << offset;
            worst = std::max(worst, std::fabs(offset));
            size_t kept = 0;
            while (kept < part.sound.size() && at < joined.sound.size() &&
                   joined.sound[at].md5 == part.sound[kept].md5) {
                ++kept;
                ++at;
            }
            if (k + 1 == parts.size()) {
                EXPECT_EQ(kept, part.sound.size());
            } else if (kept < part.sound.size()) {
                EXPECT_GE(part.sound[kept].pts * part.soundBase - first + lead, pictureLength - frame / 2);
            }
        }
        pictureStart += pictureLength;
    }
    EXPECT_EQ(Hashes(FilePackets(out), 'v'), pictures);
    return worst;
}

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

void Put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void Put64(std::string& b, size_t at, uint64_t v)
{
    Put32(b, at, static_cast<uint32_t>(v));
    Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// A 16-bit mono 22,050 Hz WAV file of dataBytes bytes of silence, written as its headers
// and a hole (a sparse file: nothing of the data takes disk space). rf64: an RF64 file with
// its sizes in a ds64 chunk; otherwise a RIFF file whose data size says 0xFFFFFFFF, as a
// writer that could not seek back leaves it.
fs::path SparseWav(const fs::path& path, uint64_t dataBytes, bool rf64)
{
    std::string h;
    h += rf64 ? "RF64" : "RIFF";
    h += std::string(4, '\xFF');
    h += "WAVE";
    if (rf64) {
        h += "ds64";
        h += std::string(4 + 28, '\0');
        Put32(h, h.size() - 32, 28);
    }
    const size_t fmt = h.size();
    h += "fmt " + std::string(4 + 16, '\0');
    Put32(h, fmt + 4, 16);
    Put32(h, fmt + 8, 0x00010001);      // PCM, 1 channel
    Put32(h, fmt + 12, 22050);
    Put32(h, fmt + 16, 44100);
    Put32(h, fmt + 20, 0x00100002);     // 2-byte blocks, 16 bits
    h += "data" + std::string(4, '\xFF');
    if (rf64) {
        Put64(h, 20, h.size() + dataBytes - 8);
        Put64(h, 28, dataBytes);
        Put64(h, 36, dataBytes / 2);
    }
    std::ofstream(path, std::ios::binary).write(h.data(), static_cast<std::streamsize>(h.size()));
    fs::resize_file(path, h.size() + dataBytes);
    return path;
}

std::string TailOf(const fs::path& file, size_t n)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(n), std::ios::end);
    std::string tail(n, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(n));
    return tail;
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
    // joined with a small RF64 and a small BW64 file it makes an RF64 output.
    constexpr uint64_t kLarge = uint64_t{4300} << 20;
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
