#include "avi/AVIStream.h"
#include "base/OutputFile.h"
#include "avi/AviErrors.h"
#include "avi/DecAVIAudio.h"
#include "avi/DecWAV.h"
#include "avi/EncAVIAudio.h"
#include "tests/support/MediaProbe.h"
#include "win/Registry.h"
#include "RiffBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace clipwerk::media;
using namespace clipwerk::avifile;

namespace {

class ScriptedHost : public CAudioCopyHost {
public:
    explicit ScriptedHost(bool answerOk) : m_answerOk(answerOk) {}
    void PumpMessages() override { ++pumps; }
    bool AskOkCancel(const std::wstring& japanese, const std::wstring& english) override
    {
        ++questions;
        lastEnglish = english;
        lastJapanese = japanese;
        return m_answerOk;
    }
    int pumps = 0;
    int questions = 0;
    std::wstring lastEnglish;
    std::wstring lastJapanese;

private:
    bool m_answerOk;
};

// Every test gets its own settings folder so that writers do not share one file.
class Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testsupport::TempDir(std::string("writer_") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    }
    std::filesystem::path m_dir;
};

// Opens a copy of the video and audio of src in the writer, as the copy operations do.
void OpenLike(CDecAVIAudio& reader, CEncAVIAudio& writer, const std::filesystem::path& out)
{
    std::vector<uint8_t> format;
    ASSERT_EQ(reader.ReadVideoFormat(format), 0);
    ASSERT_EQ(writer.OpenVideo(out.wstring(), *reader.GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              0);
    if (reader.HasAudio()) {
        ASSERT_EQ(writer.OpenAudio(L"", reader.GetAudioFormat(), *reader.GetAudioStreamInfo()), 0);
    }
}

} // namespace

