#include "tests/support/MediaProbe.h"
#include "avi/OpenInputs.h"
#include "RiffBytes.h"
#include "avi/MMio.h"
#include "avi/WaveFileACM.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace clipwerk::media;
using namespace avitest;

namespace {

std::string FormatBlock(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits,
                        const std::string& extension = "")
{
    std::string b(18, '\0');
    auto put16 = [&](size_t at, uint16_t v) {
        b[at] = static_cast<char>(v);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    put16(0, tag);
    put16(2, channels);
    put32(4, rate);
    put32(8, avg);
    put16(12, align);
    put16(14, bits);
    put16(16, static_cast<uint16_t>(extension.size()));
    return b + extension;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Writes data through the writer in slices, as the copy loops do.
bool WriteWav(const std::filesystem::path& out, const std::string& format, const std::string& data,
              size_t slice = 48000)
{
    CWaveFileACM writer;
    if (!writer.SetFormat(Bytes(format), format.size()) || !writer.Create(out.wstring())) {
        return false;
    }
    for (size_t at = 0; at < data.size(); at += slice) {
        const auto n = static_cast<int64_t>(std::min(slice, data.size() - at));
        if (writer.WriteRaw(data.data() + at, n) != n) {
            return false;
        }
    }
    writer.Close();
    return true;
}

} // namespace

TEST(WaveFile, PcmGetsSixteenByteFormatAndSampleCount)
{
    const auto dir = testsupport::TempDir("wave_pcm");
    // 44,100 Hz 16-bit stereo, with a cbSize the writer must not copy into the chunk.
    const std::string format = FormatBlock(1, 2, 44100, 176400, 4, 16, std::string(22, '\x55'));
    std::string data(176400, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 7) & 0x3F);
    }
    ASSERT_TRUE(WriteWav(dir / "out.wav", format, data));
    const RiffFile file = ParseRiff(ReadBytes(dir / "out.wav"));
    ASSERT_TRUE(file.wellFormed);
    EXPECT_EQ(file.riffId, "RIFF");
    EXPECT_EQ(file.form, "WAVE");
    ASSERT_EQ(file.chunks.size(), 3u);
    EXPECT_EQ(file.chunks[0].id, "fmt ");
    EXPECT_EQ(file.chunks[0].data, format.substr(0, 16));
    EXPECT_EQ(file.chunks[1].id, "fact");
    EXPECT_EQ(Le32(file.chunks[1].data, 0), 44100u);
    EXPECT_EQ(file.chunks[2].id, "data");
    EXPECT_EQ(file.chunks[2].data, data);
    EXPECT_EQ(testsupport::DecodeErrors(dir / "out.wav").err, "");
}

TEST(WaveFile, CompressedFormatIsWrittenWhole)
{
    const auto dir = testsupport::TempDir("wave_compressed");
    // IMA ADPCM, cbSize 2 (samples per block 505): a 20-byte format chunk.
    const std::string format = FormatBlock(0x11, 1, 22050, 11100, 256, 4, std::string("\xF9\x01", 2));
    const std::string data(256 * 3 + 1, '\0'); // odd: the data chunk gets a pad byte
    ASSERT_TRUE(WriteWav(dir / "out.wav", format, data));
    const RiffFile file = ParseRiff(ReadBytes(dir / "out.wav"));
    ASSERT_TRUE(file.wellFormed);
    ASSERT_EQ(file.chunks.size(), 3u);
    EXPECT_EQ(file.chunks[0].data, format);
    EXPECT_EQ(Le32(file.chunks[1].data, 0), 3u * 505) << "the odd byte holds no whole sample";
    EXPECT_EQ(file.chunks[2].data.size(), data.size());
}

