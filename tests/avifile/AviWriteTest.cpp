#include "avifile/AviFile.h"
#include "avifile/AviFileImpl.h"
#include "tests/support/MediaProbe.h"
#include "avifile/MediaWriter.h"
#include "RiffBuilder.h"
#include "TestAvi.h"

#include "tests/support/LargeFileLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace clipwerk::avifile;
using namespace avitest;

namespace {

AVISTREAMINFO VideoInfo()
{
    AVISTREAMINFO info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = MakeFourCC("TEST");
    info.dwScale = 1;
    info.dwRate = 10;
    info.dwQuality = 0xFFFFFFFFu;
    info.szName = L"Pictures";
    return info;
}

AVISTREAMINFO AudioInfo()
{
    AVISTREAMINFO info;
    info.fccType = streamtypeAUDIO;
    info.dwScale = 2;
    info.dwRate = 16000;
    info.dwSampleSize = 2;
    return info;
}

// Writes the hand-made test streams through the public calls: frames and audio chunks in
// the given order of (stream, chunk) pairs.
void WriteTestStreams(const std::wstring& path, int repeat = 1)
{
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, path, OF_CREATE | OF_WRITE | OF_SHARE_EXCLUSIVE), AVIERR_OK);
    PAVISTREAM v;
    PAVISTREAM a;
    ASSERT_EQ(AVIFileCreateStream(f, v, VideoInfo()), AVIERR_OK);
    const Bytes bih = BitmapInfo(16, 16, "TEST");
    ASSERT_EQ(AVIStreamSetFormat(v, 0, bih.data(), static_cast<int64_t>(bih.size())), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStream(f, a, AudioInfo()), AVIERR_OK);
    const Bytes wf = WaveFormat(1, 1, 8000, 2, 16);
    ASSERT_EQ(AVIStreamSetFormat(a, 0, wf.data(), static_cast<int64_t>(wf.size())), AVIERR_OK);
    int64_t vpos = 0;
    int64_t apos = 0;
    for (int r = 0; r < repeat; ++r) {
        for (size_t g = 0; g < 3; ++g) {
            const Bytes audio = TestAvi::Audio(g);
            int64_t samples = 0;
            int64_t bytes = 0;
            ASSERT_EQ(AVIStreamWrite(a, apos, 0, audio.data(), static_cast<int64_t>(audio.size()), AVIIF_KEYFRAME,
                                     &samples, &bytes),
                      AVIERR_OK);
            EXPECT_EQ(samples, static_cast<int64_t>(audio.size() / 2));
            apos += samples;
            for (size_t k = 2 * g; k < 2 * g + 2; ++k) {
                const Bytes frame = TestAvi::Frame(k);
                ASSERT_EQ(AVIStreamWrite(v, vpos, 1, frame.data(), static_cast<int64_t>(frame.size()),
                                         TestAvi::frameKeys[k] ? AVIIF_KEYFRAME : 0, &samples, &bytes),
                          AVIERR_OK);
                EXPECT_EQ(samples, 1);
                vpos += samples;
            }
        }
    }
    // Releasing the streams and then the file completes it.
    EXPECT_EQ(AVIStreamRelease(v), AVIERR_OK);
    EXPECT_EQ(AVIStreamRelease(a), AVIERR_OK);
    EXPECT_EQ(AVIFileRelease(f), AVIERR_OK);
}

