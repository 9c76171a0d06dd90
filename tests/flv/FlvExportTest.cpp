#include "flv/src/FlvAviWriter.h"
#include "FlvTestUtil.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace flvtest;

namespace {

std::filesystem::path Dir()
{
    return TestDir("flv_export");
}

std::wstring Put(const std::string& name, const FlvBuilder& b)
{
    return W(b.Write(Dir() / name));
}

uint32_t LE32(const Bytes& b, size_t at)
{
    return uint32_t(uint8_t(b.at(at))) | uint32_t(uint8_t(b.at(at + 1))) << 8 | uint32_t(uint8_t(b.at(at + 2))) << 16 |
           uint32_t(uint8_t(b.at(at + 3))) << 24;
}

struct AviFrame {
    Bytes data;
    uint32_t flags = 0;
    uint32_t offset = 0;
};

// The frames of our AVI layout: "00dc" chunks from offset 224, then "idx1".
std::vector<AviFrame> Frames(const Bytes& avi)
{
    std::vector<AviFrame> frames;
    const uint32_t moviEnd = 220 + LE32(avi, 216);
    size_t at = 224;
    while (at < moviEnd) {
        EXPECT_EQ(avi.substr(at, 4), "00dc");
        const uint32_t size = LE32(avi, at + 4);
        frames.push_back({avi.substr(at + 8, size), 0, 0});
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(at, moviEnd);
    EXPECT_EQ(avi.substr(at, 4), "idx1");
    EXPECT_EQ(LE32(avi, at + 4), 16 * frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const size_t e = at + 8 + 16 * i;
        EXPECT_EQ(avi.substr(e, 4), "00dc");
        frames[i].flags = LE32(avi, e + 4);
        frames[i].offset = LE32(avi, e + 8);
        EXPECT_EQ(LE32(avi, e + 12), frames[i].data.size());
    }
    return frames;
}

} // namespace

TEST(FlvSaveAudio, WritesThePayloadsWithoutTheirHeaderByte)
{
    FlvBuilder b(0x05);
    b.Audio(0, "one").H263(0, true).Audio(26, "").H263(40, false).Audio(52, "three", 0x2A);
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("audio.flv", b)), 0);
    Progress all;
    const auto out = Dir() / "audio.mp3";
    ASSERT_EQ(f.SaveAudio(W(out), &all), 0);
    EXPECT_EQ(Slurp(out), "onethree");
    EXPECT_EQ(all.calls.size(), 5u);
}

TEST(FlvSaveAudio, StopsWhenTheCallbackSaysSo)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("audio_stop.flv", FlvBuilder(0x04).Audio(0, "one").Audio(26, "two"))), 0);
    Progress stop(0);
    const auto out = Dir() / "audio_stop.mp3";
    ASSERT_EQ(f.SaveAudio(W(out), &stop), 0);
    EXPECT_EQ(Slurp(out), "one");
}

TEST(FlvSaveAudio, RefusedAndFailedOutputs)
{
    const auto in = Dir() / "audio_fail.flv";
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("audio_fail.flv", FlvBuilder(0x04).Audio(0, "one").Audio(26, "two"))), 0);
    EXPECT_EQ(f.SaveAudio(W(in)), 9001);
    EXPECT_EQ(Slurp(in).substr(0, 3), "FLV");
    EXPECT_EQ(f.SaveAudio(W(Dir() / "none" / "x.mp3")), 9001);
    EXPECT_EQ(SaveFull(f, &CFlvFile::SaveAudio), 9020);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()).substr(0, 3 * 13),
              std::string("音声データ出力中にファイル書き込みエラーが発生しました。").substr(0, 3 * 13));
}

struct RateCase {
    const char* name;
    std::vector<uint32_t> timestamps;
    uint32_t scale;
    uint32_t rate;
};

class AviFrameRate : public testing::TestWithParam<RateCase> {};