TEST_F(Writer, OpenVideoReplacesAReadOnlyFileButNeverAnOpenInput)
{
    CDecAVIAudio reader;
    const auto input = m_dir / "input.avi";
    std::filesystem::copy_file(testsupport::Fixture("avi/mpeg4_only.avi"), input);
    ASSERT_EQ(reader.Open(input.wstring()), 0);
    std::vector<uint8_t> format;
    ASSERT_EQ(reader.ReadVideoFormat(format), 0);

    const auto readOnly = m_dir / "readonly.avi";
    avitest::WriteBytes(readOnly, "old contents");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    CEncAVIAudio writer;
    ASSERT_EQ(writer.OpenVideo(readOnly.wstring(), *reader.GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              0);
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_EQ(avitest::ReadBytes(readOnly).substr(0, 4), "RIFF");

    const std::string before = avitest::ReadBytes(input);
    EXPECT_EQ(writer.OpenVideo((m_dir / "." / "input.avi").wstring(), *reader.GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              kCannotCreateFile);
    EXPECT_EQ(avitest::ReadBytes(input), before);
    EXPECT_EQ(writer.OpenVideo((m_dir / "no" / "such" / "folder.avi").wstring(), *reader.GetVideoStreamInfo(),
                               format.data(), static_cast<int64_t>(format.size())),
              kCannotCreateFile);
    std::filesystem::create_directory(m_dir / "folder.avi");
    EXPECT_EQ(writer.OpenVideo((m_dir / "folder.avi").wstring(), *reader.GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              kCannotCreateFile);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "folder.avi")) << "a folder is never deleted";
}

TEST_F(Writer, StreamAndFormatFailuresHaveTheirCodes)
{
    CDecAVIAudio reader;
    ASSERT_EQ(reader.Open(testsupport::Fixture("avi/mpeg4_mp3.avi").wstring()), 0);
    CEncAVIAudio writer;
    EXPECT_EQ(writer.OpenAudio(L"", reader.GetAudioFormat(), *reader.GetAudioStreamInfo()), kStreamCreateFailed)
        << "no file yet";
    std::vector<uint8_t> format;
    ASSERT_EQ(reader.ReadVideoFormat(format), 0);
    const auto out = m_dir / "out.avi";
    EXPECT_EQ(writer.OpenVideo(out.wstring(), *reader.GetVideoStreamInfo(), nullptr, 0), kFormatRefused);
    ASSERT_EQ(writer.OpenVideo(out.wstring(), *reader.GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              0);
    EXPECT_EQ(writer.OpenAudio(L"", nullptr, *reader.GetAudioStreamInfo()), kFormatRefused);
    int64_t samples = 1;
    int64_t bytes = 4;
    writer.Close();
    EXPECT_EQ(writer.WriteSamples(1, "abcd", 4, true), kStreamWriteFailed) << "closed";
    EXPECT_EQ(writer.WriteAudio(samples, "abcd", bytes), kStreamWriteFailed);
}

TEST_F(Writer, WriteAudioCountsBlocksWhenGivenNoSamples)
{
    CDecWAV source;
    ASSERT_EQ(source.Open(testsupport::Fixture("wav/pcm16_stereo44.wav").wstring()), 0);
    ASSERT_EQ(source.GetAudioFormat()->Fields().nBlockAlign, 4);
    CDecAVIAudio video;
    ASSERT_EQ(video.Open(testsupport::Fixture("avi/mpeg4_only.avi").wstring()), 0);
    CEncAVIAudio writer;
    std::vector<uint8_t> format;
    ASSERT_EQ(video.ReadVideoFormat(format), 0);
    const auto out = m_dir / "out.avi";
    ASSERT_EQ(writer.OpenVideo(out.wstring(), *video.GetVideoStreamInfo(), format.data(),
                               static_cast<int64_t>(format.size())),
              0);
    ASSERT_EQ(writer.OpenAudio(L"", source.GetAudioFormat(), *source.GetAudioStreamInfo()), 0);
    EXPECT_TRUE(writer.IsAudioOpen());
    const std::string block(4000, '\x11');
    int64_t samples = 0;
    int64_t bytes = 4000;
    ASSERT_EQ(writer.WriteAudio(samples, block.data(), bytes), 0);
    EXPECT_EQ(samples, 1000);
    EXPECT_EQ(bytes, 4000);
    EXPECT_EQ(writer.GetAudioPosition(), 1000);
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_FALSE(writer.IsAudioOpen());
    EXPECT_EQ(testsupport::ProbeValue(out, "stream=codec_name", "a:0"), "pcm_s16le");
}

TEST_F(Writer, CopyAudioHonoursTheRangeAndTheSourceLength)
{
    CDecAVIAudio reader;
    ASSERT_EQ(reader.Open(testsupport::Fixture("avi/mjpeg_pcm.avi").wstring()), 0);
    struct Case {
        int64_t first;
        int64_t end;
        int64_t expected; // samples in the output
    } cases[] = {
        {100, 100, 0},
        {500, 100, 0},
        {0, 1000, 1000},
        {44000, 1 << 30, 100}, // lowered to the source's 44,100 samples
    };
    for (const auto& c : cases) {
        CEncAVIAudio writer;
        OpenLike(reader, writer, m_dir / "out.avi");
        ScriptedHost host(true);
        EXPECT_EQ(writer.CopyAudio(c.first, c.end, reader.GetAudioStream(), host), 0);
        EXPECT_EQ(writer.GetAudioPosition(), c.expected) << c.first << ".." << c.end;
        EXPECT_EQ(host.questions, 0);
        if (c.expected > 0) {
            EXPECT_GT(host.pumps, 0) << "messages go through before each read";
        }
    }
}

// The pieces of an interleaved copy keep the source's chunks: a stored chunk that runs on
// past until is taken whole when it ends within a second of the position, and cut there
// otherwise; one-frame-per-chunk sound goes chunk by chunk.
TEST_F(Writer, CopyAudioUntilKeepsStoredChunksAndCutsOnlyLongOnes)
{
    // 3 s of 8-bit mono PCM at 8 kHz in one data chunk: one stream sample is one byte.
    const auto wav = m_dir / "long.wav";
    std::string b = "RIFF";
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    le32(36 + 24000);
    b += "WAVEfmt ";
    le32(16);
    b += std::string("\x01\x00\x01\x00", 4);
    le32(8000);
    le32(8000);
    b += std::string("\x01\x00\x08\x00", 4);
    b += "data";
    le32(24000);
    b += std::string(24000, '\x80');
    avitest::WriteBytes(wav, b);
    struct Case {
        const char* source;
        int64_t position;
        int64_t until;
        int64_t end;
        int64_t reached;   // the position afterwards
        int chunks;        // sound chunks written
    };
    const std::string longWav = wav.string();
    const std::string mp3 = testsupport::Fixture("avi/gst_mpeg4_mp3vbr.avi").string();
    const Case cases[] = {
        {longWav.c_str(), 0, 800, 24000, 8000, 1},        // cut a second on
        {longWav.c_str(), 0, 12000, 24000, 12000, 1},     // cut at until, more than a second on
        {longWav.c_str(), 23000, 23100, 24000, 24000, 1}, // the rest of the chunk, within a second
        {longWav.c_str(), 0, 800, 500, 500, 1},           // never past end
        {longWav.c_str(), 800, 800, 24000, 800, 0},       // nothing below until
        {mp3.c_str(), 0, 3, 100, 3, 3},                   // one chunk a sample
    };
    CDecAVIAudio video;
    ASSERT_EQ(video.Open(testsupport::Fixture("avi/mpeg4_only.avi").wstring()), 0);
    std::vector<uint8_t> format;
    ASSERT_EQ(video.ReadVideoFormat(format), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " from " + std::to_string(c.position) + " until " + std::to_string(c.until));
        CDecWAV source;
        ASSERT_EQ(source.Open(std::filesystem::path(c.source).wstring()), 0);
        CEncAVIAudio writer;
        const auto out = m_dir / "pieces.avi";
        ASSERT_EQ(writer.OpenVideo(out.wstring(), *video.GetVideoStreamInfo(), format.data(),
                                   static_cast<int64_t>(format.size())),
                  0);
        ASSERT_EQ(writer.OpenAudio(L"", source.GetAudioFormat(), *source.GetAudioStreamInfo()), 0);
        ScriptedHost host(true);
        int64_t position = c.position;
        EXPECT_EQ(writer.CopyAudioUntil(position, c.until, c.end, source.GetAudioStream(), host), 0);
        EXPECT_EQ(position, c.reached);
        EXPECT_EQ(writer.GetAudioPosition(), c.reached - c.position);
        ASSERT_EQ(writer.Close(), 0);
        const avitest::RiffFile written = avitest::ParseRiff(avitest::ReadBytes(out));
        const avitest::Chunk* index = written.Find("idx1");
        ASSERT_NE(index, nullptr);
        int chunks = 0;
        for (size_t at = 0; at + 16 <= index->data.size(); at += 16) {
            chunks += index->data.compare(at, 4, "01wb") == 0 ? 1 : 0;
        }
        EXPECT_EQ(chunks, c.chunks);
    }
}

TEST_F(Writer, CopyAudioTakesAChunkLargerThanItsBufferWhole)
{
    // A stream of variable-size chunks (one sample each) with one chunk of 500,000 bytes.
    const auto input = m_dir / "big_chunk.avi";
    {
        PAVIFILE file;
        ASSERT_EQ(AVIFileOpen(file, input.wstring(), OF_CREATE | OF_WRITE), AVIERR_OK);
        AVISTREAMINFO info;
        info.fccType = streamtypeAUDIO;
        info.dwScale = 1152;
        info.dwRate = 44100;
        PAVISTREAM stream;
        ASSERT_EQ(AVIFileCreateStream(file, stream, info), AVIERR_OK);
        std::string format(30, '\0');
        WAVEFORMATEX w;
        w.wFormatTag = 0x55;
        w.nChannels = 1;
        w.nSamplesPerSec = 44100;
        w.nAvgBytesPerSec = 8000;
        w.nBlockAlign = 1152;
        w.cbSize = 12;
        PutWaveFormat(reinterpret_cast<uint8_t*>(format.data()), w);
        ASSERT_EQ(AVIStreamSetFormat(stream, 0, format.data(), 30), AVIERR_OK);
        for (size_t size : {1000u, 500000u, 700u}) {
            const std::string chunk(size, static_cast<char>(size & 0xFF));
            ASSERT_EQ(AVIStreamWrite(stream, -1, 1, chunk.data(), static_cast<int64_t>(size), AVIIF_KEYFRAME, nullptr,
                                     nullptr),
                      AVIERR_OK);
        }
        AVIStreamRelease(stream);
        ASSERT_EQ(AVIFileRelease(file), AVIERR_OK);
    }
    CDecWAV source;
    ASSERT_EQ(source.Open(input.wstring()), 0);
    ASSERT_EQ(source.GetAudioLength(), 3);
    CDecAVIAudio video;
    ASSERT_EQ(video.Open(testsupport::Fixture("avi/mpeg4_only.avi").wstring()), 0);
    const auto out = m_dir / "out.avi";
    {
        CEncAVIAudio writer;
        std::vector<uint8_t> format;
        ASSERT_EQ(video.ReadVideoFormat(format), 0);
        ASSERT_EQ(writer.OpenVideo(out.wstring(), *video.GetVideoStreamInfo(), format.data(),
                                   static_cast<int64_t>(format.size())),
                  0);
        ASSERT_EQ(writer.OpenAudio(L"", source.GetAudioFormat(), *source.GetAudioStreamInfo()), 0);
        ScriptedHost host(true);
        EXPECT_EQ(writer.CopyAudio(0, 3, source.GetAudioStream(), host), 0);
        EXPECT_EQ(host.questions, 0);
        EXPECT_EQ(writer.GetAudioPosition(), 3);
        ASSERT_EQ(writer.Close(), 0);
    }
    CDecWAV back;
    ASSERT_EQ(back.Open(out.wstring()), 0);
    std::vector<uint8_t> buffer(600000);
    for (int64_t expected : {1000, 500000, 700}) {
        int64_t samples = 0;
        int64_t bytes = static_cast<int64_t>(buffer.size());
        ASSERT_EQ(back.ReadAudio(samples, buffer.data(), bytes), 0);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(buffer[static_cast<size_t>(bytes) - 1], static_cast<uint8_t>(expected & 0xFF));
    }
}

TEST_F(Writer, FailedAudioReadsAskTheHost)
{
    // A reader whose file is cut short after it opened: reads past the cut fail.
    const auto input = m_dir / "cut.avi";
    std::filesystem::copy_file(testsupport::Fixture("avi/mjpeg_pcm.avi"), input);
    CDecAVIAudio reader;
    ASSERT_EQ(reader.Open(input.wstring()), 0);
    std::filesystem::resize_file(input, std::filesystem::file_size(input) / 2);
    for (bool ok : {true, false}) {
        CEncAVIAudio writer;
        OpenLike(reader, writer, m_dir / "out.avi");
        ScriptedHost host(ok);
        const int64_t end = reader.GetAudioLength();
        const int32_t result = writer.CopyAudio(0, end, reader.GetAudioStream(), host);
        ASSERT_GT(host.questions, 0);
        EXPECT_EQ(host.lastEnglish, L"The Audio was failed in reading. \nDo you discontinue it?");
        EXPECT_EQ(host.lastJapanese, L"音声読み込み失敗しました\n中止しますか");
        if (ok) {
            EXPECT_EQ(result, kAudioCopyDiscontinued);
            EXPECT_EQ(host.questions, 1);
            EXPECT_GT(writer.GetAudioPosition(), 0) << "what was copied before stays";
        } else {
            // Cancel skips one sample per failed read and goes on to the end.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(writer.GetAudioPosition() + host.questions, end);
        }
        writer.Close();
    }
}

TEST_F(Writer, SettingsAreStoredUnderTheProgramsKey)
{
    const auto file = m_dir / "config" / "Olvaris" / "registry.ini";
    {
        CEncAVIAudio writer(L"Olvaris");
        EXPECT_EQ(writer.GetSetting().handler, CEncAVISetting::kDefaultHandler);
        EXPECT_FALSE(writer.GetSetting().codecState);
        EXPECT_FALSE(writer.GetSetting().audioCodec);
    }
    const std::string text = avitest::ReadBytes(file);
    EXPECT_NE(text.find("[Software\\Olvaris\\AviVideoSettings]"), std::string::npos) << text;
    EXPECT_NE(text.find("handler=dword:20424944"), std::string::npos) << text;
    EXPECT_EQ(text.find("AviCodec"), std::string::npos) << text;
    EXPECT_EQ(text.find("AudioCodec"), std::string::npos) << text;

    // Values pass through: loaded by one writer, saved back by it, read by the next.
    {
        clipwerk::win::CRegKey key;
        ASSERT_TRUE(key.Open(L"Software\\Olvaris\\AviVideoSettings"));
        const uint8_t state[3] = {1, 2, 3};
        std::vector<uint8_t> audio(18 + 2, 0);
        audio[16] = 2; // cbSize 2
        std::vector<uint8_t> huge(CEncAVISetting::kMaxValueSize + 1, 7);
        ASSERT_TRUE(key.SetValue(L"AviCodec", clipwerk::win::REG_BINARY, state, sizeof state));
        ASSERT_TRUE(key.SetValue(L"AudioCodec", clipwerk::win::REG_BINARY, audio.data(), audio.size()));
        ASSERT_TRUE(key.SetValue(L"handler", clipwerk::win::REG_BINARY, state, sizeof state)); // wrong type
        CEncAVISetting setting(L"Olvaris");
        EXPECT_EQ(setting.handler, CEncAVISetting::kDefaultHandler);
        ASSERT_TRUE(setting.codecState);
        EXPECT_EQ(*setting.codecState, std::vector<uint8_t>(state, state + 3));
        ASSERT_TRUE(setting.audioCodec);
        EXPECT_EQ(setting.audioCodec->size(), 20u);
        setting.handler = 0x31637664;
        ASSERT_TRUE(key.SetValue(L"AudioCodec", clipwerk::win::REG_BINARY, huge.data(), huge.size()));
    }
    CEncAVISetting reread(L"Olvaris");
    EXPECT_EQ(reread.handler, 0x31637664u);
    ASSERT_TRUE(reread.codecState);
    EXPECT_EQ(reread.codecState->size(), 3u);
    ASSERT_TRUE(reread.audioCodec);
    EXPECT_EQ(reread.audioCodec->size(), 20u) << "written back as cbSize + 18 bytes";

    // A RegPos that is not one path component gives way to the default.
    for (const wchar_t* bad : {L"../escape", L"a\\b", L"..", L""}) {
        CEncAVISetting refused(bad);
        EXPECT_EQ(refused.KeyPath(), L"Software\\Olvaris\\AviVideoSettings");
        EXPECT_EQ(refused.handler, 0x31637664u) << "the default folder's values";
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "escape"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "config" / "a"));
}

