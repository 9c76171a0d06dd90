// The service against files made by ffmpeg, and its outputs judged by ffprobe and ffmpeg.
#include "avifile/AviFile.h"
#include "avifile/AviFileImpl.h"
#include "io/FileIo.h"
#include "tests/support/MediaProbe.h"
#include "avifile/MediaWriter.h"
#include "tests/support/Md5.h"
#include "RiffBuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace clipwerk::avifile;
using namespace avitest;
using testsupport::Md5Hex;
namespace fs = std::filesystem;

namespace {

const char* const kAviFixtures[] = {"avi/mpeg4_mp3.avi", "avi/mpeg4_mp3_b.avi", "avi/mjpeg_pcm.avi", "avi/mpeg4_only.avi",
                                    "avi/raw_two_audio.avi"};
const char* const kWavFixtures[] = {"wav/pcm8.wav",  "wav/pcm16.wav",          "wav/pcm24.wav",     "wav/pcm16_b.wav",
                                    "wav/pcm16_stereo44.wav", "wav/ima_adpcm.wav", "wav/ms_adpcm.wav", "wav/mp3.wav",
                                    "wav/extensible.wav", "wav/with_list.wav"};

// The stored bytes of one stream as ffmpeg copies them out, as size and MD5.
std::string FfmpegData(const fs::path& file, int stream)
{
    const auto r = testsupport::Run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:" + std::to_string(stream),
                                     "-c", "copy", "-f", "data", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.out.empty()) {
        return "";
    }
    return std::to_string(r.out.size()) + " " +
           Md5Hex(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size());
}

std::string AsString(const Bytes& b) { return b.empty() ? "" : std::to_string(b.size()) + " " + Md5Hex(b); }

PAVIFILE OpenOrFail(const fs::path& path)
{
    PAVIFILE f;
    EXPECT_EQ(AVIFileOpen(f, path.wstring(), OF_SHARE_DENY_NONE), AVIERR_OK) << path;
    return f;
}

std::vector<PAVISTREAM> StreamsOf(const PAVIFILE& f)
{
    std::vector<PAVISTREAM> out;
    AVIFILEINFO fi;
    if (!f || AVIFileInfo(f, fi) != AVIERR_OK) {
        return out;
    }
    for (uint32_t i = 0; i < fi.dwStreams; ++i) {
        PAVISTREAM s;
        EXPECT_EQ(AVIFileGetStream(f, s, 0, static_cast<int32_t>(i)), AVIERR_OK);
        out.push_back(s);
    }
    return out;
}

// Whole stream through convenient reads into a 400,000-byte buffer, as audio copies do.
Bytes StreamBytes(const PAVISTREAM& s)
{
    Bytes all;
    Bytes buffer(400000);
    for (int64_t pos = AVIStreamStart(s);;) {
        int64_t bytes = 0;
        int64_t samples = 0;
        EXPECT_EQ(AVIStreamRead(s, pos, AVISTREAMREAD_CONVENIENT, buffer.data(), 400000, &bytes, &samples), AVIERR_OK);
        if (samples == 0) {
            break;
        }
        all.insert(all.end(), buffer.begin(), buffer.begin() + bytes);
        pos += samples;
    }
    return all;
}

