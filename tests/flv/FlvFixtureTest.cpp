// The library on files written by ffmpeg, judged by ffprobe and ffmpeg. Only the public
// interface of libtagloom is used here, as the program uses it.
#include "tests/support/CutOracle.h"
#include "tests/support/MediaProbe.h"
#include "flv/include/Tagloom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>

using testsupport::DecodedHashes;
using testsupport::Fixture;

namespace {

// A fresh folder for the running test alone: ctest runs tests in parallel processes.
std::filesystem::path Dir()
{
    static std::map<std::string, std::filesystem::path> made;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("flv_fixtures_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    auto it = made.find(name);
    if (it == made.end()) {
        it = made.emplace(name, testsupport::TempDir(name)).first;
    }
    return it->second;
}

std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A packet as ffprobe reads it, in file order. ffprobe also sees leading inter frames,
// which a stream copy by ffmpeg would drop before the first key frame.
struct ProbedPacket {
    char type = '?'; // 'v' or 'a'
    long long pts = 0; // the decoding time: an FLV tag's timestamp, rising also with B-frames
    bool key = false;
    std::string md5;
};

std::vector<ProbedPacket> ProbedPackets(const std::filesystem::path& file)
{
    std::map<int, char> types;
    {
        const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type", "-of",
                                         "csv=p=0", file.string()});
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto comma = line.find(',');
            if (comma != std::string::npos) {
                types[std::stoi(line.substr(0, comma))] = line.substr(comma + 1, 1)[0];
            }
        }
    }
    std::vector<ProbedPacket> packets;
    const auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,dts,flags,data_hash",
                                     "-show_data_hash", "md5", "-of", "csv=p=0", file.string()});
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            f.push_back(field);
        }
        if (f.size() < 4) {
            continue;
        }
        ProbedPacket p;
        p.type = types[std::stoi(f[0])];
        p.pts = std::stoll(f[1]);
        p.key = f[2].find('K') != std::string::npos;
        p.md5 = f[3].substr(f[3].find(':') + 1);
        packets.push_back(p);
    }
    return packets;
}

std::vector<std::string> Hashes(const std::vector<ProbedPacket>& packets, char type)
{
    std::vector<std::string> h;
    for (const ProbedPacket& p : packets) {
        if (p.type == type) {
            h.push_back(p.md5);
        }
    }
    return h;
}

template <typename T>
std::vector<T> Concat(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ExpectProbesClean(const std::filesystem::path& file)
{
    const auto probe = testsupport::ProbeErrors(file);
    EXPECT_EQ(probe.exitCode, 0) << file;
    EXPECT_EQ(probe.err, "") << file;
}

// Whether the decoding times of every stream rise strictly.
bool StrictlyRising(const std::vector<ProbedPacket>& packets)
{
    std::map<char, long long> last;
    for (const auto& p : packets) {
        if (last.count(p.type) && p.pts <= last[p.type]) {
            return false;
        }
        last[p.type] = p.pts;
    }
    return true;
}

// Timestamps of every stream rise strictly; or never fall, for an input whose own decoding
// times repeat (GStreamer gives the first frames before a B-frame the same time 0).
void ExpectRisingTimestamps(const std::vector<ProbedPacket>& packets, bool strictly = true)
{
    std::map<char, long long> last;
    for (const auto& p : packets) {
        if (last.count(p.type)) {
            if (strictly) {
                EXPECT_GT(p.pts, last[p.type]) << p.type;
            } else {
                EXPECT_GE(p.pts, last[p.type]) << p.type;
            }
        }
        last[p.type] = p.pts;
    }
}

class FlvFixture : public testing::TestWithParam<std::string> {
protected:
    std::filesystem::path In() const { return Fixture("flv/" + GetParam() + ".flv"); }
    std::filesystem::path Out(const std::string& suffix) const { return Dir() / (GetParam() + suffix); }
};

// All decoded samples of the first audio stream, as 16-bit PCM.
std::string DecodedSamples(const std::filesystem::path& file)
{
    const auto r = testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0",
                                     "-f", "s16le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

void ExpectDecodesClean(const std::filesystem::path& file)
{
    const auto decode = testsupport::DecodeErrors(file);
    EXPECT_EQ(decode.exitCode, 0) << file;
    EXPECT_EQ(decode.err, "") << file;
}

const std::vector<std::string> kAll = {"flv1_mp3",     "flv1_mp3_b", "flv1_pcm",     "flv1_adpcm", "screen",
                                       "audio_only",   "video_only", "h264_aac",     "h264_mp3",   "flv1_aac",
                                       "h264_bframes", "gst_flvmux", "flv1_alaw",    "h264_aac_late_video",
                                       "h264_aac_final_header_tag", "gst_flvmux_bframes"};

} // namespace

TEST_P(FlvFixture, SaveAsKeepsEveryPacket)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(In().wstring()), 0) << std::string(f.GetErrorMessageFormatted().begin(), f.GetErrorMessageFormatted().end());
    const auto out = Out("_saved.flv");
    ASSERT_EQ(f.SaveAs(out.wstring()), 0);
    ExpectProbesClean(out);
    ExpectDecodesClean(out);
    const auto in = ProbedPackets(In());
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'v'), Hashes(in, 'v'));
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), Hashes(in, 'a'));
    // Composition times survive: the pictures come out in the same order and number.
    EXPECT_EQ(DecodedHashes(out, 'v'), DecodedHashes(In(), 'v'));
}

