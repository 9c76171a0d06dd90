#include "io/RiffFormats.h"
#include "io/Endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace clipwerk::io;

namespace {

// MPEG layer 3, stereo, 44100 Hz, 16000 bytes/s, block 1, 0 bits, 12 bytes of extension:
// every field distinct so that a swapped or misplaced field shows.
const std::vector<uint8_t> kMp3Format = {0x55, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x80, 0x3E,
                                         0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00};

// A top-down (negative biHeight) 320x240 XVID picture, every field distinct.
const std::vector<uint8_t> kBitmapHeader = {
    0x28, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0x01, 0x00,
    0x18, 0x00, 'X',  'V',  'I',  'D',  0x00, 0x84, 0x03, 0x00, 0x13, 0x0B, 0x00, 0x00,
    0xFE, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x80};

} // namespace

TEST(RiffFormats, WaveFormatReadsFieldsAndWritesTheSameBytes)
{
    WAVEFORMATEX wf;
    ASSERT_TRUE(ParseWaveFormat(kMp3Format.data(), kMp3Format.size(), wf));
    EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(wf.nChannels, 2);
    EXPECT_EQ(wf.nSamplesPerSec, 44100u);
    EXPECT_EQ(wf.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wf.nBlockAlign, 1);
    EXPECT_EQ(wf.wBitsPerSample, 0);
    EXPECT_EQ(wf.cbSize, 12);

    // Exactly 18 bytes are written: the guard bytes behind them stay.
    std::vector<uint8_t> out(kWaveFormatExSize + 2, 0xA5);
    PutWaveFormat(out.data(), wf);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + kWaveFormatExSize), kMp3Format);
    EXPECT_EQ(out[kWaveFormatExSize], 0xA5);
    EXPECT_EQ(out[kWaveFormatExSize + 1], 0xA5);
}

TEST(RiffFormats, BitmapInfoHeaderReadsFieldsAndWritesTheSameBytes)
{
    BITMAPINFOHEADER bih;
    ASSERT_TRUE(ParseBitmapInfoHeader(kBitmapHeader.data(), kBitmapHeader.size(), bih));
    EXPECT_EQ(bih.biSize, 40u);
    EXPECT_EQ(bih.biWidth, 320);
    EXPECT_EQ(bih.biHeight, -240);
    EXPECT_EQ(bih.biPlanes, 1);
    EXPECT_EQ(bih.biBitCount, 24);
    EXPECT_EQ(bih.biCompression, FourCC("XVID"));
    EXPECT_EQ(bih.biSizeImage, 230400u);
    EXPECT_EQ(bih.biXPelsPerMeter, 2835);
    EXPECT_EQ(bih.biYPelsPerMeter, -2);
    EXPECT_EQ(bih.biClrUsed, 5u);
    EXPECT_EQ(bih.biClrImportant, 0x80000006u);

    std::vector<uint8_t> out(kBitmapInfoHeaderSize + 2, 0xA5);
    PutBitmapInfoHeader(out.data(), bih);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + kBitmapInfoHeaderSize), kBitmapHeader);
    EXPECT_EQ(out[kBitmapInfoHeaderSize], 0xA5);
    EXPECT_EQ(out[kBitmapInfoHeaderSize + 1], 0xA5);
}

TEST(RiffFormats, SixteenByteWaveFormatReadsWithZeroCbSize)
{
    // Plain PCM is often stored without the cbSize field; whatever follows the 16 bytes in
    // memory is not part of the block.
    WAVEFORMATEX wf;
    wf.cbSize = 7;
    ASSERT_TRUE(ParseWaveFormat(kMp3Format.data(), 16, wf));
    EXPECT_EQ(wf.cbSize, 0);
    EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(wf.wBitsPerSample, 0);
    EXPECT_EQ(wf.nAvgBytesPerSec, 16000u);
}

TEST(RiffFormats, ShortOrMissingBlocksAreRefusedAndLeaveTheFieldsAlone)
{
    WAVEFORMATEX wf;
    wf.wFormatTag = 0x1234;
    EXPECT_FALSE(ParseWaveFormat(kMp3Format.data(), 15, wf));
    EXPECT_FALSE(ParseWaveFormat(kMp3Format.data(), 0, wf));
    EXPECT_FALSE(ParseWaveFormat(nullptr, kWaveFormatExSize, wf));
    EXPECT_EQ(wf.wFormatTag, 0x1234);
    EXPECT_EQ(wf.nChannels, 0);

    BITMAPINFOHEADER bih;
    bih.biWidth = 99;
    EXPECT_FALSE(ParseBitmapInfoHeader(kBitmapHeader.data(), kBitmapInfoHeaderSize - 1, bih));
    EXPECT_FALSE(ParseBitmapInfoHeader(nullptr, kBitmapInfoHeaderSize, bih));
    EXPECT_EQ(bih.biWidth, 99);
    EXPECT_EQ(bih.biCompression, 0u);
}