// (sample number, md5) of every non-empty sample of a chunk-per-sample stream; ffmpeg's
// framemd5 gives the same pairs as (dts, md5), leaving out empty packets.
std::vector<std::pair<long long, std::string>> OurPackets(const PAVISTREAM& s)
{
    std::vector<std::pair<long long, std::string>> out;
    Bytes buffer;
    for (int64_t n = AVIStreamStart(s); n < AVIStreamEnd(s); ++n) {
        int64_t bytes = 0;
        int64_t samples = 0;
        EXPECT_EQ(AVIStreamRead(s, n, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
        if (bytes == 0) {
            continue;
        }
        buffer.resize(static_cast<size_t>(bytes));
        EXPECT_EQ(AVIStreamRead(s, n, AVISTREAMREAD_CONVENIENT, buffer.data(), bytes, &bytes, &samples), AVIERR_OK);
        out.emplace_back(n, Md5Hex(buffer));
    }
    return out;
}

std::vector<std::pair<long long, std::string>> FfmpegPackets(const fs::path& file, int stream)
{
    std::vector<std::pair<long long, std::string>> out;
    for (const testsupport::Packet& p : testsupport::Packets(file)) {
        if (p.stream == stream) {
            out.emplace_back(p.dts, p.md5);
        }
    }
    return out;
}

// Every stream of `copy` holds exactly the stored samples of the same stream of `source`,
// as ffmpeg sees both files.
void ExpectSameStreams(const fs::path& source, const fs::path& copy)
{
    const auto probe = testsupport::ProbeErrors(copy);
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.err, "") << copy;
    const std::vector<PAVISTREAM> streams = StreamsOf(OpenOrFail(source));
    for (size_t i = 0; i < streams.size(); ++i) {
        AVISTREAMINFO info;
        ASSERT_EQ(AVIStreamInfo(streams[i], info), AVIERR_OK);
        const int index = static_cast<int>(i);
        if (info.dwSampleSize == 0) {
            const auto expected = FfmpegPackets(source, index);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(FfmpegPackets(copy, index), expected) << "stream " << i;
        } else {
            const std::string expected = FfmpegData(source, index);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(FfmpegData(copy, index), expected) << "stream " << i;
        }
    }
}

class AviFixtureTest : public ::testing::TestWithParam<const char*> {
protected:
    fs::path Source() const { return testsupport::Fixture(GetParam()); }
    fs::path Out(const std::string& name) const
    {
        std::string test = GetParam();
        std::replace(test.begin(), test.end(), '/', '_');
        return testsupport::TempDir("avifile_fx_" + test + "_" + name) / ("out" + fs::path(name).extension().string());
    }
};

TEST_P(AviFixtureTest, EverySampleReadsAsFfmpegReadsIt)
{
    const PAVIFILE f = OpenOrFail(Source());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->parsed.indexSource, IndexSource::Idx1);
    const std::vector<PAVISTREAM> streams = StreamsOf(f);
    ASSERT_FALSE(streams.empty());
    for (size_t i = 0; i < streams.size(); ++i) {
        AVISTREAMINFO info;
        ASSERT_EQ(AVIStreamInfo(streams[i], info), AVIERR_OK);
        if (info.dwSampleSize == 0) {
            const auto ours = OurPackets(streams[i]);
            EXPECT_EQ(ours, FfmpegPackets(Source(), static_cast<int>(i))) << "stream " << i;
        } else {
            EXPECT_EQ(AsString(StreamBytes(streams[i])), FfmpegData(Source(), static_cast<int>(i))) << "stream " << i;
        }
    }
}

// Copies every stream through the writer: all frames with their key flags, then the audio
// in convenient pieces of up to 400,000 bytes.
TEST_P(AviFixtureTest, CopyThroughTheWriterKeepsEveryPacket)
{
    const PAVIFILE in = OpenOrFail(Source());
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    const fs::path out = Out("writer.avi");
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, out.wstring(), OF_CREATE | OF_WRITE | OF_SHARE_EXCLUSIVE), AVIERR_OK);
    std::vector<PAVISTREAM> outs;
    for (const PAVISTREAM& s : streams) {
        AVISTREAMINFO info;
        ASSERT_EQ(AVIStreamInfo(s, info), AVIERR_OK);
        PAVISTREAM o;
        ASSERT_EQ(AVIFileCreateStream(f, o, info), AVIERR_OK);
        std::vector<uint8_t> format;
        ASSERT_EQ(AVIStreamReadFormat(s, 0, format), AVIERR_OK);
        ASSERT_EQ(AVIStreamSetFormat(o, 0, format.data(), static_cast<int64_t>(format.size())), AVIERR_OK);
        outs.push_back(o);
    }
    Bytes buffer(400000);
    for (size_t i = 0; i < streams.size(); ++i) {
        for (int64_t pos = AVIStreamStart(streams[i]); pos < AVIStreamEnd(streams[i]);) {
            int64_t bytes = 0;
            int64_t samples = 0;
            ASSERT_EQ(AVIStreamRead(streams[i], pos, AVISTREAMREAD_CONVENIENT, buffer.data(), 400000, &bytes, &samples),
                      AVIERR_OK);
            ASSERT_GT(samples, 0);
            const uint32_t flags = AVIStreamIsKeyFrame(streams[i], pos) ? AVIIF_KEYFRAME : 0;
            int64_t written = 0;
            ASSERT_EQ(AVIStreamWrite(outs[i], pos, samples, buffer.data(), bytes, flags, &written, nullptr), AVIERR_OK);
            EXPECT_EQ(written, samples);
            pos += samples;
        }
    }
    outs.clear();
    ASSERT_EQ(AVIFileRelease(f), AVIERR_OK);
    ExpectSameStreams(Source(), out);
}