// Every AVI output carries the settings; a split writes hundreds of outputs, and the store
// is a file replaced and synced whole: values that are what the store holds are not written
// again, and a changed one still is.
TEST_F(Writer, SettingsThatHoldWhatTheStoreHoldsAreNotWrittenAgain)
{
    // Every replacement of the store's file, as the output mechanism commits it.
    int writes = 0;
    safeout::SetCommitObserver([&](safeout::CommitStep step) {
        writes += step == safeout::CommitStep::Exchange || step == safeout::CommitStep::Rename ||
                  step == safeout::CommitStep::RenameNoReplace;
    });
    struct CObserverOff {
        ~CObserverOff() { safeout::SetCommitObserver(nullptr); }
    } off;
    { CEncAVIAudio writer(L"Olvaris"); }
    EXPECT_GE(writes, 1);   // no key yet: made, with "handler"
    writes = 0;
    { CEncAVIAudio writer(L"Olvaris"); }
    { CEncAVISetting setting(L"Olvaris"); }
    EXPECT_EQ(writes, 0);
    {
        clipwerk::win::CRegKey key;
        ASSERT_TRUE(key.Open(L"Software\\Olvaris\\AviVideoSettings"));
        std::vector<uint8_t> audio(18 + 2 + 6, 0);   // longer than cbSize + 18: written back shorter
        audio[16] = 2;
        ASSERT_TRUE(key.SetValue(L"AudioCodec", clipwerk::win::REG_BINARY, audio.data(), audio.size()));
    }
    writes = 0;
    {
        CEncAVISetting setting(L"Olvaris");
        ASSERT_TRUE(setting.audioCodec);
        EXPECT_EQ(setting.audioCodec->size(), 26u);
    }
    EXPECT_GE(writes, 1);
    writes = 0;
    {
        CEncAVISetting setting(L"Olvaris");
        ASSERT_TRUE(setting.audioCodec);
        EXPECT_EQ(setting.audioCodec->size(), 20u);
    }
    EXPECT_EQ(writes, 0);
    {
        CEncAVISetting setting(L"Olvaris");
        setting.handler = 0x31637664;
    }
    EXPECT_GE(writes, 1);
    CEncAVISetting reread(L"Olvaris");
    EXPECT_EQ(reread.handler, 0x31637664u);
    ASSERT_TRUE(reread.audioCodec);
    EXPECT_EQ(reread.audioCodec->size(), 20u);
}