TEST(WaveFile, CreateFailsClearlyAndLeavesNoFile)
{
    const auto dir = testsupport::TempDir("wave_failures");
    const auto out = dir / "out.wav";
    struct Case {
        const char* name;
        std::string format; // empty: no SetFormat
        CWaveFileACM::Failure failure;
    } cases[] = {
        {"no format", "", CWaveFileACM::Failure::NoFormat},
        {"windows media audio", FormatBlock(0x0161, 2, 44100, 16000, 2973, 16, std::string(10, '\0')),
         CWaveFileACM::Failure::UnsupportedFormat},
        // cbSize 239: 257 bytes, one more than the holder
        {"format over 256 bytes", FormatBlock(0x0055, 1, 44100, 8000, 1, 0, std::string(239, '\0')),
         CWaveFileACM::Failure::FormatTooLarge},
        {"pcm with block size 0", FormatBlock(1, 1, 8000, 16000, 0, 16), CWaveFileACM::Failure::UnsupportedFormat},
        {"block shorter than its cbSize", FormatBlock(0x11, 1, 22050, 11100, 256, 4, "\xF9\x01").substr(0, 19),
         CWaveFileACM::Failure::UnsupportedFormat},
    };
    for (const auto& c : cases) {
        CWaveFileACM writer;
        if (!c.format.empty()) {
            writer.SetFormat(Bytes(c.format), c.format.size());
        }
        EXPECT_EQ(writer.WriteRaw("abcd", 4), 0) << "before Create: " << c.name;
        EXPECT_FALSE(writer.Create(out.wstring())) << c.name;
        EXPECT_EQ(writer.LastFailure(), c.failure) << c.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
        EXPECT_EQ(writer.WriteRaw("abcd", 4), 0) << c.name;
        writer.Close();
    }
    // A 16-byte PCM block, as many files store it, is fine.
    {
        CWaveFileACM pcm16;
        const std::string block = FormatBlock(1, 1, 8000, 16000, 2, 16).substr(0, 16);
        EXPECT_TRUE(pcm16.SetFormat(Bytes(block), block.size()));
        ASSERT_TRUE(pcm16.Create(out.wstring()));
        pcm16.Close();
        std::filesystem::remove(out);
    }
    // Exactly 256 bytes (cbSize 238) still fits.
    CWaveFileACM writer;
    const std::string fits = FormatBlock(0x0055, 1, 44100, 8000, 1, 0, std::string(238, '\0'));
    EXPECT_TRUE(writer.SetFormat(Bytes(fits), fits.size()));
    ASSERT_TRUE(writer.Create(out.wstring()));
    EXPECT_FALSE(writer.Create(out.wstring()));
    EXPECT_EQ(writer.LastFailure(), CWaveFileACM::Failure::AlreadyOpen);
    writer.Close();
    EXPECT_EQ(ParseRiff(ReadBytes(out)).chunks.at(0).data.size(), 256u);
}

TEST(WaveFile, NeverWritesOverAnOpenInput)
{
    const auto dir = testsupport::TempDir("wave_same_input");
    const auto input = dir / "in.wav";
    WriteBytes(input, "original");
    RegisterOpenInput(input.wstring());
    CWaveFileACM writer;
    const std::string format = FormatBlock(1, 1, 8000, 16000, 2, 16);
    writer.SetFormat(Bytes(format), format.size());
    // Another spelling of the same file.
    EXPECT_FALSE(writer.Create((dir / "." / "in.wav").wstring()));
    EXPECT_EQ(writer.LastFailure(), CWaveFileACM::Failure::SameAsInput);
    UnregisterOpenInput(input.wstring());
    EXPECT_EQ(ReadBytes(input), "original");
}

TEST(WaveFile, WriterIsReusableAfterClose)
{
    const auto dir = testsupport::TempDir("wave_reuse");
    const std::string format = FormatBlock(1, 1, 8000, 16000, 2, 16);
    CWaveFileACM writer;
    writer.SetFormat(Bytes(format), format.size());
    ASSERT_TRUE(writer.Create((dir / "a.wav").wstring()));
    EXPECT_EQ(writer.WriteRaw("abcdef", 6), 6);
    EXPECT_EQ(writer.WriteRaw("x", 0), 0);
    writer.Close();
    writer.Close(); // harmless twice
    EXPECT_FALSE(writer.Create((dir / "b.wav").wstring())) << "the format must be given again";
    writer.SetFormat(Bytes(format), format.size());
    ASSERT_TRUE(writer.Create((dir / "b.wav").wstring()));
    EXPECT_EQ(writer.WriteRaw("12", 2), 2);
    writer.Close();
    EXPECT_EQ(Le32(ParseRiff(ReadBytes(dir / "a.wav")).Find("fact")->data, 0), 3u);
    EXPECT_EQ(ParseRiff(ReadBytes(dir / "b.wav")).Find("data")->data, "12");
}