void ExpectTestStreams(const std::wstring& path, int repeat, IndexSource source)
{
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, path, OF_SHARE_DENY_NONE), AVIERR_OK);
    EXPECT_EQ(f->parsed.indexSource, source);
    PAVISTREAM v;
    PAVISTREAM a;
    ASSERT_EQ(AVIFileGetStream(f, v, streamtypeVIDEO, 0), AVIERR_OK);
    ASSERT_EQ(AVIFileGetStream(f, a, streamtypeAUDIO, 0), AVIERR_OK);
    ASSERT_EQ(AVIStreamLength(v), 6 * repeat);
    ASSERT_EQ(AVIStreamLength(a), 10 * repeat);
    Bytes buffer(64);
    for (int64_t n = 0; n < 6 * repeat; ++n) {
        int64_t bytes = 0;
        int64_t samples = 0;
        ASSERT_EQ(AVIStreamRead(v, n, 1, buffer.data(), 64, &bytes, &samples), AVIERR_OK);
        const size_t k = static_cast<size_t>(n % 6);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + bytes), TestAvi::Frame(k)) << "frame " << n;
        EXPECT_EQ(AVIStreamIsKeyFrame(v, n), TestAvi::frameKeys[k]) << "frame " << n;
    }
    Bytes audio(static_cast<size_t>(20 * repeat));
    int64_t bytes = 0;
    int64_t samples = 0;
    ASSERT_EQ(AVIStreamRead(a, 0, 10 * repeat, audio.data(), 20 * repeat, &bytes, &samples), AVIERR_OK);
    Bytes expected;
    for (int r = 0; r < repeat; ++r) {
        const Bytes one = TestAvi::AllAudio();
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(audio, expected);

    AVISTREAMINFO info;
    ASSERT_EQ(AVIStreamInfo(v, info), AVIERR_OK);
    EXPECT_EQ(info.szName, L"Pictures");
    EXPECT_EQ(info.dwSuggestedBufferSize, 12u);
    EXPECT_EQ(info.rcFrame.right, 16);
    AVIFILEINFO fi;
    ASSERT_EQ(AVIFileInfo(f, fi), AVIERR_OK);
    EXPECT_EQ(fi.dwWidth, 16u);
    EXPECT_EQ(fi.dwHeight, 16u);
}

int CountOf(const Bytes& b, const char* id)
{
    int n = 0;
    for (size_t i = 0; i + 4 <= b.size(); ++i) {
        n += std::equal(id, id + 4, b.begin() + static_cast<std::ptrdiff_t>(i)) ? 1 : 0;
    }
    return n;
}

struct RiffLimit {
    explicit RiffLimit(int64_t bytes) { SetRiffLimitForTesting(bytes); }
    ~RiffLimit() { SetRiffLimitForTesting(0); }
};

TEST(AviWrite, WrittenFileReadsBackWithItsIndexAndHeaders)
{
    const auto path = testsupport::TempDir("avifile_write") / "out.avi";
    WriteTestStreams(path.wstring());
    ExpectTestStreams(path.wstring(), 1, IndexSource::Idx1);
    const Bytes bytes = ReadBytes(path);
    EXPECT_EQ(CountOf(bytes, "AVIX"), 0); // small files stay AVI 1.0
    EXPECT_EQ(CountOf(bytes, "indx"), 0);
    // avih: total frames and stream count.
    const size_t avih = 12 + 12 + 8;
    EXPECT_EQ(clipwerk::io::GetLE32(bytes.data() + avih + 16), 6u);
    EXPECT_EQ(clipwerk::io::GetLE32(bytes.data() + avih + 24), 2u);
}

TEST(AviWrite, PastTheRiffLimitTheFileContinuesInOpenDmlExtents)
{
    const RiffLimit limit(20000); // the header alone takes about 17 KiB
    const auto path = testsupport::TempDir("avifile_odml") / "out.avi";
    WriteTestStreams(path.wstring(), 300);
    const Bytes bytes = ReadBytes(path);
    EXPECT_GE(CountOf(bytes, "AVIX"), 2);
    EXPECT_EQ(CountOf(bytes, "indx"), 2);
    EXPECT_EQ(CountOf(bytes, "dmlh"), 1);
    // Every RIFF stays within the limit.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        ASSERT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), "RIFF"));
        const uint32_t size = clipwerk::io::GetLE32(bytes.data() + at + 4);
        EXPECT_LE(size, 20000u);
        at += 8 + size;
    }
    ExpectTestStreams(path.wstring(), 300, IndexSource::OpenDml);
}