// The tags an extraction keeps, worked out from ffprobe's view of the input.
std::vector<ProbedPacket> ExpectedCut(const std::vector<ProbedPacket>& in, long long start, long long end)
{
    std::vector<testsupport::CutPacket> packets;
    for (const auto& p : in) {
        packets.push_back({p.type, p.pts, p.key});
    }
    std::vector<ProbedPacket> kept;
    for (size_t i : testsupport::KeptByCut(packets, start, end)) {
        kept.push_back(in[i]);
    }
    return kept;
}

TEST_P(FlvFixture, ExtractKeepsTheWidenedRange)
{
    const auto in = ProbedPackets(In());
    // A start between key frames and an end inside; a start on a key frame, end beyond.
    for (const auto& [start, end] : {std::pair{500u, 1300u}, std::pair{1000u, 60000u}}) {
        SCOPED_TRACE(std::to_string(start) + "-" + std::to_string(end));
        CFlvFile f;
        ASSERT_EQ(f.Open(In().wstring()), 0);
        ASSERT_EQ(f.Extract(start, end), 0);
        const auto out = Out("_cut_" + std::to_string(start) + ".flv");
        ASSERT_EQ(f.SaveAs(out.wstring()), 0);
        ExpectProbesClean(out);
        const auto kept = ExpectedCut(in, start, end);
        ASSERT_FALSE(kept.empty());
        const auto written = ProbedPackets(out);
        EXPECT_EQ(Hashes(written, 'v'), Hashes(kept, 'v'));
        EXPECT_EQ(Hashes(written, 'a'), Hashes(kept, 'a'));
        ExpectRisingTimestamps(written, StrictlyRising(in));
        // A cut from a later key frame still carries what its decoders need to start there,
        // whatever the codec: its first picture is a key frame and every kept picture decodes.
        const auto firstVideo = std::find_if(written.begin(), written.end(), [](const auto& p) { return p.type == 'v'; });
        if (firstVideo != written.end()) {
            EXPECT_TRUE(firstVideo->key);
        }
        ExpectDecodesClean(out);
        EXPECT_EQ(DecodedHashes(out, 'v').size(), Hashes(kept, 'v').size());
        // The earlier stream starts at 0.
        ASSERT_FALSE(written.empty());
        long long earliest = written.front().pts;
        for (const auto& p : written) {
            earliest = std::min(earliest, p.pts);
        }
        EXPECT_EQ(earliest, 0);
    }
}