TEST_P(AviFrameRate, IsTheTypicalFrameStepAsAnExactFraction)
{
    const RateCase& c = GetParam();
    FlvBuilder b(0x01);
    for (size_t i = 0; i < c.timestamps.size(); ++i) {
        b.H263(c.timestamps[i], i == 0);
    }
    CFlvFile f;
    ASSERT_EQ(f.Open(Put(std::string(c.name) + ".flv", b)), 0);
    const auto out = Dir() / (std::string(c.name) + ".avi");
    ASSERT_EQ(f.SaveAVI(W(out)), 0);
    const Bytes avi = Slurp(out);
    EXPECT_EQ(LE32(avi, 128), c.scale);
    EXPECT_EQ(LE32(avi, 132), c.rate);
    EXPECT_EQ(LE32(avi, 48), c.timestamps.size());
    EXPECT_EQ(LE32(avi, 140), c.timestamps.size());
}

std::vector<uint32_t> Every40ms()
{
    std::vector<uint32_t> t;
    for (uint32_t ms = 0; ms <= 3960; ms += 40) {
        t.push_back(ms);
    }
    return t;
}

// 30 frames per second in whole milliseconds, with B-frames: the first frames share the
// decoding time 0 (as GStreamer writes them).
std::vector<uint32_t> BFramesAt30()
{
    std::vector<uint32_t> t;
    for (uint32_t i = 0; i < 120; ++i) {
        t.push_back(i < 3 ? 0 : (i * 1000 + 15) / 30);
    }
    return t;
}

// 25 frames per second with two seconds of dropped frames in the middle.
std::vector<uint32_t> GapAt25()
{
    std::vector<uint32_t> t = Every40ms();
    for (size_t i = t.size() / 2; i < t.size(); ++i) {
        t[i] += 2000;
    }
    return t;
}

INSTANTIATE_TEST_SUITE_P(Flv, AviFrameRate,
                         testing::Values(RateCase{"rate_100_frames", Every40ms(), 1, 25},
                                         RateCase{"rate_3_frames", {0, 33, 67}, 67, 2000},
                                         RateCase{"rate_offset", {500, 1000, 1500}, 1, 2},
                                         RateCase{"rate_bframes", BFramesAt30(), 1, 30},
                                         RateCase{"rate_gap", GapAt25(), 1, 25}),
                         [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Beyond about 48 hours of frames the numerator (n - 1) x 1000 no longer fits 32 bits.
struct LongRateCase {
    const char* name;
    uint64_t frames;
    uint32_t first;
    uint32_t last;
    uint32_t scale; // 0: only the value of rate / scale is checked
    uint32_t rate;
};

class AviFrameRateOfLongVideo : public testing::TestWithParam<LongRateCase> {};

TEST_P(AviFrameRateOfLongVideo, IsReducedBeforeItIsNarrowed)
{
    const LongRateCase& c = GetParam();
    uint32_t scale = 0;
    uint32_t rate = 0;
    FlvAviFrameRate(c.frames, c.first, c.last, scale, rate);
    const double exact = double(c.frames - 1) * 1000.0 / double(c.last - c.first);
    ASSERT_NE(scale, 0u);
    EXPECT_NEAR(double(rate) / double(scale), exact, exact * 1e-8);
    if (c.scale != 0) {
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(rate, c.rate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flv, AviFrameRateOfLongVideo,
    testing::Values(LongRateCase{"hours_55_at_25", 5000000, 0, 199999960, 1, 25},
                    LongRateCase{"hours_55_at_25_offset", 5000000, 1000, 200000960, 1, 25},
                    LongRateCase{"days_40_at_30", 103680001, 0, 3456000000u, 1, 30},
                    LongRateCase{"irreducible_past_32_bits", 5000001, 0, 199999999, 0, 0}),
    [](const testing::TestParamInfo<LongRateCase>& info) { return std::string(info.param.name); });

TEST(FlvSaveAVI, SingleFrameIsMarked25FramesPerSecond)
{
    // The video flag is clear, so one video tag is allowed.
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("single.flv", FlvBuilder(0x04).Audio(0, "a").H263(0, true).Audio(26, "b"))), 0);
    const auto out = Dir() / "single.avi";
    ASSERT_EQ(f.SaveAVI(W(out)), 0);
    const Bytes avi = Slurp(out);
    EXPECT_EQ(LE32(avi, 128), 1u);
    EXPECT_EQ(LE32(avi, 132), 25u);
    EXPECT_EQ(Frames(avi).size(), 1u);
}

TEST(FlvSaveAVI, LaysOutHeadersFramesAndIndex)
{
    FlvBuilder b(0x01);
    b.H263(0, true, "even").H263(40, false, "odd");
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("layout.flv", b)), 0);
    const auto out = Dir() / "layout.avi";
    ASSERT_EQ(f.SaveAVI(W(out)), 0);
    const Bytes avi = Slurp(out);
    EXPECT_EQ(avi.substr(0, 4), "RIFF");
    EXPECT_EQ(LE32(avi, 4), avi.size() - 8);
    EXPECT_EQ(avi.substr(8, 4), "AVI ");
    EXPECT_EQ(avi.substr(112, 4), "FLV1");
    EXPECT_EQ(avi.substr(188, 4), "FLV1");
    EXPECT_EQ(LE32(avi, 64), 176u);
    EXPECT_EQ(LE32(avi, 68), 144u);
    EXPECT_EQ(LE32(avi, 192), 176u * 144u * 6u);
    const auto frames = Frames(avi);
    ASSERT_EQ(frames.size(), 2u);
    // H.263 keeps its whole picture header: 5 bytes, then the payload.
    EXPECT_EQ(frames[0].data, Raw({0x00, 0x00, 0x84, 0x01, 0x80}) + "even");
    EXPECT_EQ(frames[0].flags, 0x10u);
    EXPECT_EQ(frames[0].offset, 4u);
    // The first frame has 9 bytes: odd, so a pad byte precedes the second chunk.
    EXPECT_EQ(frames[1].flags, 0u);
    EXPECT_EQ(frames[1].offset, 4u + 8 + 9 + 1);
}

