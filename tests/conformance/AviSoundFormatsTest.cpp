// Compressed sound in the AVI and WAV operations, through clipwerk-cli. Raw AAC of AVI files:
// the sound separation writes it as an ADTS file that ffprobe reads as AAC with every packet
// of the input, a name that says another format is refused before anything is written, and
// the WAV operations refuse AAC input with a numbered error that names the file. AC-3 and
// MPEG audio (also VBR with nAvgBytesPerSec 0): WAV joins keep every frame of every part.

#include "Oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace conformance;
using testsupport::Fixture;

namespace {

// The raw frames of an ADTS file: its packets without their headers, as an AVI stores them.
std::vector<std::string> RawAacHashes(const fs::path& adts)
{
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-i", adts.string(), "-map", "0:a", "-c", "copy", "-bsf:a",
                                     "aac_adtstoasc", "-f", "framemd5", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> hashes;
    size_t at = 0;
    for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        // stream, dts, pts, duration, size, hash[, S=n, side data size, its hash]
        const std::string line = r.out.substr(at, end - at);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {
        }
        hashes.push_back(field.substr(field.find_first_not_of(' ')));
    }
    return hashes;
}

struct AacSource {
    const char* name;
    const char* fixture;
    const char* channels;
};

void PrintTo(const AacSource& c, std::ostream* os) { *os << c.name; }

class AacSplitAudio : public ::testing::TestWithParam<AacSource> {};

TEST_P(AacSplitAudio, IsAnAdtsFileWithEveryPacketOfTheInput)
{
    const AacSource& c = GetParam();
    const fs::path dir = testsupport::TempDir(std::string("aac_split_") + c.name);
    // Without -o the proposed name gets the extension of what is written.
    const fs::path input = dir / fs::path(c.fixture).filename();
    fs::copy_file(Fixture(c.fixture), input);
    const auto r = RunCli({"avi", "split-audio", input.string(), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path out = dir / (input.stem().string() + "_cut.aac");
    ASSERT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir / (input.stem().string() + "_cut.wav")));
    EXPECT_EQ(testsupport::ProbeValue(out, "format=format_name"), "aac");
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), "aac");
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=channels", "a:0"), c.channels);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=sample_rate", "a:0"),
              testsupport::ProbeValue(input, "stream=sample_rate", "a:0"));
    const auto hashes = testsupport::PacketHashesOfType(input, 'a');
    ASSERT_FALSE(hashes.empty());
    EXPECT_EQ(RawAacHashes(out), hashes);
    EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
}