TEST_P(FlvFixture, AddJoinsTwoFilesEndToEnd)
{
    // flv1_mp3 joins its sibling of the same formats; every other file joins itself.
    const std::string other = GetParam() == "flv1_mp3" ? "flv1_mp3_b" : GetParam();
    const auto second = Fixture("flv/" + other + ".flv");
    CFlvFile a;
    CFlvFile b;
    ASSERT_EQ(a.Open(In().wstring()), 0);
    ASSERT_EQ(b.Open(second.wstring()), 0);
    ASSERT_EQ(a.Add(&b, true), 0);
    const auto out = Out("_joined.flv");
    ASSERT_EQ(a.SaveAs(out.wstring()), 0);
    ExpectProbesClean(out);
    const auto first = ProbedPackets(In());
    const auto next = ProbedPackets(second);
    const auto written = ProbedPackets(out);
    ExpectRisingTimestamps(written, StrictlyRising(first) && StrictlyRising(next));
    // Also with B-frames: no picture of the second file is shown before the first file's last.
    ExpectDecodesClean(out);
    EXPECT_EQ(Hashes(written, 'v'), Concat(Hashes(first, 'v'), Hashes(next, 'v')));
    EXPECT_EQ(Hashes(written, 'a'), Concat(Hashes(first, 'a'), Hashes(next, 'a')));
    // The stream copy of ffmpeg agrees where the output starts with a key frame.
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), Hashes(written, 'a'));
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvFixture, testing::ValuesIn(kAll));

class FlvMp3Fixture : public FlvFixture {};

TEST_P(FlvMp3Fixture, SaveAudioIsThePayloadsAndDecodes)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(In().wstring()), 0);
    const auto out = Out(".mp3");
    ASSERT_EQ(f.SaveAudio(out.wstring()), 0);
    // ffmpeg's raw data muxer writes the audio packets one after another.
    const auto raw = testsupport::Run(
        {"ffmpeg", "-v", "error", "-i", In().string(), "-map", "0:a", "-c", "copy", "-f", "data", "-"});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    ASSERT_FALSE(raw.out.empty());
    EXPECT_TRUE(Slurp(out) == raw.out);
    const auto decode = testsupport::DecodeErrors(out);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), "mp3");
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvMp3Fixture, testing::Values("flv1_mp3", "flv1_mp3_b", "audio_only"));

class FlvVideoFixture : public FlvFixture {};

TEST_P(FlvVideoFixture, SaveAVIDecodesWithEveryFrameAndTheExactRate)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(In().wstring()), 0);
    const auto out = Out(".avi");
    ASSERT_EQ(f.SaveAVI(out.wstring()), 0);
    ExpectProbesClean(out);
    const auto decode = testsupport::DecodeErrors(out);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
    std::vector<long long> pts;
    for (const ProbedPacket& p : ProbedPackets(In())) {
        if (p.type == 'v') {
            pts.push_back(p.pts);
        }
    }
    ASSERT_GE(pts.size(), 2u);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=nb_frames", "v:0"), std::to_string(pts.size()));
    // The rate the frames were made at (ffprobe's reading of the input's frame steps).
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=avg_frame_rate", "v:0"),
              testsupport::ProbeValue(In(), "stream=r_frame_rate", "v:0"));
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "v:0"), "flv1");
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'v'), Hashes(ProbedPackets(In()), 'v'));
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvVideoFixture, testing::Values("flv1_mp3", "flv1_pcm", "flv1_adpcm", "video_only"));