struct Vp6Case {
    const char* name;
    int codec;
    Bytes keyPacket;
    Bytes interPacket;
    const char* fourCC;
    Bytes keyFrame;   // the frame data written for keyPacket
    Bytes interFrame; // and for interPacket
    uint32_t width;
    uint32_t height;
};

class AviVp6Frames : public testing::TestWithParam<Vp6Case> {};

TEST_P(AviVp6Frames, LeaveOutTheBytesBeforeTheFrame)
{
    const Vp6Case& c = GetParam();
    FlvBuilder b(0x01);
    b.Video(0, true, c.codec, c.keyPacket).Video(40, false, c.codec, c.interPacket);
    CFlvFile f;
    ASSERT_EQ(f.Open(Put(std::string(c.name) + ".flv", b)), 0);
    const auto out = Dir() / (std::string(c.name) + ".avi");
    ASSERT_EQ(f.SaveAVI(W(out)), 0);
    const Bytes avi = Slurp(out);
    EXPECT_EQ(avi.substr(112, 4), c.fourCC);
    EXPECT_EQ(avi.substr(188, 4), c.fourCC);
    EXPECT_EQ(LE32(avi, 64), c.width);
    EXPECT_EQ(LE32(avi, 68), c.height);
    const auto frames = Frames(avi);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].data, c.keyFrame);
    EXPECT_EQ(frames[1].data, c.interFrame);
    EXPECT_EQ(frames[1].offset, 4 + 8 + c.keyFrame.size() + (c.keyFrame.size() & 1));
}