TEST_P(AviFixtureTest, SaveIntoAviKeepsEveryPacketInterleaved)
{
    const PAVIFILE in = OpenOrFail(Source());
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    const fs::path out = Out("save.avi");
    std::vector<int> progress;
    const AVISAVECALLBACK callback = [&](int percent) {
        progress.push_back(percent);
        return 0;
    };
    ASSERT_EQ(AVISaveV(out.wstring(), callback, static_cast<int>(streams.size()), streams.data(), nullptr), AVIERR_OK);
    ExpectSameStreams(Source(), out);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // In file order, each audio chunk starts before the end of the frames written before it
    // and ends no later than the first sample past them.
    const PAVIFILE copy = OpenOrFail(out);
    const std::vector<PAVISTREAM> copied = StreamsOf(copy);
    if (copied.size() < 2) {
        return;
    }
    const ReadStream& video = copy->parsed.streams[0];
    const ReadStream& audio = copy->parsed.streams[1];
    ASSERT_EQ(video.info.fccType, streamtypeVIDEO);
    const double fps = static_cast<double>(video.info.dwRate) / video.info.dwScale;
    const double audioRate = static_cast<double>(audio.info.dwRate) / audio.info.dwScale;
    const uint32_t audioSampleBytes = audio.info.dwSampleSize;
    size_t frame = 0;
    int64_t audioSample = 0;
    for (size_t a = 0; a < audio.index.EntryCount(); ++a) {
        const CSampleIndex::Entry& e = audio.index.At(a);
        while (frame < video.index.EntryCount() && video.index.At(frame).offset < e.offset) {
            ++frame;
        }
        const int64_t samples = audioSampleBytes != 0 ? e.size / audioSampleBytes : 1;
        const double framesEnd = static_cast<double>(frame) / fps;
        if (frame < video.index.EntryCount()) { // past the last frame the tail follows freely
            EXPECT_LT(static_cast<double>(audioSample) / audioRate, framesEnd + 1e-9) << "audio chunk " << a;
            EXPECT_LE(static_cast<double>(audioSample + samples - 1) / audioRate, framesEnd + 1e-9) << "audio chunk " << a;
        }
        audioSample += samples;
    }
}

TEST_P(AviFixtureTest, SmallRiffLimitGivesAnOpenDmlFileThatFfmpegReads)
{
    SetRiffLimitForTesting(24 << 10);
    const PAVIFILE in = OpenOrFail(Source());
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    const fs::path out = Out("odml.avi");
    const AviResult r = AVISaveV(out.wstring(), nullptr, static_cast<int>(streams.size()), streams.data(), nullptr);
    SetRiffLimitForTesting(0);
    ASSERT_EQ(r, AVIERR_OK);
    const Bytes bytes = ReadBytes(out);
    const std::string extent = "AVIX";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), extent.begin(), extent.end()), bytes.end());
    ExpectSameStreams(Source(), out);
    const PAVIFILE copy = OpenOrFail(out);
    EXPECT_EQ(copy->parsed.indexSource, IndexSource::OpenDml);
    const std::vector<PAVISTREAM> copied = StreamsOf(copy);
    ASSERT_EQ(copied.size(), streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(StreamBytes(copied[i]), StreamBytes(streams[i])) << "stream " << i;
        EXPECT_EQ(AVIStreamLength(copied[i]), AVIStreamLength(streams[i]));
    }
    const PAVISTREAM& v = copied[0];
    for (int64_t n = 0; n < AVIStreamLength(v); ++n) {
        EXPECT_EQ(AVIStreamIsKeyFrame(v, n), AVIStreamIsKeyFrame(streams[0], n)) << "frame " << n;
    }
}

