#include "avi/AviErrors.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "tests/support/MediaProbe.h"
#include "RiffBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

using namespace clipwerk::media;
using namespace clipwerk::avifile;

namespace {

struct StreamPlan {
    FOURCC type;
    uint16_t priority;
    int chunks;
    std::string format;
    uint32_t sampleSize = 0;
};

std::string VideoFormat()
{
    std::string f(40, '\0');
    f[0] = 40;
    f[4] = 16;  // width 16
    f[8] = 16;  // height 16
    f[12] = 1;  // planes
    f[14] = 24; // bits
    f.replace(16, 4, "FMP4");
    return f;
}

std::string PcmFormat(uint16_t channels, uint32_t rate, uint16_t cbSize = 0, size_t blockSize = 18)
{
    std::string f(blockSize, '\0');
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.nBlockAlign = static_cast<uint16_t>(2 * channels);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    w.wBitsPerSample = 16;
    w.cbSize = cbSize;
    std::string fixed(18, '\0');
    PutWaveFormat(reinterpret_cast<uint8_t*>(fixed.data()), w);
    f.replace(0, std::min<size_t>(18, blockSize), fixed.substr(0, std::min<size_t>(18, blockSize)));
    return f;
}

// An AVI file of the given streams, written through the file service; chunk i of a stream
// holds i + 1 bytes of the value i, so lengths and contents tell the streams apart.
void MakeAvi(const std::filesystem::path& path, const std::vector<StreamPlan>& plans)
{
    PAVIFILE file;
    ASSERT_EQ(AVIFileOpen(file, path.wstring(), OF_CREATE | OF_WRITE), AVIERR_OK);
    std::vector<PAVISTREAM> streams;
    for (const auto& plan : plans) {
        AVISTREAMINFO info;
        info.fccType = plan.type;
        info.wPriority = plan.priority;
        info.dwScale = 1;
        info.dwRate = plan.type == streamtypeVIDEO ? 10 : 8000;
        info.dwSampleSize = plan.sampleSize;
        PAVISTREAM stream;
        ASSERT_EQ(AVIFileCreateStream(file, stream, info), AVIERR_OK);
        ASSERT_EQ(AVIStreamSetFormat(stream, 0, plan.format.data(), static_cast<int64_t>(plan.format.size())),
                  AVIERR_OK);
        streams.push_back(stream);
    }
    for (size_t s = 0; s < plans.size(); ++s) {
        for (int i = 0; i < plans[s].chunks; ++i) {
            const size_t size = plans[s].sampleSize != 0 ? plans[s].sampleSize * 4 : static_cast<size_t>(i + 1);
            const std::string data(size, static_cast<char>(i));
            ASSERT_EQ(AVIStreamWrite(streams[s], -1, plans[s].sampleSize != 0 ? 4 : 1, data.data(),
                                     static_cast<int64_t>(data.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                      AVIERR_OK);
        }
    }
    for (auto& s : streams) {
        AVIStreamRelease(s);
    }
    ASSERT_EQ(AVIFileRelease(file), AVIERR_OK);
}

} // namespace

TEST(Reader, OpenFailuresHaveTheirCodes)
{
    const auto dir = testsupport::TempDir("reader_codes");
    avitest::WriteBytes(dir / "garbage.avi", "this is not a RIFF file at all");
    MakeAvi(dir / "audio_only.avi", {{streamtypeAUDIO, 0, 3, PcmFormat(1, 8000), 2}});
    const auto wav = testsupport::Fixture("wav/pcm16.wav");
    const auto videoOnly = testsupport::Fixture("avi/mpeg4_only.avi");
    const auto both = testsupport::Fixture("avi/mpeg4_mp3.avi");
    struct Case {
        std::filesystem::path path;
        int32_t video;     // CDecAVI
        int32_t withAudio; // CDecAVIAudio
        int32_t audio;     // CDecWAV
    } cases[] = {
        {dir / "missing.avi", kFileOpenFailed, kFileOpenFailed, kFileOpenFailed},
        {dir / "garbage.avi", kFileOpenFailed, kFileOpenFailed, kFileOpenFailed},
        {dir / "audio_only.avi", kNoVideoStream, kNoVideoStream, 0},
        {wav, kNoVideoStream, kNoVideoStream, 0},
        {videoOnly, 0, 0, kNoAudioStream},
        {both, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CDecAVI video;
        CDecAVIAudio withAudio;
        CDecWAV audio;
        EXPECT_EQ(video.Open(c.path.wstring()), c.video) << c.path;
        EXPECT_EQ(withAudio.Open(c.path.wstring()), c.withAudio) << c.path;
        EXPECT_EQ(audio.Open(c.path.wstring()), c.audio) << c.path;
        if (c.withAudio == 0) {
            EXPECT_EQ(withAudio.HasAudio(), c.audio == 0) << c.path;
        }
        if (c.audio == 0) {
            EXPECT_TRUE(audio.HasAudio());
            EXPECT_NE(audio.GetAudioFormat(), nullptr) << c.path;
            EXPECT_FALSE(audio.GetVideoStream()) << "no video is looked for";
        }
    }
}

TEST(Reader, ChoosesVideoByPriorityAndTheLastAudio)
{
    const auto dir = testsupport::TempDir("reader_choice");
    const std::string v = VideoFormat();
    MakeAvi(dir / "prio21.avi", {{streamtypeVIDEO, 2, 3, v}, {streamtypeVIDEO, 1, 5, v}});
    MakeAvi(dir / "prio11.avi", {{streamtypeVIDEO, 1, 3, v}, {streamtypeVIDEO, 1, 5, v}});
    MakeAvi(dir / "two_audio.avi", {{streamtypeVIDEO, 0, 2, v},
                                    {streamtypeAUDIO, 0, 3, PcmFormat(1, 8000), 2},
                                    {streamtypeAUDIO, 0, 6, PcmFormat(2, 8000), 4}});
    CDecAVI reader;
    ASSERT_EQ(reader.Open((dir / "prio21.avi").wstring()), 0);
    EXPECT_EQ(reader.GetLength(), 5) << "priority 1 beats 2";
    ASSERT_EQ(reader.Open((dir / "prio11.avi").wstring()), 0);
    EXPECT_EQ(reader.GetLength(), 3) << "the first of equal priorities";

    CDecAVIAudio withAudio;
    CDecWAV audio;
    ASSERT_EQ(withAudio.Open((dir / "two_audio.avi").wstring()), 0);
    ASSERT_EQ(audio.Open((dir / "two_audio.avi").wstring()), 0);
    for (CDecAVIAudio* r : {&withAudio, static_cast<CDecAVIAudio*>(&audio)}) {
        ASSERT_TRUE(r->HasAudio());
        ASSERT_NE(r->GetAudioFormat(), nullptr);
        EXPECT_EQ(r->GetAudioFormat()->Fields().nChannels, 2) << "the last audio stream";
        EXPECT_EQ(r->GetAudioLength(), 6 * 4);
    }
}

TEST(Reader, ReadsFramesAsStored)
{
    const auto path = testsupport::Fixture("avi/mpeg4_mp3.avi");
    CDecAVI reader;
    ASSERT_EQ(reader.Open(path.wstring()), 0);
    EXPECT_DOUBLE_EQ(reader.GetFrameRate(), 15.0);
    EXPECT_EQ(reader.GetStart(), 0);
    EXPECT_EQ(reader.GetVideoStreamInfo()->fccType, streamtypeVIDEO);
    std::vector<uint8_t> format;
    ASSERT_EQ(reader.ReadVideoFormat(format), 0);
    ASSERT_EQ(format.size(), 40u);
    EXPECT_EQ(std::string(format.begin() + 16, format.begin() + 20), "FMP4");

    // ffprobe's packets: frame number, size and key flag of every stored frame. ffmpeg
    // stored frame 1 as an empty chunk, which it does not list as a packet.
    const auto probe = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                         "packet=pts,size,flags", "-of", "csv=p=0", path.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    std::map<int64_t, std::pair<int64_t, bool>> frames;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        long long pts = 0;
        long long size = 0;
        char key = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%c", &pts, &size, &key), 3) << line;
        frames[pts] = {size, key == 'K'};
    }
    ASSERT_EQ(frames.size(), 60u);
    EXPECT_EQ(reader.GetLength(), 61);
    CMemBuffBase<unsigned char> buffer;
    for (int64_t n = 0; n < reader.GetLength(); ++n) {
        int64_t samples = 0;
        int64_t bytes = 0;
        ASSERT_EQ(reader.ReadSample(n, samples, buffer, bytes), 0) << n;
        EXPECT_EQ(samples, 1);
        const auto it = frames.find(n);
        if (it == frames.end()) {
            // The empty frame reads as 0 bytes and leaves the previous frame in the buffer.
            EXPECT_EQ(bytes, 0) << n;
            EXPECT_EQ(buffer.GetCount(), frames.at(n - 1).first);
            EXPECT_FALSE(reader.IsKeyFrame(n));
            continue;
        }
        EXPECT_EQ(bytes, it->second.first) << n;
        EXPECT_EQ(buffer.GetCount(), bytes);
        EXPECT_EQ(reader.IsKeyFrame(n), it->second.second) << n;
    }
    int64_t samples = 0;
    int64_t bytes = 0;
    EXPECT_EQ(reader.ReadSample(61, samples, buffer, bytes), kStreamReadFailed) << "past the end";
    reader.Close();
    EXPECT_EQ(reader.ReadSample(0, samples, buffer, bytes), kStreamReadFailed) << "closed";
    EXPECT_EQ(reader.ReadVideoFormat(format), kFormatReadFailed);
    EXPECT_EQ(reader.GetLength(), 61) << "kept until the next Open";
}

TEST(Reader, AudioFormatBlocksAreHeldWithConsistentSize)
{
    const auto dir = testsupport::TempDir("reader_formats");
    const std::string v = VideoFormat();
    // A PCM block of 40 bytes claiming cbSize 22, and an ADPCM block claiming more
    // extension than it has.
    std::string adpcm = PcmFormat(1, 8000, 32, 20);
    adpcm[0] = 0x11;
    adpcm[12] = 0x00;
    adpcm[13] = 0x01; // block 256
    MakeAvi(dir / "pcm22.avi", {{streamtypeVIDEO, 0, 1, v}, {streamtypeAUDIO, 0, 2, PcmFormat(1, 8000, 22, 40), 2}});
    MakeAvi(dir / "adpcm.avi", {{streamtypeVIDEO, 0, 1, v}, {streamtypeAUDIO, 0, 2, adpcm, 256}});
    CDecWAV reader;
    ASSERT_EQ(reader.Open((dir / "pcm22.avi").wstring()), 0);
    ASSERT_NE(reader.GetAudioFormat(), nullptr);
    EXPECT_EQ(reader.GetAudioFormat()->Fields().cbSize, 0);
    EXPECT_EQ(reader.GetAudioFormat()->Size(), 18u);
    ASSERT_EQ(reader.Open((dir / "adpcm.avi").wstring()), 0);
    ASSERT_NE(reader.GetAudioFormat(), nullptr);
    EXPECT_EQ(reader.GetAudioFormat()->Fields().cbSize, 2) << "lowered to the bytes present";
    EXPECT_EQ(reader.GetAudioFormat()->Size(), 20u);

    // ffmpeg stores this PCM format in 16 bytes.
    ASSERT_EQ(reader.Open(testsupport::Fixture("avi/mjpeg_pcm.avi").wstring()), 0);
    ASSERT_NE(reader.GetAudioFormat(), nullptr);
    EXPECT_EQ(reader.GetAudioFormat()->Size(), 18u);
    EXPECT_EQ(reader.GetAudioFormat()->Fields().nBlockAlign, 2);
    reader.Close();
    EXPECT_EQ(reader.GetAudioFormat(), nullptr);
    EXPECT_FALSE(reader.HasAudio());
}

TEST(Reader, AudioReadsAdvanceThePosition)
{
    CDecWAV reader;
    ASSERT_EQ(reader.Open(testsupport::Fixture("avi/mjpeg_pcm.avi").wstring()), 0);
    EXPECT_EQ(reader.GetAudioLength(), 44100);
    EXPECT_EQ(reader.GetAudioStart(), 0);
    reader.SetAudioPosition(1000);
    std::vector<uint8_t> buffer(1000);
    int64_t samples = 0;
    int64_t bytes = static_cast<int64_t>(buffer.size());
    ASSERT_EQ(reader.ReadAudio(samples, buffer.data(), bytes), 0);
    EXPECT_GT(samples, 0);
    EXPECT_LE(samples, 500);
    EXPECT_EQ(bytes, samples * 2);
    EXPECT_EQ(reader.GetAudioPosition(), 1000 + samples);

    reader.SetAudioPosition(44100);
    bytes = static_cast<int64_t>(buffer.size());
    ASSERT_EQ(reader.ReadAudio(samples, buffer.data(), bytes), 0);
    EXPECT_EQ(bytes, 0) << "at the end nothing is read";
    EXPECT_EQ(reader.GetAudioPosition(), 44100);

    reader.SetAudioPosition(0);
    bytes = 1; // smaller than one sample
    EXPECT_EQ(reader.ReadAudio(samples, buffer.data(), bytes), kStreamReadFailed);
    reader.Close();
    EXPECT_EQ(reader.GetAudioPosition(), 0);
}

TEST(Reader, FrameRateOfAZeroScaleIsZero)
{
    struct Timed : CDecMovie {
        Timed(uint32_t rate, uint32_t scale)
        {
            m_rate = rate;
            m_scale = scale;
        }
        int32_t Open(const std::wstring&) override { return 0; }
    };
    EXPECT_DOUBLE_EQ(Timed(30000, 1001).GetFrameRate(), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(Timed(25, 0).GetFrameRate(), 0.0);
    EXPECT_EQ(Timed(25, 0).GetAudioFormat(), nullptr);
}

TEST(Reader, TwentyFiveReadersLiveSideBySide)
{
    // The concatenation panels hold 25 readers for their lifetime.
    CMemBuffClassArrayBase<CDecAVIAudio> readers;
    readers.Create(25);
    ASSERT_EQ(readers.GetCount(), 25);
    const auto path = testsupport::Fixture("avi/mpeg4_mp3_b.avi");
    for (int32_t i = 0; i < readers.GetCount(); ++i) {
        ASSERT_EQ(readers[i].Open(path.wstring()), 0) << i;
    }
    CMemBuffBase<unsigned char> buffer;
    int64_t samples = 0;
    int64_t bytes = 0;
    EXPECT_EQ(readers[24].ReadSample(0, samples, buffer, bytes), 0);
    EXPECT_GT(bytes, 0);
    readers.Release();
    CMemBuffClassBaseConst<CDecWAV> one;
    ASSERT_NE(one.Get(), nullptr);
    EXPECT_EQ(one->Open(path.wstring()), 0) << "the service outlives the released readers";
}