TEST(AviWrite, WritesOutOfOrderOrAfterTheHeaderAreRefused)
{
    const auto dir = testsupport::TempDir("avifile_write_refuse");
    PAVIFILE f;
    EXPECT_EQ(AVIFileOpen(f, (dir / "no" / "such" / "dir.avi").wstring(), OF_CREATE | OF_WRITE), AVIERR_FILEOPEN);
    EXPECT_EQ(AVIFileOpen(f, (dir / "x.avi").wstring(), OF_CREATE), AVIERR_BADFLAGS);
    ASSERT_EQ(AVIFileOpen(f, (dir / "out.avi").wstring(), OF_CREATE | OF_WRITE), AVIERR_OK);
    PAVISTREAM v;
    ASSERT_EQ(AVIFileCreateStream(f, v, VideoInfo()), AVIERR_OK);
    const Bytes bih = BitmapInfo(16, 16, "TEST");
    EXPECT_EQ(AVIStreamSetFormat(v, 5, bih.data(), 40), AVIERR_BADPARAM);
    ASSERT_EQ(AVIStreamSetFormat(v, 0, bih.data(), 40), AVIERR_OK);
    const uint8_t frame[3] = {1, 2, 3};
    EXPECT_EQ(AVIStreamWrite(v, 1, 1, frame, 3, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADPARAM); // a gap
    ASSERT_EQ(AVIStreamWrite(v, 0, 1, frame, 3, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    EXPECT_EQ(AVIStreamWrite(v, 0, 1, frame, 3, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADPARAM); // rewrite
    ASSERT_EQ(AVIStreamWrite(v, -1, 1, frame, 3, 0, nullptr, nullptr), AVIERR_OK);
    EXPECT_EQ(AVIStreamLength(v), 2);
    EXPECT_EQ(AVIStreamSetFormat(v, 0, bih.data(), 40), AVIERR_UNSUPPORTED);
    PAVISTREAM late;
    EXPECT_EQ(AVIFileCreateStream(f, late, AudioInfo()), AVIERR_UNSUPPORTED);
    int64_t bytes = 0;
    EXPECT_EQ(AVIStreamRead(v, 0, 1, nullptr, 0, &bytes, nullptr), AVIERR_UNSUPPORTED);
    // The format as set is what the stream reports while it is written.
    std::vector<uint8_t> format;
    ASSERT_EQ(AVIStreamReadFormat(v, 0, format), AVIERR_OK);
    EXPECT_EQ(format, bih);
    // The file handle goes first here; the stream's release completes the file.
    EXPECT_EQ(AVIFileRelease(f), AVIERR_OK);
    EXPECT_EQ(AVIStreamRelease(v), AVIERR_OK);

    PAVIFILE in;
    ASSERT_EQ(AVIFileOpen(in, (dir / "out.avi").wstring(), OF_READ), AVIERR_OK);
    PAVISTREAM s;
    EXPECT_EQ(AVIFileCreateStream(in, s, VideoInfo()), AVIERR_READONLY);
    ASSERT_EQ(AVIFileGetStream(in, s, 0, 0), AVIERR_OK);
    EXPECT_EQ(AVIStreamWrite(s, -1, 1, frame, 3, 0, nullptr, nullptr), AVIERR_READONLY);
    EXPECT_EQ(AVIStreamLength(s), 2);
}

TEST(WavWrite, WavFileHoldsOneAudioStreamAndReadsBack)
{
    const auto dir = testsupport::TempDir("avifile_wavwrite");
    const std::wstring path = (dir / "out.WAV").wstring(); // the extension picks the kind, in any case
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, path, OF_CREATE | OF_WRITE), AVIERR_OK);
    PAVISTREAM v;
    EXPECT_EQ(AVIFileCreateStream(f, v, VideoInfo()), AVIERR_UNSUPPORTED);
    PAVISTREAM a;
    ASSERT_EQ(AVIFileCreateStream(f, a, AudioInfo()), AVIERR_OK);
    PAVISTREAM second;
    EXPECT_EQ(AVIFileCreateStream(f, second, AudioInfo()), AVIERR_UNSUPPORTED);
    const Bytes wf = WaveFormat(1, 1, 8000, 2, 16);
    ASSERT_EQ(AVIStreamSetFormat(a, 0, wf.data(), 18), AVIERR_OK);
    for (size_t g = 0; g < 3; ++g) {
        const Bytes audio = TestAvi::Audio(g);
        ASSERT_EQ(AVIStreamWrite(a, -1, 0, audio.data(), static_cast<int64_t>(audio.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    }
    a.reset();
    ASSERT_EQ(AVIFileRelease(f), AVIERR_OK);

    const Bytes bytes = ReadBytes(dir / "out.WAV");
    ASSERT_EQ(bytes.size(), 12u + 8 + 18 + 8 + 20);
    EXPECT_EQ(clipwerk::io::GetLE32(bytes.data() + 4), bytes.size() - 8);
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 38), wf);
    const Bytes all = TestAvi::AllAudio();
    EXPECT_TRUE(std::equal(all.begin(), all.end(), bytes.begin() + 46));
    EXPECT_TRUE(testsupport::ProbeErrors(dir / "out.WAV").err.empty());
}

TEST(WavWrite, WavWithoutFormatIsNotLeftBehind)
{
    const auto dir = testsupport::TempDir("avifile_wavnoformat");
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, (dir / "out.wav").wstring(), OF_CREATE | OF_WRITE), AVIERR_OK);
    PAVISTREAM a;
    ASSERT_EQ(AVIFileCreateStream(f, a, AudioInfo()), AVIERR_OK);
    const uint8_t data[4] = {};
    EXPECT_EQ(AVIStreamWrite(a, -1, 0, data, 4, 0, nullptr, nullptr), AVIERR_BADFORMAT);
    a.reset();
    EXPECT_EQ(AVIFileRelease(f), AVIERR_FILEWRITE);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

// The file says it is interleaved only when its streams' data for the same time lie
// together. 5 s of 10 fps frames and of 8 kHz sound, written in these orders:
TEST(AviWrite, TheInterleavedFlagFollowsTheOrderTheStreamsWereWritten)
{
    enum class Order { FrameThenItsSound, AllFramesThenSound, AllSoundThenFrames, SoundOutlastsFrames, FramesOnly };
    struct Case {
        const char* name;
        Order order;
        bool interleaved;
    };
    const Case cases[] = {
        {"FrameThenItsSound", Order::FrameThenItsSound, true},
        {"AllFramesThenSound", Order::AllFramesThenSound, false},
        {"AllSoundThenFrames", Order::AllSoundThenFrames, false},
        {"SoundOutlastsFrames", Order::SoundOutlastsFrames, true},   // the tail after the last frame
        {"FramesOnly", Order::FramesOnly, true},
    };
    const auto dir = testsupport::TempDir("avi_interleave_flag");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = (dir / (std::string(c.name) + ".avi")).wstring();
        PAVIFILE f;
        ASSERT_EQ(AVIFileOpen(f, path, OF_CREATE | OF_WRITE | OF_SHARE_EXCLUSIVE), AVIERR_OK);
        PAVISTREAM v;
        PAVISTREAM a;
        ASSERT_EQ(AVIFileCreateStream(f, v, VideoInfo()), AVIERR_OK);
        const Bytes bih = BitmapInfo(16, 16, "TEST");
        ASSERT_EQ(AVIStreamSetFormat(v, 0, bih.data(), static_cast<int64_t>(bih.size())), AVIERR_OK);
        if (c.order != Order::FramesOnly) {
            ASSERT_EQ(AVIFileCreateStream(f, a, AudioInfo()), AVIERR_OK);
            const Bytes wf = WaveFormat(1, 1, 8000, 2, 16);
            ASSERT_EQ(AVIStreamSetFormat(a, 0, wf.data(), static_cast<int64_t>(wf.size())), AVIERR_OK);
        }
        const Bytes frame(12, 0x11);
        const Bytes sound(1600, 0x22);   // 800 samples: one frame's time
        auto writeFrame = [&] { ASSERT_EQ(AVIStreamWrite(v, -1, 1, frame.data(), 12, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK); };
        auto writeSound = [&] { ASSERT_EQ(AVIStreamWrite(a, -1, 0, sound.data(), 1600, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK); };
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < 50; ++k) {
                switch (c.order) {
                case Order::FrameThenItsSound:
                case Order::SoundOutlastsFrames:
                    if (pass == 0) {
                        writeFrame();
                        writeSound();
                    } else if (c.order == Order::SoundOutlastsFrames) {
                        writeSound();
                    }
                    break;
                case Order::AllFramesThenSound:
                    pass == 0 ? writeFrame() : writeSound();
                    break;
                case Order::AllSoundThenFrames:
                    pass == 0 ? writeSound() : writeFrame();
                    break;
                case Order::FramesOnly:
                    if (pass == 0) {
                        writeFrame();
                    }
                    break;
                }
            }
        }
        v.reset();
        a.reset();
        ASSERT_EQ(AVIFileRelease(f), AVIERR_OK);
        PAVIFILE back;
        ASSERT_EQ(AVIFileOpen(back, path, OF_SHARE_DENY_NONE), AVIERR_OK);
        EXPECT_EQ((back->parsed.info.dwFlags & AVIFILEINFO_ISINTERLEAVED) != 0, c.interleaved);
        EXPECT_NE(back->parsed.info.dwFlags & AVIFILEINFO_HASINDEX, 0u);
    }
}

// A WAV save that passes 4 GiB becomes an RF64 file: from a 4.3 GB WAV whose data is a hole
// (a sparse file, so only the output takes disk space; a few seconds of writing).
TEST(WavWrite, ASavePastFourGiBIsWrittenAsRf64)
{
    const auto dir = testsupport::TempDir("avifile_wav_rf64");
    const auto input = dir / "large.wav";
    constexpr uint64_t kData = uint64_t{4300} << 20;
    // The output takes 4.3 GB of disk while the test runs; without that room it cannot run.
    const testsupport::CLargeFileLock oneAtATime(dir.parent_path());
    if (std::filesystem::space(dir).available < kData + (uint64_t{4} << 30)) {
        GTEST_SKIP() << "needs 8.6 GB of free disk space (the output and room for others) in " << dir;
    }
    struct CRemove {
        std::filesystem::path dir;
        ~CRemove() { std::filesystem::remove_all(dir); }
    } remove{dir};
    {
        Bytes h = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
        const Bytes wf = WaveFormat(1, 1, 22050, 2, 16);
        h.insert(h.end(), wf.begin(), wf.begin() + 16);
        const Bytes data = {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};   // runs to the end of the file
        h.insert(h.end(), data.begin(), data.end());
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(h.data()),
                                                      static_cast<std::streamsize>(h.size()));
        std::filesystem::resize_file(input, h.size() + kData);
    }
    PAVIFILE source;
    ASSERT_EQ(AVIFileOpen(source, input.wstring(), OF_READ), AVIERR_OK);
    PAVISTREAM sound;
    ASSERT_EQ(AVIFileGetStream(source, sound, streamtypeAUDIO, 0), AVIERR_OK);
    const auto out = dir / "out.wav";
    ASSERT_EQ(AVISaveV(out.wstring(), nullptr, 1, &sound, nullptr), AVIERR_OK);
    sound.reset();
    AVIFileRelease(source);
    std::filesystem::remove(input);
    Bytes head(48);
    std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(head.data()), 48);
    EXPECT_EQ(Bytes(head.begin(), head.begin() + 4), (Bytes{'R', 'F', '6', '4'}));
    EXPECT_EQ(Bytes(head.begin() + 12, head.begin() + 16), (Bytes{'d', 's', '6', '4'}));
    EXPECT_EQ(clipwerk::io::GetLE64(head.data() + 28), kData);   // the data size
    EXPECT_EQ(clipwerk::io::GetLE64(head.data() + 36), kData / 2);   // sample frames
    EXPECT_NEAR(std::stod(testsupport::ProbeValue(out, "stream=duration", "a:0")), kData / 44100.0, 0.001);
    std::filesystem::remove(out);
}

} // namespace