INSTANTIATE_TEST_SUITE_P(
    Flv, AviVp6Frames,
    testing::Values(
        // 4 frame bytes + 3 payload bytes: odd, so one pad byte follows.
        Vp6Case{"vp6", 4, Raw({0x00, 0x36, 0x00, 0x08, 0x0A}) + "abc", Raw({0x00, 1, 2, 3, 4}) + "de", "VP6F",
                Raw({0x36, 0x00, 0x08, 0x0A}) + "abc", Raw({1, 2, 3, 4}) + "de", 160, 128},
        Vp6Case{"vp6_alpha", 5, Raw({0x00, 0, 0, 3, 0x36, 0x00, 0x08, 0x0A}) + "xy",
                Raw({0x00, 0, 0, 3, 5, 6, 7, 8}) + "w", "VP6F", Raw({0x36, 0x00, 0x08, 0x0A}) + "xy",
                Raw({5, 6, 7, 8}) + "w", 160, 128}),
    [](const testing::TestParamInfo<Vp6Case>& info) { return std::string(info.param.name); });

TEST(FlvSaveAVI, ScreenVideoIsNotSupportedAndWritesNoFile)
{
    FlvBuilder b(0x01);
    b.Video(0, true, 3, Raw({0x11, 0x40, 0x10, 0x30}) + "s").Video(100, false, 3, Raw({0x11, 0x40, 0x10, 0x30}));
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("screen.flv", b)), 0);
    const auto out = Dir() / "screen.avi";
    EXPECT_EQ(f.SaveAVI(W(out)), 9025);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(f.GetErrorMessageFormatted(), L""); // no entry for 9025
}

TEST(FlvSaveAVI, WithoutVideoTagsWritesNoFileAndSucceeds)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("novideo.flv", FlvBuilder(0x04).Audio(0, "a").Audio(26, "b"))), 0);
    const auto out = Dir() / "novideo.avi";
    EXPECT_EQ(f.SaveAVI(W(out)), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(FlvSaveAVI, StoppingAfterTheFirstTagLeavesAValidOneFrameFile)
{
    FlvBuilder b(0x05);
    b.H263(0, true, "first").Audio(0, "a").H263(40, false).Audio(26, "b");
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("avi_stop.flv", b)), 0);
    Progress stop(0);
    const auto out = Dir() / "avi_stop.avi";
    ASSERT_EQ(f.SaveAVI(W(out), &stop), 0);
    const Bytes avi = Slurp(out);
    EXPECT_EQ(LE32(avi, 4), avi.size() - 8);
    EXPECT_EQ(LE32(avi, 48), 1u);
    ASSERT_EQ(Frames(avi).size(), 1u);
    EXPECT_EQ(Frames(avi)[0].data.substr(5), "first");
}

TEST(FlvSaveAVI, EmptyPayloadWritesNoFrame)
{
    FlvBuilder b(0x01);
    b.H263(0, true, "a").H263(40, false, "").H263(80, false, "c");
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("avi_empty.flv", b)), 0);
    const auto out = Dir() / "avi_empty.avi";
    ASSERT_EQ(f.SaveAVI(W(out)), 0);
    EXPECT_EQ(Frames(Slurp(out)).size(), 2u);
}

TEST(FlvSaveAVI, RefusedUncreatableAndFullOutputs)
{
    const auto in = Dir() / "avi_fail.flv";
    FlvBuilder b(0x01);
    b.H263(0, true).H263(40, false);
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("avi_fail.flv", b)), 0);
    EXPECT_EQ(f.SaveAVI(W(in)), 9002);
    EXPECT_EQ(Slurp(in), b.bytes());
    EXPECT_EQ(f.SaveAVI(W(Dir() / "none" / "x.avi")), 9006);
    EXPECT_EQ(SaveFull(f, &CFlvFile::SaveAVI), 9020);
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()).substr(0, 3 * 10),
              std::string("AVIファイル出力中にファイル書き込みエラーが発生しました。").substr(0, 3 * 10));
}

