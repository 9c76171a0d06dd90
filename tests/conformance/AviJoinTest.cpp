// AVI and WAV joins through clipwerk-cli: parts that a decoder cannot read with the first
// part's parameters are refused before anything is written, harmless differences join, and
// every part's sound stays on its picture, however many parts.

#include "Oracle.h"

#include <cmath>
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

} // namespace
