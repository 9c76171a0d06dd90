#include "avifile/AviFile.h"
#include "avifile/AviFileImpl.h"
#include "tests/support/MediaProbe.h"
#include "RiffBuilder.h"

#include <gtest/gtest.h>

using namespace clipwerk::avifile;
using namespace avitest;

namespace {

struct WavLayout {
    Bytes format = WaveFormat(1, 2, 8000, 4, 16);
    size_t dataBytes = 40;
    bool extrasBefore = false; // LIST (odd size, padded), bext, fact, "cue " before the data
    bool listAfter = false;
    bool formatAfterData = false;
    int64_t riffSize = -1;     // -1: the true size
    int64_t dataSizeField = -1;
};

Bytes BuildWav(const WavLayout& w)
{
    CRiffBuilder b;
    b.Open("RIFF", "WAVE");
    if (!w.formatAfterData) {
        b.Chunk("fmt ", w.format);
    }
    if (w.extrasBefore) {
        b.Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'});
        b.Chunk("bext", Bytes(30, 7));
        b.Chunk("fact", Le32({static_cast<uint32_t>(w.dataBytes / 4)}));
        b.Chunk("cue ", Le32({0}));
    }
    const size_t data = b.Chunk("data", Payload(w.dataBytes, 9));
    if (w.formatAfterData) {
        b.Chunk("fmt ", w.format);
    }
    if (w.listAfter) {
        b.Chunk("LIST", Bytes{'I', 'N', 'F', 'O'});
    }
    b.Close();
    if (w.riffSize >= 0) {
        b.Put32At(4, static_cast<uint32_t>(w.riffSize));
    }
    if (w.dataSizeField >= 0) {
        b.Put32At(data + 4, static_cast<uint32_t>(w.dataSizeField));
    }
    return b.bytes;
}

struct WavCase {
    const char* name;
    WavLayout layout;
    int64_t truncateTo; // -1: whole file
    AviResult expectOpen;
    size_t expectBytes;  // of the data read back
    uint32_t expectBlock;
};

class WavReadTest : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavReadTest, PresentsOneAudioStreamOfTheDataChunk)
{
    const WavCase& c = GetParam();
    Bytes bytes = BuildWav(c.layout);
    if (c.truncateTo >= 0) {
        bytes.resize(static_cast<size_t>(c.truncateTo));
    }
    const auto path = testsupport::TempDir(std::string("wav_") + c.name) / "in.wav";
    WriteBytes(path, bytes);
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, path.wstring(), OF_SHARE_DENY_NONE), c.expectOpen);
    if (c.expectOpen != AVIERR_OK) {
        return;
    }
    AVIFILEINFO fi;
    ASSERT_EQ(AVIFileInfo(f, fi), AVIERR_OK);
    EXPECT_EQ(fi.dwStreams, 1u);
    PAVISTREAM s;
    ASSERT_EQ(AVIFileGetStream(f, s, streamtypeAUDIO, 0), AVIERR_OK);
    EXPECT_EQ(AVIFileGetStream(f, s, streamtypeVIDEO, 0), AVIERR_NODATA);
    ASSERT_EQ(AVIFileGetStream(f, s, 0, 0), AVIERR_OK);

    AVISTREAMINFO info;
    ASSERT_EQ(AVIStreamInfo(s, info), AVIERR_OK);
    WAVEFORMATEX wf;
    ASSERT_TRUE(ParseWaveFormat(c.layout.format.data(), c.layout.format.size(), wf));
    EXPECT_EQ(info.fccType, streamtypeAUDIO);
    EXPECT_EQ(info.dwSampleSize, c.expectBlock);
    EXPECT_EQ(info.dwScale, c.expectBlock);
    if (wf.nAvgBytesPerSec != 0) {
        EXPECT_EQ(info.dwRate, wf.nAvgBytesPerSec);
    }
    // A short last block counts as a sample: no stored byte is lost.
    EXPECT_EQ(AVIStreamLength(s), static_cast<int64_t>((c.expectBytes + c.expectBlock - 1) / c.expectBlock));

    std::vector<uint8_t> format;
    ASSERT_EQ(AVIStreamReadFormat(s, 0, format), AVIERR_OK);
    EXPECT_EQ(format, c.layout.format); // passed through as stored

    // Read in odd-sized buffers: whole blocks only (but the last), the data chunk in order.
    Bytes all;
    Bytes buffer(7);
    for (int64_t pos = 0;;) {
        int64_t bytesRead = 0;
        int64_t samples = 0;
        ASSERT_EQ(AVIStreamRead(s, pos, AVISTREAMREAD_CONVENIENT, buffer.data(), 7, &bytesRead, &samples), AVIERR_OK);
        if (samples == 0) {
            break;
        }
        if (pos + samples < AVIStreamLength(s)) {
            EXPECT_EQ(bytesRead, samples * c.expectBlock);
        }
        all.insert(all.end(), buffer.begin(), buffer.begin() + bytesRead);
        pos += samples;
    }
    const Bytes data = Payload(c.layout.dataBytes, 9);
    ASSERT_EQ(all.size(), c.expectBytes);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), data.begin()));
}