TEST(FlvSaveAVI, FailedReadRemovesTheOutput)
{
    const auto in = Dir() / "avi_short.flv";
    FlvBuilder b(0x01);
    b.H263(0, true, Bytes(3u << 20, 'v')).H263(40, false, "x");
    b.Write(in);
    CFlvFile f;
    ASSERT_EQ(f.Open(W(in)), 0);
    ASSERT_EQ(truncate(in.c_str(), 2u << 20), 0);
    const auto out = Dir() / "avi_short.avi";
    EXPECT_EQ(f.SaveAVI(W(out)), 9005);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// An AVI 1.0 file has 32-bit sizes: the writer knows when a frame would pass them, so they
// are never wrapped (an export that large is planned as OpenDML instead).
TEST(FlvAviWriterLimit, FrameThatWouldPassFourGibIsRefused)
{
    CFlvAviWriter writer;
    EXPECT_FALSE(writer.WouldOverflow(1000));
    EXPECT_FALSE(writer.WouldOverflow(0xFFFFFFFFull - 224 - 8 - 1 - 8 - 16 - 1000));
    EXPECT_TRUE(writer.WouldOverflow(0xFFFFFFFFull - 224 - 8 - 1 - 8 - 16 + 1));
    EXPECT_TRUE(writer.WouldOverflow(5ull << 30));
}

namespace {

struct RiffExtent {
    std::string form; // "AVI " or "AVIX"
    uint64_t size = 0; // the RIFF's size field
};

std::vector<RiffExtent> Extents(const Bytes& avi)
{
    std::vector<RiffExtent> extents;
    size_t at = 0;
    while (at + 12 <= avi.size() && avi.substr(at, 4) == "RIFF") {
        extents.push_back({avi.substr(at + 8, 4), LE32(avi, at + 4)});
        at += 8 + extents.back().size;
    }
    EXPECT_EQ(at, avi.size());
    return extents;
}

} // namespace

class OpenDmlVideoCut : public testing::TestWithParam<std::string> {};

// A video past the RIFF limit (lowered here from 4 GiB) is written as OpenDML, not refused.
TEST_P(OpenDmlVideoCut, PastTheRiffLimitHoldsEveryFrame)
{
    constexpr uint64_t kLimit = 8 * 1024;
    const auto in = testsupport::Fixture("flv/" + GetParam() + ".flv");
    const auto out = Dir() / (GetParam() + "_opendml.avi");
    {
        FlvAviSetRiffLimitForTesting(kLimit);
        CFlvFile f;
        ASSERT_EQ(f.Open(W(in)), 0);
        const int code = f.SaveAVI(W(out));
        FlvAviSetRiffLimitForTesting(0);
        ASSERT_EQ(code, 0) << Narrow(f.GetErrorMessageFormatted());
    }
    const Bytes avi = Slurp(out);
    const auto extents = Extents(avi);
    ASSERT_GE(extents.size(), 2u);
    EXPECT_EQ(extents[0].form, "AVI ");
    for (size_t i = 0; i < extents.size(); ++i) {
        EXPECT_LE(extents[i].size + 8, kLimit) << i;
        if (i > 0) {
            EXPECT_EQ(extents[i].form, "AVIX") << i;
        }
    }
    const auto frames = testsupport::PacketHashesOfType(in, 'v');
    ASSERT_FALSE(frames.empty());
    const size_t dmlh = avi.find("dmlh");
    ASSERT_NE(dmlh, std::string::npos);
    EXPECT_EQ(LE32(avi, dmlh + 8), frames.size());
    EXPECT_EQ(LE32(avi, 140), frames.size());
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    const auto written = testsupport::PacketHashesOfType(out, 'v');
    if (GetParam().rfind("h264", 0) == 0) {
        EXPECT_EQ(written.size(), frames.size()); // Annex B in the AVI, length prefixes in the FLV
    } else {
        EXPECT_EQ(written, frames);
    }
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=nb_frames", "v:0"), std::to_string(frames.size()));
    EXPECT_EQ(testsupport::DecodeErrors(out).err, "");
}

INSTANTIATE_TEST_SUITE_P(Flv, OpenDmlVideoCut, testing::Values("flv1_mp3", "h264_aac"));
// ---- H.264 into AVI, and the sound formats beyond MP3 --------------------------------

TEST(FlvSaveAVI, H264FramesGetStartCodesAndKeyFramesTheParameterSets)
{
    FlvBuilder b(0x01);
    b.Avc(0, true, 0, AvcRecord())
        .Avc(0, true, 1, BE(2, 4) + "AB" + BE(1, 4) + "C")
        .Avc(40, false, 1, BE(3, 4) + "DEF")
        .Avc(80, false, 1, Bytes(), 40) // no data: no frame, as for the other codecs
        .Avc(80, true, 2, "");
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("avc.flv", b)), 0);
    const auto out = Dir() / "avc.avi";
    ASSERT_EQ(f.SaveAVI(W(out)), 0);
    const Bytes avi = Slurp(out);
    EXPECT_EQ(avi.substr(112, 4), "H264");
    EXPECT_EQ(avi.substr(188, 4), "H264");
    const Bytes start = Raw({0, 0, 0, 1});
    const auto frames = Frames(avi);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].data, start + Raw({0x67, 0x64, 0x00, 0x0C}) + start + Raw({0x68, 0xEE, 0x3C, 0x80}) + start +
                                  "AB" + start + "C");
    EXPECT_EQ(frames[0].flags, 0x10u);
    EXPECT_EQ(frames[1].data, start + "DEF");
    EXPECT_EQ(frames[1].flags, 0u);
}