TEST(FlvFixtureScreen, SaveAVIRefusesScreenVideo)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(Fixture("flv/screen.flv").wstring()), 0);
    const auto out = Dir() / "screen.avi";
    EXPECT_EQ(f.SaveAVI(out.wstring()), 9025);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(FlvFixtureJoin, FilesWithDifferentSoundCodecsAreRefused)
{
    CFlvFile mp3;
    CFlvFile pcm;
    ASSERT_EQ(mp3.Open(Fixture("flv/flv1_mp3.flv").wstring()), 0);
    ASSERT_EQ(pcm.Open(Fixture("flv/flv1_pcm.flv").wstring()), 0);
    EXPECT_EQ(mp3.Add(&pcm, true), 9021);
    EXPECT_EQ(mp3.GetErrorMessageFormatted(),
              L"FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n音声データのコーデックが異なります。");
    // Nothing was joined: the file still saves as itself.
    const auto out = Dir() / "refused.flv";
    ASSERT_EQ(mp3.SaveAs(out.wstring()), 0);
    EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), testsupport::PacketHashesOfType(Fixture("flv/flv1_mp3.flv"), 'a'));
}

// ---- H.264 and the sound formats beyond MP3 -------------------------------------------

class FlvH264Fixture : public FlvFixture {};

TEST_P(FlvH264Fixture, SaveAVIHoldsAnnexBFramesThatDecodeLikeTheInput)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(In().wstring()), 0);
    const auto out = Out(".avi");
    ASSERT_EQ(f.SaveAVI(out.wstring()), 0);
    ExpectProbesClean(out);
    ExpectDecodesClean(out);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_tag_string", "v:0"), "H264");
    std::vector<long long> dts;
    size_t keys = 0;
    for (const ProbedPacket& p : ProbedPackets(In())) {
        if (p.type == 'v') {
            dts.push_back(p.pts);
            keys += p.key ? 1 : 0;
        }
    }
    ASSERT_GE(dts.size(), 2u);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=nb_frames", "v:0"), std::to_string(dts.size()));
    // The rate the frames were made at, also where B-frames share decoding times.
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=avg_frame_rate", "v:0"),
              testsupport::ProbeValue(In(), "stream=r_frame_rate", "v:0"));
    // Every picture, in the same order, pixel for pixel.
    const auto decoded = DecodedHashes(out, 'v');
    EXPECT_EQ(decoded.size(), dts.size());
    EXPECT_EQ(decoded, DecodedHashes(In(), 'v'));
    // The index marks the key frames of the FLV.
    size_t aviKeys = 0;
    for (const ProbedPacket& p : ProbedPackets(out)) {
        aviKeys += p.key ? 1 : 0;
    }
    EXPECT_EQ(aviKeys, keys);
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvH264Fixture,
                         testing::Values("h264_aac", "h264_mp3", "h264_bframes", "gst_flvmux",
                                         "h264_aac_final_header_tag", "gst_flvmux_bframes"));

// Sound cuts that are not MP3: each is a file of its own kind, holding every sample.
struct SoundCutCase {
    const char* fixture;
    const char* codec; // as ffprobe names the output's sound
};

class FlvSoundCut : public testing::TestWithParam<SoundCutCase> {};

TEST_P(FlvSoundCut, HoldsEverySampleOfTheInput)
{
    const SoundCutCase& c = GetParam();
    const auto in = Fixture(std::string("flv/") + c.fixture + ".flv");
    CFlvFile f;
    ASSERT_EQ(f.Open(in.wstring()), 0);
    const std::string codec = c.codec;
    const auto out = Dir() / (std::string(c.fixture) + (codec == "aac" ? ".aac" : ".wav"));
    ASSERT_EQ(f.SaveAudio(out.wstring()), 0);
    ExpectProbesClean(out);
    ExpectDecodesClean(out);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), codec);
    const std::string samples = DecodedSamples(out);
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(samples == DecodedSamples(in)) << samples.size() << " bytes decoded";
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=sample_rate", "a:0"),
              testsupport::ProbeValue(in, "stream=sample_rate", "a:0"));
}

INSTANTIATE_TEST_SUITE_P(Flv, FlvSoundCut,
                         testing::Values(SoundCutCase{"h264_aac", "aac"}, SoundCutCase{"flv1_aac", "aac"},
                                         SoundCutCase{"gst_flvmux", "aac"}, SoundCutCase{"flv1_pcm", "pcm_s16le"},
                                         SoundCutCase{"flv1_alaw", "pcm_alaw"},
                                         SoundCutCase{"flv1_mulaw", "pcm_mulaw"}),
                         [](const auto& info) { return std::string(info.param.fixture); });

