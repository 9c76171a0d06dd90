#include "avi/AVIStream.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "avi/EncAVIAudio.h"
#include "tests/support/MediaProbe.h"
#include "avifile/MediaWriter.h"
#include "RiffBytes.h"
#include "avi/WaveFileACM.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace clipwerk::media;
using namespace clipwerk::avifile;

namespace {

class QuietHost : public CAudioCopyHost {
public:
    void PumpMessages() override {}
    bool AskOkCancel(const std::wstring&, const std::wstring&) override
    {
        ++questions;
        return true;
    }
    int questions = 0;
};

// Every frame, then the whole audio, as the copy operations do.
void CopyThrough(const std::filesystem::path& in, const std::filesystem::path& out)
{
    CDecAVIAudio reader;
    ASSERT_EQ(reader.Open(in.wstring()), 0) << in;
    ASSERT_GT(reader.GetFrameRate(), 0.0);
    CEncAVIAudio writer(L"Olvaris");
    std::vector<uint8_t> format;
    ASSERT_EQ(reader.ReadVideoFormat(format), 0);
    ASSERT_EQ(writer.OpenVideo(out.wstring(), *reader.GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              0);
    if (reader.HasAudio()) {
        ASSERT_EQ(writer.OpenAudio(L"", reader.GetAudioFormat(), *reader.GetAudioStreamInfo()), 0);
    }
    CMemBuffBase<unsigned char> buffer;
    const int64_t end = reader.GetStart() + reader.GetLength();
    for (int64_t frame = reader.GetStart(); frame < end;) {
        int64_t samples = 0;
        int64_t bytes = 0;
        ASSERT_EQ(reader.ReadSample(frame, samples, buffer, bytes), 0) << frame;
        ASSERT_EQ(writer.WriteSamples(samples, buffer.GetData(), bytes, reader.IsKeyFrame(frame)), 0);
        frame += samples;
    }
    if (reader.HasAudio()) {
        QuietHost host;
        ASSERT_EQ(writer.CopyAudio(reader.GetAudioStart(), reader.GetAudioStart() + reader.GetAudioLength(),
                                   reader.GetAudioStream(), host),
                  0);
        EXPECT_EQ(host.questions, 0);
    }
    ASSERT_EQ(writer.Close(), 0);
}

// The audio as stored, every packet's bytes one after the other. WAV files hold no packet
// boundaries, so for them the stored bytes are what must be equal.
std::string StoredAudio(const std::filesystem::path& file)
{
    const auto r = testsupport::Run(
        {"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-c", "copy", "-f", "data", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

void ExpectSamePackets(const std::filesystem::path& in, const std::filesystem::path& out, bool video, bool audio)
{
    const auto errors = testsupport::ProbeErrors(out);
    EXPECT_EQ(errors.exitCode, 0) << out;
    EXPECT_EQ(errors.err, "") << out;
    if (video) {
        const auto hashes = testsupport::PacketHashesOfType(in, 'v');
        ASSERT_FALSE(hashes.empty());
        EXPECT_EQ(testsupport::PacketHashesOfType(out, 'v'), hashes) << out;
    }
    if (audio) {
        const auto hashes = testsupport::PacketHashesOfType(in, 'a');
        ASSERT_FALSE(hashes.empty());
        EXPECT_EQ(testsupport::PacketHashesOfType(out, 'a'), hashes) << out;
    }
}

class FixtureCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testsupport::TempDir(std::string("copy_") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    }
    std::filesystem::path m_dir;
};

} // namespace

TEST_F(FixtureCopy, FramesAndAudioCopyUnchanged)
{
    struct Case {
        const char* name;
        bool audio;
    } cases[] = {{"mpeg4_mp3", true}, {"mpeg4_mp3_b", true}, {"mjpeg_pcm", true}, {"mpeg4_only", false}};
    for (const auto& c : cases) {
        const auto in = testsupport::Fixture(std::string("avi/") + c.name + ".avi");
        const auto out = m_dir / (std::string(c.name) + ".avi");
        CopyThrough(in, out);
        ExpectSamePackets(in, out, true, c.audio);
        if (!c.audio) {
            EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_type", "a"), "");
        }
    }
}

TEST_F(FixtureCopy, WholeStreamSavesKeepEveryPacket)
{
    // Video cut of every AVI fixture.
    for (const char* name : {"mpeg4_mp3", "mjpeg_pcm", "mpeg4_only"}) {
        const auto in = testsupport::Fixture(std::string("avi/") + name + ".avi");
        CDecAVI reader;
        ASSERT_EQ(reader.Open(in.wstring()), 0);
        CAVIStream table;
        table.SetStream(0, reader.GetVideoStream());
        table.SetVideoCopyOptions(0, *reader.GetVideoStreamInfo());
        int last = -1;
        const auto out = m_dir / (std::string("video_") + name + ".avi");
        ASSERT_EQ(table.SaveStreams(out.wstring(), [&](int percent) { last = percent; return 0; }, 1), 0);
        EXPECT_GE(last, 0) << "progress was reported";
        ExpectSamePackets(in, out, true, false);
        EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_type", "a"), "");
    }
    // Audio cut into WAV files, from AVI and WAV sources.
    for (const char* name : {"avi/mpeg4_mp3.avi", "avi/mjpeg_pcm.avi", "wav/pcm16.wav", "wav/ima_adpcm.wav",
                             "wav/ms_adpcm.wav", "wav/mp3.wav", "wav/extensible.wav", "wav/with_list.wav"}) {
        const auto in = testsupport::Fixture(name);
        CDecWAV reader;
        ASSERT_EQ(reader.Open(in.wstring()), 0) << name;
        CAVIStream table;
        table.SetStream(0, reader.GetAudioStream());
        ASSERT_TRUE(table.SetAudioCopyOptions(0, reader.GetAudioStream(), *reader.GetAudioStreamInfo()));
        EXPECT_EQ(table.Options(0).fccType, streamtypeAUDIO);
        EXPECT_EQ(table.Options(0).dwFlags, 8u);
        EXPECT_FALSE(table.Options(0).lpFormat.empty());
        const auto out = m_dir / (std::filesystem::path(name).stem().string() + "_audio.wav");
        ASSERT_EQ(table.SaveStreams(out.wstring(), [](int) { return 0; }, 1), 0) << name;
        EXPECT_EQ(testsupport::ProbeErrors(out).err, "") << name;
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "") << name;
        const std::string stored = StoredAudio(in);
        ASSERT_FALSE(stored.empty());
        EXPECT_TRUE(StoredAudio(out) == stored) << name;
    }
    // Union: the video of one file with the audio of another.
    {
        const auto videoIn = testsupport::Fixture("avi/mpeg4_only.avi");
        const auto audioIn = testsupport::Fixture("wav/pcm16.wav");
        CDecAVI video;
        CDecWAV audio;
        ASSERT_EQ(video.Open(videoIn.wstring()), 0);
        ASSERT_EQ(audio.Open(audioIn.wstring()), 0);
        CAVIStream table;
        table.SetStream(0, video.GetVideoStream());
        table.SetVideoCopyOptions(0, *video.GetVideoStreamInfo());
        table.SetStream(1, audio.GetAudioStream());
        table.SetAudioCopyOptions(1, audio.GetAudioStream(), *audio.GetAudioStreamInfo());
        const auto out = m_dir / "union.avi";
        ASSERT_EQ(table.SaveStreams(out.wstring(), [](int) { return 0; }, 2), 0);
        ExpectSamePackets(videoIn, out, true, false);
        EXPECT_TRUE(StoredAudio(out) == StoredAudio(audioIn)) << "the AVI cuts the PCM into its own chunks";
    }
}

TEST_F(FixtureCopy, LargeOutputsContinueInOpenDmlExtents)
{
    SetRiffLimitForTesting(48 << 10);
    const auto in = testsupport::Fixture("avi/mjpeg_pcm.avi");
    const auto out = m_dir / "extents.avi";
    CopyThrough(in, out);
    SetRiffLimitForTesting(0);
    const std::string bytes = avitest::ReadBytes(out);
    EXPECT_NE(bytes.find("AVIX"), std::string::npos) << "a second RIFF was started";
    ExpectSamePackets(in, out, true, true);

    CDecAVIAudio back;
    ASSERT_EQ(back.Open(out.wstring()), 0);
    CDecAVIAudio original;
    ASSERT_EQ(original.Open(in.wstring()), 0);
    EXPECT_EQ(back.GetLength(), original.GetLength());
    EXPECT_EQ(back.GetAudioLength(), original.GetAudioLength());
}

TEST_F(FixtureCopy, OneWriterTakesTheStreamsOfTwoFilesInTurn)
{
    const auto a = testsupport::Fixture("avi/mpeg4_mp3.avi");
    const auto b = testsupport::Fixture("avi/mpeg4_mp3_b.avi");
    CDecAVIAudio readers[2];
    ASSERT_EQ(readers[0].Open(a.wstring()), 0);
    ASSERT_EQ(readers[1].Open(b.wstring()), 0);
    CEncAVIAudio writer(L"Olvaris");
    std::vector<uint8_t> format;
    ASSERT_EQ(readers[0].ReadVideoFormat(format), 0);
    const auto out = m_dir / "joined.avi";
    ASSERT_EQ(writer.OpenVideo(out.wstring(), *readers[0].GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              0);
    ASSERT_EQ(writer.OpenAudio(L"", readers[0].GetAudioFormat(), *readers[0].GetAudioStreamInfo()), 0);
    CMemBuffBase<unsigned char> buffer;
    QuietHost host;
    for (auto& reader : readers) {
        for (int64_t frame = reader.GetStart(); frame < reader.GetStart() + reader.GetLength();) {
            int64_t samples = 0;
            int64_t bytes = 0;
            ASSERT_EQ(reader.ReadSample(frame, samples, buffer, bytes), 0);
            ASSERT_EQ(writer.WriteSamples(samples, buffer.GetData(), bytes, reader.IsKeyFrame(frame)), 0);
            frame += samples;
        }
        ASSERT_EQ(writer.CopyAudio(0, reader.GetAudioLength(), reader.GetAudioStream(), host), 0);
    }
    EXPECT_EQ(writer.GetVideoPosition(), readers[0].GetLength() + readers[1].GetLength());
    EXPECT_EQ(writer.GetAudioPosition(), readers[0].GetAudioLength() + readers[1].GetAudioLength());
    ASSERT_EQ(writer.Close(), 0);

    EXPECT_EQ(testsupport::ProbeErrors(out).err, "");
    for (char type : {'v', 'a'}) {
        auto expected = testsupport::PacketHashesOfType(a, type);
        const auto second = testsupport::PacketHashesOfType(b, type);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(testsupport::PacketHashesOfType(out, type), expected) << type;
    }
}

TEST_F(FixtureCopy, WavWriterTakesWhatTheAudioReaderReads)
{
    // The WAV copy loop: reads of at most 48,000 bytes, each written as it came.
    for (const char* name : {"wav/pcm8.wav", "wav/pcm24.wav", "wav/ima_adpcm.wav", "wav/ms_adpcm.wav", "wav/mp3.wav",
                             "wav/extensible.wav", "wav/with_list.wav", "avi/mpeg4_mp3.avi", "avi/mjpeg_pcm.avi"}) {
        const auto in = testsupport::Fixture(name);
        CDecWAV reader;
        ASSERT_EQ(reader.Open(in.wstring()), 0) << name;
        const CAudioFormatBlock* format = reader.GetAudioFormat();
        ASSERT_NE(format, nullptr);
        CWaveFileACM writer;
        ASSERT_TRUE(writer.SetFormat(format));
        const auto out = m_dir / (std::filesystem::path(name).stem().string() + ".wav");
        ASSERT_TRUE(writer.Create(out.wstring())) << name;
        const int64_t end = reader.GetAudioStart() + reader.GetAudioLength();
        std::vector<uint8_t> buffer(48000);
        while (reader.GetAudioPosition() < end) {
            int64_t samples = 0;
            int64_t bytes = std::min<int64_t>(48000, (end - reader.GetAudioPosition()) * format->Fields().nBlockAlign);
            ASSERT_EQ(reader.ReadAudio(samples, buffer.data(), bytes), 0) << name;
            if (bytes < 1) {
                break;
            }
            ASSERT_EQ(writer.WriteRaw(buffer.data(), bytes), bytes);
        }
        writer.Close();
        const avitest::RiffFile file = avitest::ParseRiff(avitest::ReadBytes(out));
        ASSERT_TRUE(file.wellFormed) << name;
        ASSERT_EQ(file.chunks.size(), 3u) << name;
        EXPECT_EQ(file.chunks[1].id, "fact");
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "") << name;
        EXPECT_TRUE(StoredAudio(out) == StoredAudio(in)) << name;
    }
}