TEST(FlvSaveAVI, H264FrameWithALengthPastItsEndFailsAndLeavesNoFile)
{
    FlvBuilder b(0x01);
    b.Avc(0, true, 0, AvcRecord()).Avc(0, true, 1, BE(9, 4) + "AB").Avc(40, false, 1, BE(1, 4) + "C");
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("avc_bad.flv", b)), 0);
    const auto out = Dir() / "avc_bad.avi";
    EXPECT_EQ(f.SaveAVI(W(out)), 9005);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(FlvSaveAudio, AacFramesGetAdtsHeadersFromTheAudioSpecificConfig)
{
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("aac.flv", AvcAac(2))), 0);
    const auto out = Dir() / "aac.aac";
    ASSERT_EQ(f.SaveAudio(W(out)), 0);
    // LC (profile 1), 44.1 kHz (index 4), 2 channels; frame length 7 + 3 = 10 bytes.
    const Bytes header = Raw({0xFF, 0xF1, 0x50, 0x80, 0x01, 0x5F, 0xFC});
    EXPECT_EQ(Slurp(out), header + "a" + BE(0, 2) + header + "a" + BE(23, 2));
}

struct WavCase {
    const char* name;
    uint8_t audioHeader;
    uint16_t formatTag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
};

class SoundAsWav : public testing::TestWithParam<WavCase> {};

TEST_P(SoundAsWav, CarriesTheFormatOfTheAudioHeader)
{
    const WavCase& c = GetParam();
    CFlvFile f;
    ASSERT_EQ(f.Open(Put(std::string(c.name) + ".flv", FlvBuilder(0x04).Audio(0, "abcd", c.audioHeader).Audio(26, "efg", c.audioHeader))), 0);
    const auto out = Dir() / (std::string(c.name) + ".wav");
    ASSERT_EQ(f.SaveAudio(W(out)), 0);
    const Bytes wav = Slurp(out);
    ASSERT_EQ(wav.size(), 44u + 8); // seven data bytes and a pad byte
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(LE32(wav, 4), 44u + 8 - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LE32(wav, 20) & 0xFFFF, c.formatTag);
    EXPECT_EQ(LE32(wav, 20) >> 16, c.channels);
    EXPECT_EQ(LE32(wav, 24), c.rate);
    EXPECT_EQ(LE32(wav, 28), c.rate * c.channels * c.bits / 8);
    EXPECT_EQ(LE32(wav, 32) & 0xFFFF, c.channels * c.bits / 8u);
    EXPECT_EQ(LE32(wav, 32) >> 16, c.bits);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(LE32(wav, 40), 7u);
    EXPECT_EQ(wav.substr(44), Bytes("abcdefg") + '\0');
}