TEST(FlvFixtureSound, SaveAudioRefusesAdpcmBeforeWritingAnything)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(Fixture("flv/flv1_adpcm.flv").wstring()), 0);
    const auto out = Dir() / "adpcm.mp3";
    EXPECT_EQ(f.SaveAudio(out.wstring()), 9025);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(f.GetErrorMessageFormatted().find(L"ADPCM"), std::wstring::npos);
}

TEST(FlvFixtureSound, SaveAudioOfH264AndMp3IsTheMp3)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(Fixture("flv/h264_mp3.flv").wstring()), 0);
    const auto out = Dir() / "h264.mp3";
    ASSERT_EQ(f.SaveAudio(out.wstring()), 0);
    ExpectDecodesClean(out);
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), "mp3");
    EXPECT_TRUE(DecodedSamples(out) == DecodedSamples(Fixture("flv/h264_mp3.flv")));
}

// Five copies of a file whose picture starts 200 ms after its sound: every copy keeps it.
TEST(FlvFixtureJoin, FiveCopiesKeepTheirOffsetBetweenSoundAndPicture)
{
    const auto in = Fixture("flv/h264_aac_late_video.flv");
    const auto source = ProbedPackets(in);
    const auto firstOf = [](const std::vector<ProbedPacket>& packets, char type, size_t skip) {
        for (const auto& p : packets) {
            if (p.type == type && skip-- == 0) {
                return p.pts;
            }
        }
        return -1000000LL;
    };
    const long long offset = firstOf(source, 'v', 0) - firstOf(source, 'a', 0);
    ASSERT_GE(offset, 150); // the fixture's own offset, about 200 ms
    CFlvFile main;
    std::vector<std::unique_ptr<CFlvFile>> copies;
    ASSERT_EQ(main.Open(in.wstring()), 0);
    for (int i = 0; i < 4; ++i) {
        copies.push_back(std::make_unique<CFlvFile>());
        ASSERT_EQ(copies.back()->Open(in.wstring()), 0);
        ASSERT_EQ(main.Add(copies.back().get(), true), 0);
    }
    const auto out = Dir() / "five.flv";
    ASSERT_EQ(main.SaveAs(out.wstring()), 0);
    ExpectProbesClean(out);
    ExpectDecodesClean(out);
    const auto written = ProbedPackets(out);
    ExpectRisingTimestamps(written);
    const size_t audioPerCopy = Hashes(source, 'a').size();
    const size_t videoPerCopy = Hashes(source, 'v').size();
    ASSERT_EQ(Hashes(written, 'a').size(), 5 * audioPerCopy);
    ASSERT_EQ(Hashes(written, 'v').size(), 5 * videoPerCopy);
    for (size_t k = 0; k < 5; ++k) {
        const long long a = firstOf(written, 'a', k * audioPerCopy);
        const long long v = firstOf(written, 'v', k * videoPerCopy);
        EXPECT_NEAR(v - a, offset, 1) << "copy " << k;
    }
}

TEST(FlvFixtureJoin, DifferentH264ConfigurationsAreRefused)
{
    CFlvFile ours;
    CFlvFile theirs;
    ASSERT_EQ(ours.Open(Fixture("flv/h264_aac.flv").wstring()), 0);
    ASSERT_EQ(theirs.Open(Fixture("flv/gst_flvmux.flv").wstring()), 0);
    EXPECT_EQ(ours.Add(&theirs, true), 9021);
    EXPECT_EQ(ours.GetErrorMessageFormatted(), L"FLVファイルのフォーマットが異なるため結合できません。\n詳細エラー:\n"
                                               L"映像のシーケンスヘッダ(AVCDecoderConfigurationRecord)が異なります。");
}