const AacSource kAacSources[] = {
    {"Ffmpeg", "avi/aac_ffmpeg.avi", "1"},
    {"GstreamerStereo", "avi/aac_gst_stereo.avi", "2"},
};
INSTANTIATE_TEST_SUITE_P(Writers, AacSplitAudio, ::testing::ValuesIn(kAacSources),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AacRefusals, AreNumberedNameTheFileAndWriteNothing)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;   // "DIR/" is the case's empty folder
        int code;
        const char* named;               // a file name the message must show
    };
    const std::string aac = Fixture("avi/aac_ffmpeg.avi").string();
    const std::string rawWav = Fixture("wav/aac_raw_ffmpeg.wav").string();
    const Row rows[] = {
        {"AacUnderAWavName", {"avi", "split-audio", aac, "-o", "DIR/out.wav"}, 1375, "out.wav"},
        {"PcmUnderAnAacName", {"avi", "split-audio", Fixture("avi/mjpeg_pcm.avi").string(), "-o", "DIR/out.aac"}, 1375,
         "out.aac"},
        {"ConfigurationAdtsCannotCarry",
         {"avi", "split-audio", Fixture("avi/aac_no_adts_config.avi").string(), "-o", "DIR/out.aac"}, 1377,
         "aac_no_adts_config.avi"},
        {"FramesRunTogetherInAWav", {"avi", "split-audio", rawWav, "-o", "DIR/out.aac"}, 1377, "aac_raw_ffmpeg.wav"},
        {"WavExtractOfAnAviWithAac", {"wav", "extract", aac, "-o", "DIR/out.wav"}, 1376, "aac_ffmpeg.avi"},
        {"WavExtractPlanOfAWavWithAac", {"wav", "extract", rawWav, "--plan", "-o", "DIR/out.wav"}, 1376,
         "aac_raw_ffmpeg.wav"},
        {"WavLinkWithAacSecond", {"wav", "link", Fixture("wav/pcm16.wav").string(), aac, "-o", "DIR/out.wav"}, 1376,
         "aac_ffmpeg.avi"},
        {"WavSplitOfAac", {"wav", "split", aac, "--parts", "2", "-o", "DIR/out.wav"}, 1376, "aac_ffmpeg.avi"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path dir = testsupport::TempDir(std::string("aac_refused_") + row.name);
        std::vector<std::string> args = row.args;
        for (std::string& a : args) {
            if (a.rfind("DIR/", 0) == 0) {
                a = (dir / a.substr(4)).string();
            }
        }
        args.push_back("-q");
        const auto r = RunCli(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        char caption[32];
        std::snprintf(caption, sizeof caption, "No.%04d", row.code);
        EXPECT_NE(r.err.find(caption), std::string::npos) << r.err;
        if (row.named != nullptr) {
            EXPECT_NE(r.err.find(row.named), std::string::npos) << r.err;
        }
        EXPECT_TRUE(fs::is_empty(dir)) << r.err;
    }
}

TEST(WavLinkOfFramedSound, KeepsEveryFrameOfEveryPartAndDecodes)
{
    struct Row {
        const char* name;
        const char* first;
        const char* second;
    };
    const Row rows[] = {
        // nBlockAlign 3840 over 256-byte frames: the first part ends inside a "block".
        {"FfmpegAc3Twice", "wav/cut_ffmpeg_ac3.wav", "wav/cut_ffmpeg_ac3.wav"},
        {"Ac3OfAnAvimuxFileThenAWav", "avi/cut_gst_ac3.avi", "wav/cut_ffmpeg_ac3.wav"},
        {"VbrMp3WithoutByteRateThenAnother", "wav/mp3_vbr_3s.wav", "wav/join_mp3_vbr.wav"},
        {"CbrMp3ThenVbrMp3WithoutByteRate", "wav/mp3.wav", "wav/mp3_vbr_3s.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path dir = testsupport::TempDir(std::string("wav_link_framed_") + row.name);
        const fs::path out = dir / "out.wav";
        const auto r = RunCli({"wav", "link", Fixture(row.first).string(), Fixture(row.second).string(), "-o",
                               out.string(), "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(CleanOutputProblems(out), "");
        EXPECT_EQ(HashesOf(out, 'a'), Concat({HashesOf(Fixture(row.first), 'a'), HashesOf(Fixture(row.second), 'a')}));
        // The duration players take from the byte rate is that of both parts, within two
        // frames (each part's rate is a whole number of bytes per second).
        double played = 0;
        for (const auto& p : testsupport::Packets(out)) {
            played += static_cast<double>(p.duration);
        }
        const double tb = TimeBase(out, 'a');
        const double frame = static_cast<double>(testsupport::Packets(out).front().duration) * tb;
        EXPECT_NEAR(std::stod(testsupport::ProbeValue(out, "format=duration")), played * tb, 2 * frame);
        // A byte rate of 0 is derived, not copied: players need it to place the sound.
        const std::string bytes = ReadAll(out);
        const size_t fmt = bytes.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        EXPECT_NE(bytes.substr(fmt + 16, 4), std::string(4, '\0'));
    }
}

// A part cut off inside its last frame (a download or copy that stopped): the piece of a
// frame is left out, so the next part's first frame is whole and the join decodes.
TEST(WavLinkOfFramedSound, LeavesOutAPartsLastFrameCutShort)
{
    for (const char* fixture : {"wav/cut_ffmpeg_ac3.wav", "wav/mp3.wav"}) {
        SCOPED_TRACE(fixture);
        const fs::path dir = testsupport::TempDir(std::string("wav_link_cut_short_") + fs::path(fixture).stem().string());
        const fs::path whole = Fixture(fixture);
        const fs::path cut = TruncatedCopy(whole, dir, static_cast<long long>(fs::file_size(whole)) - 100);
        const fs::path out = dir / "out.wav";
        const auto r = RunCli({"wav", "link", cut.string(), whole.string(), "-o", out.string(), "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(CleanOutputProblems(out), "");
        auto kept = HashesOf(cut, 'a');
        ASSERT_FALSE(kept.empty());
        kept.pop_back();   // the piece of a frame
        EXPECT_EQ(HashesOf(out, 'a'), Concat({kept, HashesOf(whole, 'a')}));
    }
}

} // namespace