TEST_P(AviFixtureTest, StoppedSaveLeavesAShorterValidFile)
{
    const PAVIFILE in = OpenOrFail(Source());
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    const fs::path out = Out("stop.avi");
    const AVISAVECALLBACK stopHalfway = [](int percent) { return percent >= 50 ? 1 : 0; };
    ASSERT_EQ(AVISaveV(out.wstring(), stopHalfway, static_cast<int>(streams.size()), streams.data(), nullptr),
              AVIERR_USERABORT);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    const auto all = FfmpegPackets(Source(), 0);
    const auto part = FfmpegPackets(out, 0);
    ASSERT_FALSE(part.empty());
    EXPECT_LT(part.size(), all.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AviFixtureTest, ::testing::ValuesIn(kAviFixtures), [](const auto& info) {
    std::string name = fs::path(info.param).stem().string();
    return name;
});

class WavFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WavFixtureTest, ReadsTheDataAndSavesItIntoWav)
{
    const fs::path source = testsupport::Fixture(GetParam());
    const PAVIFILE in = OpenOrFail(source);
    ASSERT_TRUE(in);
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    ASSERT_EQ(streams.size(), 1u);
    const std::string data = FfmpegData(source, 0);
    EXPECT_EQ(AsString(StreamBytes(streams[0])), data);
    std::vector<uint8_t> format;
    ASSERT_EQ(AVIStreamReadFormat(streams[0], 0, format), AVIERR_OK);
    WAVEFORMATEX wf;
    ASSERT_TRUE(ParseWaveFormat(format.data(), format.size(), wf));
    EXPECT_EQ(std::to_string(wf.nSamplesPerSec), testsupport::ProbeValue(source, "stream=sample_rate", "a:0"));
    EXPECT_EQ(std::to_string(wf.nChannels), testsupport::ProbeValue(source, "stream=channels", "a:0"));