TEST_F(Writer, SaveResultsAreMapped)
{
    CDecAVIAudio reader;
    ASSERT_EQ(reader.Open(testsupport::Fixture("avi/mpeg4_mp3.avi").wstring()), 0);
    CAVIStream table;
    table.ResetStreamTable();
    table.SetStream(0, reader.GetVideoStream());
    table.SetVideoCopyOptions(0, *reader.GetVideoStreamInfo());
    const AVICOMPRESSOPTIONS& o = table.Options(0);
    EXPECT_EQ(o.fccType, streamtypeVIDEO);
    EXPECT_EQ(o.fccHandler, 0u);
    EXPECT_EQ(o.dwKeyFrameEvery, 0xFFFFFFFFu);
    EXPECT_EQ(o.dwQuality, 0xFFFFFFFFu);
    EXPECT_EQ(o.dwFlags, 14u);
    EXPECT_EQ(o.dwInterleaveEvery, 1u);

    int calls = 0;
    EXPECT_EQ(table.SaveStreams((m_dir / "stopped.avi").wstring(), [&](int) { ++calls; return 1; }, 1),
              kSaveStopped);
    EXPECT_GT(calls, 0);
    EXPECT_FALSE(table.Stream(0)) << "the table lets go of the reader's stream";
    table.SetStream(0, reader.GetVideoStream());
    EXPECT_EQ(table.SaveStreams((m_dir / "missing" / "x.avi").wstring(), [](int) { return 0; }, 1), kSaveFailed);
    table.ResetStreamTable();
    EXPECT_EQ(table.Options(0).dwFlags, 0u);
}