INSTANTIATE_TEST_SUITE_P(FlvSaveAudio, SoundAsWav,
                         testing::Values(WavCase{"pcm_le_16_stereo_22k", 0x3B, 1, 2, 22050, 16},
                                         WavCase{"pcm_native_8_mono_5k", 0x00, 1, 1, 5512, 8},
                                         WavCase{"alaw", 0x72, 6, 1, 8000, 8},
                                         WavCase{"mulaw_stereo", 0x87, 7, 2, 8000, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedSound {
    const char* name;
    FlvBuilder file;
    const char* message;
};

class SoundRefused : public testing::TestWithParam<RefusedSound> {};

TEST_P(SoundRefused, BeforeAnythingIsWrittenWithTheReason)
{
    const RefusedSound& c = GetParam();
    CFlvFile f;
    ASSERT_EQ(f.Open(Put(std::string(c.name) + ".flv", c.file)), 0);
    const auto out = Dir() / (std::string(c.name) + ".mp3");
    EXPECT_EQ(f.SaveAudio(W(out)), 9025);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(Narrow(f.GetErrorMessageFormatted()), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    FlvSaveAudio, SoundRefused,
    testing::Values(
        RefusedSound{"adpcm", FlvBuilder(0x04).Audio(0, "a", 0x1E).Audio(26, "b", 0x1E),
                     "音声フォーマット ADPCM (1) は音声ファイルに出力できません。"},
        RefusedSound{"nellymoser", FlvBuilder(0x04).Audio(0, "a", 0x62).Audio(26, "b", 0x62),
                     "音声フォーマット Nellymoser (6) は音声ファイルに出力できません。"},
        RefusedSound{"speex", FlvBuilder(0x04).Audio(0, "a", 0xB2).Audio(26, "b", 0xB2),
                     "音声フォーマット Speex (11) は音声ファイルに出力できません。"},
        RefusedSound{"device", FlvBuilder(0x04).Audio(0, "a", 0xF2).Audio(26, "b", 0xF2),
                     "音声フォーマット 機器固有 (15) は音声ファイルに出力できません。"},
        RefusedSound{"mixed", FlvBuilder(0x04).Audio(0, "a", 0x2E).Audio(26, "b", 0x3E),
                     "音声フォーマットが途中で変わるため音声ファイルに出力できません。"},
        RefusedSound{"aac_without_config", FlvBuilder(0x04).Aac(0, 1, "a").Aac(23, 1, "b"),
                     "AACのシーケンスヘッダ(AudioSpecificConfig)が無いため音声ファイルに出力できません。"},
        // AAC ELD (object type 39) has no ADTS profile.
        RefusedSound{"aac_eld", FlvBuilder(0x04).Aac(0, 0, Raw({0xF8, 0xF0, 0x20})).Aac(0, 1, "a").Aac(23, 1, "b"),
                     "このAACの構成(AudioSpecificConfig)はADTSで出力できません。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlvSaveAVI, FramesWithStartCodesBehindAnEmptyRecordAreCopiedAsTheyAre)
{
    // As a muxer of mencoder writes them: a sequence header without a record, then frames
    // that already carry their parameter sets and start codes.
    const Bytes key = Raw({0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x65, 0x88});
    const Bytes inter = Raw({0, 0, 1, 0x41, 0x9A});
    FlvBuilder b(0x01);
    b.Avc(0, true, 0, "").Avc(0, true, 1, key).Avc(40, false, 1, inter);
    CFlvFile f;
    ASSERT_EQ(f.Open(Put("avc_annexb.flv", b)), 0);
    const auto out = Dir() / "avc_annexb.avi";
    ASSERT_EQ(f.SaveAVI(W(out)), 0);
    const auto frames = Frames(Slurp(out));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].data, key);
    EXPECT_EQ(frames[1].data, inter);
}