    const fs::path out = testsupport::TempDir(std::string("avifile_wavfx_") + fs::path(GetParam()).stem().string()) / "out.wav";
    ASSERT_EQ(AVISaveV(out.wstring(), nullptr, 1, streams.data(), nullptr), AVIERR_OK);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(FfmpegData(out, 0), data);
    const std::vector<PAVISTREAM> copied = StreamsOf(OpenOrFail(out));
    ASSERT_EQ(copied.size(), 1u);
    std::vector<uint8_t> copiedFormat;
    ASSERT_EQ(AVIStreamReadFormat(copied[0], 0, copiedFormat), AVIERR_OK);
    EXPECT_EQ(copiedFormat, format);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WavFixtureTest, ::testing::ValuesIn(kWavFixtures),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

TEST(AviSave, AudioOfAnAviSavesIntoWav)
{
    for (const char* name : {"avi/mjpeg_pcm.avi", "avi/mpeg4_mp3.avi"}) {
        const fs::path source = testsupport::Fixture(name);
        const PAVIFILE in = OpenOrFail(source);
        PAVISTREAM audio;
        ASSERT_EQ(AVIFileGetStream(in, audio, streamtypeAUDIO, 0), AVIERR_OK);
        const fs::path out = testsupport::TempDir("avifile_avi2wav_" + fs::path(name).stem().string()) / "tmp.wav";
        AVICOMPRESSOPTIONS options;
        options.fccType = streamtypeAUDIO;
        options.dwFlags = AVICOMPRESSF_VALID;
        options.dwInterleaveEvery = 1;
        ASSERT_EQ(AVIStreamReadFormat(audio, AVIStreamStart(audio), options.lpFormat), AVIERR_OK);
        const AVICOMPRESSOPTIONS* table[] = {&options};
        ASSERT_EQ(AVISaveV(out.wstring(), nullptr, 1, &audio, table), AVIERR_OK);
        EXPECT_EQ(testsupport::ProbeErrors(out).err, "") << name;
        EXPECT_EQ(FfmpegData(out, 0), FfmpegData(source, 1)) << name;
    }
}

TEST(AviSave, VideoOfOneFileAndSoundOfAWavFileUniteInterleaved)
{
    const fs::path video = testsupport::Fixture("avi/mpeg4_only.avi");
    const fs::path sound = testsupport::Fixture("wav/pcm16.wav");
    const PAVIFILE v = OpenOrFail(video);
    const PAVIFILE a = OpenOrFail(sound);
    PAVISTREAM streams[2];
    ASSERT_EQ(AVIFileGetStream(v, streams[0], streamtypeVIDEO, 0), AVIERR_OK);
    ASSERT_EQ(AVIFileGetStream(a, streams[1], streamtypeAUDIO, 0), AVIERR_OK);
    const fs::path out = testsupport::TempDir("avifile_union") / "tmp.avi";
    ASSERT_EQ(AVISaveV(out.wstring(), nullptr, 2, streams, nullptr), AVIERR_OK);
    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    EXPECT_EQ(FfmpegPackets(out, 0), FfmpegPackets(video, 0));
    EXPECT_EQ(FfmpegData(out, 1), FfmpegData(sound, 0));
    // 15 frames a second against 22,050 samples: one chunk of 1,470 samples after each frame.
    const PAVIFILE copy = OpenOrFail(out);
    const CSampleIndex& index = copy->parsed.streams[1].index;
    ASSERT_GT(index.EntryCount(), 2u);
    EXPECT_EQ(index.At(0).size, 1470u * 2);
    EXPECT_EQ(index.At(1).size, 1470u * 2);
}

TEST(AviSave, RefusesToOverwriteASource)
{
    const fs::path dir = testsupport::TempDir("avifile_save_same");
    const fs::path source = dir / "in.avi";
    fs::copy_file(testsupport::Fixture("avi/mjpeg_pcm.avi"), source);
    fs::create_hard_link(source, dir / "link.avi");
    fs::create_directories(dir / "sub");
    const Bytes before = ReadBytes(source);
    const PAVIFILE in = OpenOrFail(source);
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    for (const fs::path& target : {source, dir / "link.avi", dir / "sub" / ".." / "in.avi"}) {
        EXPECT_EQ(AVISaveV(target.wstring(), nullptr, 2, streams.data(), nullptr), AVIERR_BADPARAM) << target;
    }
    EXPECT_EQ(ReadBytes(source), before);
}

TEST(AviSave, FailedSaveLeavesNoFile)
{
    const fs::path dir = testsupport::TempDir("avifile_save_fail");
    const PAVIFILE in = OpenOrFail(testsupport::Fixture("avi/mjpeg_pcm.avi"));
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    // A WAV file cannot hold the video stream.
    EXPECT_EQ(AVISaveV((dir / "out.wav").wstring(), nullptr, 2, streams.data(), nullptr), AVIERR_UNSUPPORTED);
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    // Nothing is converted: asking for another audio format is refused before anything is written.
    AVICOMPRESSOPTIONS other;
    other.lpFormat = WaveFormat(1, 2, 44100, 4, 16);
    const AVICOMPRESSOPTIONS* table[] = {nullptr, &other};
    EXPECT_EQ(AVISaveV((dir / "out.avi").wstring(), nullptr, 2, streams.data(), table), AVIERR_UNSUPPORTED);
    EXPECT_FALSE(fs::exists(dir / "out.avi"));
    PAVISTREAM none[1];
    EXPECT_EQ(AVISaveV((dir / "out.avi").wstring(), nullptr, 1, none, nullptr), AVIERR_BADHANDLE);
    EXPECT_EQ(AVISaveV((dir / "out.avi").wstring(), nullptr, 0, streams.data(), nullptr), AVIERR_BADPARAM);
}

TEST(AviSave, StopBeforeTheFirstFrameStillGivesAFile)
{
    const fs::path dir = testsupport::TempDir("avifile_save_stop0");
    const PAVIFILE in = OpenOrFail(testsupport::Fixture("avi/mpeg4_mp3.avi"));
    const std::vector<PAVISTREAM> streams = StreamsOf(in);
    const AVISAVECALLBACK stop = [](int) { return 1; };
    ASSERT_EQ(AVISaveV((dir / "out.avi").wstring(), stop, 2, streams.data(), nullptr), AVIERR_USERABORT);
    const PAVIFILE copy = OpenOrFail(dir / "out.avi");
    const std::vector<PAVISTREAM> copied = StreamsOf(copy);
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(AVIStreamLength(copied[0]), 0);
}

} // namespace