// Each fixture's format block and sample data go through the writer unchanged: the
// output has the fmt/fact/data layout, decodes cleanly, its packets hash like the
// input's, and its fact count is what a decoder gets out of it.
TEST(WaveFile, FixturesPassThroughUnchanged)
{
    const auto dir = testsupport::TempDir("wave_fixtures");
    const char* names[] = {"pcm8", "pcm16", "pcm24", "ima_adpcm", "ms_adpcm", "mp3", "extensible", "with_list"};
    for (const char* name : names) {
        const auto input = testsupport::Fixture(std::string("wav/") + name + ".wav");
        const RiffFile in = ParseRiff(ReadBytes(input));
        ASSERT_NE(in.Find("fmt "), nullptr) << name;
        ASSERT_NE(in.Find("data"), nullptr) << name;
        std::string format = in.Find("fmt ")->data;
        const bool pcm = Le16(format, 0) == 1;
        if (format.size() < 18) {
            format.resize(18, '\0');
        }
        const auto out = dir / (std::string(name) + ".wav");
        ASSERT_TRUE(WriteWav(out, format, in.Find("data")->data)) << name;

        const RiffFile file = ParseRiff(ReadBytes(out));
        ASSERT_TRUE(file.wellFormed) << name;
        ASSERT_EQ(file.chunks.size(), 3u) << name;
        EXPECT_EQ(file.chunks[0].id, "fmt ");
        EXPECT_EQ(file.chunks[1].id, "fact");
        EXPECT_EQ(file.chunks[2].id, "data");
        EXPECT_EQ(file.chunks[0].data, pcm ? format.substr(0, 16) : format.substr(0, 18 + Le16(format, 16))) << name;
        EXPECT_EQ(file.chunks[2].data, in.Find("data")->data) << name;

        EXPECT_EQ(testsupport::ProbeErrors(out).err, "") << name;
        EXPECT_EQ(testsupport::DecodeErrors(out).err, "") << name;
        EXPECT_EQ(testsupport::PacketHashes(out, 0), testsupport::PacketHashes(input, 0)) << name;

        const uint32_t fact = Le32(file.chunks[1].data, 0);
        if (std::string(name) == "mp3") {
            // MPEG-1 layer 3: 1152 samples in every stored frame.
            EXPECT_EQ(fact, 1152u * testsupport::Packets(input).size()) << name;
        } else {
            const int channels = Le16(format, 2);
            const auto decoded = testsupport::Run({"ffmpeg", "-v", "error", "-i", out.string(), "-f", "s16le", "-"});
            ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
            EXPECT_EQ(fact, decoded.out.size() / (2u * static_cast<unsigned>(channels))) << name;
        }
    }
}

TEST(WaveFile, DataStopsWhereRiffSizesWouldOverflow)
{
    const auto dir = testsupport::TempDir("wave_riff_room");
    CMMio file;
    ASSERT_TRUE(file.Create((dir / "out.wav").wstring(), 16));
    EXPECT_EQ(file.DataRoom(0), 0) << "no data chunk yet";
    ASSERT_EQ(file.Write(std::string(16, '\0').data(), 16), 16);
    ASSERT_TRUE(file.BeginData(0));
    // Headers before the data: RIFF 12, fmt 8 + 16, fact 12, data 8 = 56 bytes. The RIFF
    // size field (file size − 8) must stay below 2^32, with room for a pad byte.
    const int64_t most = 0xFFFFFFFFLL - 1 - (56 - 8);
    EXPECT_EQ(file.DataRoom(0), most);
    EXPECT_EQ(file.DataRoom(most), 0);
    EXPECT_EQ(file.DataRoom(most - 10), 10);
    EXPECT_EQ(file.DataRoom(int64_t{5} << 32), 0);
    EXPECT_TRUE(file.FinishFile(0));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(dir / "out.wav").size(), 56u);
}