WavLayout With(void (*change)(WavLayout&))
{
    WavLayout w;
    change(w);
    return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavReadTest,
    ::testing::Values(
        WavCase{"Plain", WavLayout{}, -1, AVIERR_OK, 40, 4},
        WavCase{"ExtraChunksAreSkipped", With([](WavLayout& w) { w.extrasBefore = w.listAfter = true; }), -1, AVIERR_OK, 40, 4},
        WavCase{"FormatAfterData", With([](WavLayout& w) { w.formatAfterData = true; }), -1, AVIERR_OK, 40, 4},
        WavCase{"RiffSizeZero", With([](WavLayout& w) { w.riffSize = 0; }), -1, AVIERR_OK, 40, 4},
        WavCase{"RiffSizeAllBits", With([](WavLayout& w) { w.riffSize = 0xFFFFFFFF; }), -1, AVIERR_OK, 40, 4},
        WavCase{"StreamingDataSize", With([](WavLayout& w) { w.dataSizeField = 0xFFFFFFFF; w.riffSize = 0xFFFFFFFF; }), -1,
                AVIERR_OK, 40, 4},
        WavCase{"DataSizeZeroFromAStreamingWriter", With([](WavLayout& w) { w.dataSizeField = 0; }), -1, AVIERR_OK, 40, 4},
        WavCase{"TruncatedData", WavLayout{}, 12 + 8 + 18 + 8 + 22, AVIERR_OK, 22, 4},
        WavCase{"Extensible",
                With([](WavLayout& w) {
                    Bytes extra = Le32({0x00100010u, 0x7, 0x00000001u, 0x00100000u, 0xAA000080u, 0x719B3800u});
                    extra.resize(22);
                    w.format = WaveFormat(0xFFFE, 3, 8000, 6, 16, extra);
                    w.dataBytes = 36;
                }),
                -1, AVIERR_OK, 36, 6},
        WavCase{"CompressedCountsBytes",
                With([](WavLayout& w) {
                    w.format = WaveFormat(0x55, 1, 22050, 1, 0, Bytes{1, 0, 2, 0, 0, 0, 0x20, 0, 1, 0, 0x71, 5});
                    w.dataBytes = 33;
                }),
                -1, AVIERR_OK, 33, 1},
        WavCase{"BlockAlignZeroReadsBytes", With([](WavLayout& w) { w.format = WaveFormat(2, 1, 8000, 0, 4); }), -1,
                AVIERR_OK, 40, 1},
        WavCase{"ShortFormatRefused", With([](WavLayout& w) { w.format = Bytes(14, 1); }), -1, AVIERR_BADFORMAT, 0, 1},
        WavCase{"NoDataRefused", WavLayout{}, 12 + 8 + 18, AVIERR_BADFORMAT, 0, 1},
        WavCase{"CutInsideFormatRefused", WavLayout{}, 12 + 8 + 10, AVIERR_BADFORMAT, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavRead, ConvenientReadWithoutBufferStaysSmall)
{
    WavLayout w;
    w.dataBytes = 3 << 20;
    const auto path = testsupport::TempDir("wav_big") / "in.wav";
    WriteBytes(path, BuildWav(w));
    PAVIFILE f;
    ASSERT_EQ(AVIFileOpen(f, path.wstring(), OF_READ), AVIERR_OK);
    PAVISTREAM s;
    ASSERT_EQ(AVIFileGetStream(f, s, 0, 0), AVIERR_OK);
    int64_t bytes = 0;
    int64_t samples = 0;
    ASSERT_EQ(AVIStreamRead(s, 0, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
    EXPECT_GT(samples, 0);
    EXPECT_LE(bytes, 1 << 20);
    EXPECT_EQ(bytes, samples * 4);
    // With a large buffer the read takes all it can in one go.
    Bytes buffer(4 << 20);
    ASSERT_EQ(AVIStreamRead(s, 0, AVISTREAMREAD_CONVENIENT, buffer.data(), static_cast<int64_t>(buffer.size()), &bytes,
                            &samples),
              AVIERR_OK);
    EXPECT_EQ(bytes, 3 << 20);
}

} // namespace
