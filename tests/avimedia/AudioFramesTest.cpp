#include "acm/AudioFrames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace clipwerk::acm;

namespace {

struct HeaderCase {
    const char* what;
    std::vector<uint8_t> header;
    FrameCodec codec;
    uint32_t bytes, samples, rate, channels, bitrate, version, layer;
};

// Headers built by hand from the bit layouts; lengths worked out from the formulas
// (MPEG: 144 × bitrate / rate + padding, 72 × … for MPEG-2/2.5 layer 3, 4 × (12 × … + padding)
// for layer 1; AC-3: the frame-size table; ADTS and E-AC-3: the length field).
const HeaderCase kHeaders[] = {
    {"MPEG-1 layer 3, 44.1 kHz, 128 kbit/s", {0xFF, 0xFB, 0x90, 0x00}, FrameCodec::Mpeg, 417, 1152, 44100, 2, 128000, 1, 3},
    {"the same with padding", {0xFF, 0xFB, 0x92, 0x00}, FrameCodec::Mpeg, 418, 1152, 44100, 2, 128000, 1, 3},
    {"MPEG-1 layer 3, 48 kHz, 320 kbit/s, mono", {0xFF, 0xFB, 0xE4, 0xC0}, FrameCodec::Mpeg, 960, 1152, 48000, 1, 320000, 1, 3},
    {"MPEG-2 layer 3, 22.05 kHz, 64 kbit/s", {0xFF, 0xF3, 0x80, 0x40}, FrameCodec::Mpeg, 208, 576, 22050, 2, 64000, 2, 3},
    {"MPEG-2.5 layer 3, 8 kHz, 8 kbit/s", {0xFF, 0xE3, 0x18, 0xC0}, FrameCodec::Mpeg, 72, 576, 8000, 1, 8000, 25, 3},
    {"MPEG-1 layer 2, 48 kHz, 192 kbit/s", {0xFF, 0xFD, 0xA4, 0x00}, FrameCodec::Mpeg, 576, 1152, 48000, 2, 192000, 1, 2},
    {"MPEG-1 layer 1, 44.1 kHz, 384 kbit/s, padded", {0xFF, 0xFF, 0xC2, 0x00}, FrameCodec::Mpeg, 420, 384, 44100, 2, 384000, 1, 1},
    {"MPEG-2 layer 1, 16 kHz, 256 kbit/s", {0xFF, 0xF7, 0xE8, 0x00}, FrameCodec::Mpeg, 768, 384, 16000, 2, 256000, 2, 1},
    {"AC-3, 48 kHz, 192 kbit/s, stereo", {0x0B, 0x77, 0, 0, 0x14, 0x40, 0x40, 0}, FrameCodec::Ac3, 768, 1536, 48000, 2, 192000, 8, 0},
    {"AC-3, 44.1 kHz, 448 kbit/s odd size code, 5.1", {0x0B, 0x77, 0, 0, 0x5F, 0x40, 0xE1, 0}, FrameCodec::Ac3, 1952, 1536, 44100, 6, 448000, 8, 0},
    {"AC-3, 32 kHz, 64 kbit/s, mono", {0x0B, 0x77, 0, 0, 0x88, 0x40, 0x20, 0}, FrameCodec::Ac3, 384, 1536, 32000, 1, 64000, 8, 0},
    {"E-AC-3, 48 kHz, six blocks, stereo", {0x0B, 0x77, 0x01, 0x7F, 0x34, 0x80, 0, 0}, FrameCodec::Ac3, 768, 1536, 48000, 2, 192000, 16, 0},
    {"ADTS, MPEG-4 LC, 44.1 kHz, stereo", {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, FrameCodec::Adts, 371, 1024, 44100, 2, 127821, 4, 0},
    {"ADTS, MPEG-2, CRC, 48 kHz, mono, two raw blocks", {0xFF, 0xF8, 0x4C, 0x40, 0x19, 0x1F, 0xFD, 0, 0}, FrameCodec::Adts, 200, 2048, 48000, 1, 37500, 2, 0},
};

TEST(AudioFramesTest, HeadersOfEveryKindGiveLengthSamplesRateChannelsAndBitrate)
{
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.what);
        for (FrameCodec wanted : {FrameCodec::Any, c.codec}) {
            CAudioFrame f;
            ASSERT_TRUE(ParseAudioFrame(c.header.data(), c.header.size(), wanted, f));
            EXPECT_EQ(f.codec, c.codec);
            EXPECT_EQ(f.bytes, c.bytes);
            EXPECT_EQ(f.samples, c.samples);
            EXPECT_EQ(f.sampleRate, c.rate);
            EXPECT_EQ(f.channels, c.channels);
            EXPECT_EQ(f.bitrate, c.bitrate);
            EXPECT_EQ(f.version, c.version);
            EXPECT_EQ(f.layer, c.layer);
        }
        // One codec's header is never taken for another's.
        for (FrameCodec other : {FrameCodec::Mpeg, FrameCodec::Ac3, FrameCodec::Adts}) {
            CAudioFrame f;
            if (other != c.codec) {
                EXPECT_FALSE(ParseAudioFrame(c.header.data(), c.header.size(), other, f));
            }
        }
        // Cut short, a header cannot be read.
        CAudioFrame f;
        EXPECT_FALSE(ParseAudioFrame(c.header.data(), c.codec == FrameCodec::Mpeg ? 3 : 6, FrameCodec::Any, f));
    }
}

TEST(AudioFramesTest, HeadersWithReservedOrUnusableFieldsAreRefused)
{
    const std::vector<std::vector<uint8_t>> bad = {
        {0xFF, 0xFB, 0xF0, 0x00},              // bitrate index 15
        {0xFF, 0xFB, 0x00, 0x00},              // free format: no length in the header
        {0xFF, 0xFB, 0x9C, 0x00},              // sample rate index 3
        {0xFF, 0xEB, 0x90, 0x00},              // reserved version
        {0xFF, 0xFB, 0x90, 0x02},              // reserved emphasis
        {0xFE, 0xFB, 0x90, 0x00},              // no sync
        {0x0B, 0x77, 0, 0, 0xC0, 0x40, 0x40, 0},   // AC-3 sample rate code 3
        {0x0B, 0x77, 0, 0, 0x26, 0x40, 0x40, 0},   // AC-3 frame size code 38
        {0x0B, 0x77, 0, 0, 0x14, 0xF8, 0x40, 0},   // bsid 31
        {0xFF, 0xF1, 0x74, 0x80, 0x0C, 0x9F, 0xFC},   // ADTS rate index 13
        {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF, 0xFC},   // ADTS length shorter than its header
    };
    for (const auto& header : bad) {
        CAudioFrame f;
        EXPECT_FALSE(ParseAudioFrame(header.data(), header.size(), FrameCodec::Any, f)) << int(header[2]);
    }
}

TEST(AudioFramesTest, FindingAFrameSkipsSyncPatternsThatNoFollowingHeaderConfirms)
{
    // A stray but valid-looking MPEG header at 3, then two real 417-byte frames from 100.
    const std::vector<uint8_t> header = {0xFF, 0xFB, 0x90, 0x00};
    std::vector<uint8_t> data(100 + 2 * 417, 0);
    std::copy(header.begin(), header.end(), data.begin() + 3);
    std::copy(header.begin(), header.end(), data.begin() + 100);
    std::copy(header.begin(), header.end(), data.begin() + 517);
    CAudioFrame f;
    EXPECT_EQ(FindAudioFrame(data.data(), data.size(), 0, FrameCodec::Mpeg, f), 100);
    EXPECT_EQ(f.bytes, 417u);
    EXPECT_EQ(FindAudioFrame(data.data(), data.size(), 0, FrameCodec::Any, f), 100);
    // The last frame has nothing after it to confirm it, and counts.
    EXPECT_EQ(FindAudioFrame(data.data(), data.size(), 101, FrameCodec::Mpeg, f), 517);
    // A frame of another codec does not confirm an MPEG one, nor is it found when MPEG is wanted.
    EXPECT_EQ(FindAudioFrame(data.data(), data.size(), 0, FrameCodec::Ac3, f), -1);
    data[517] = 0x0B;
    data[518] = 0x77;
    EXPECT_EQ(FindAudioFrame(data.data(), 517 + 8, 0, FrameCodec::Mpeg, f), -1);
    EXPECT_EQ(FindAudioFrame(data.data(), data.size(), 0, FrameCodec::None, f), -1);
}

TEST(AudioFramesTest, FormatTagsNameTheirFrameKind)
{
    EXPECT_EQ(FrameCodecOfTag(0x0055), FrameCodec::Mpeg);
    EXPECT_EQ(FrameCodecOfTag(0x0050), FrameCodec::Mpeg);
    EXPECT_EQ(FrameCodecOfTag(0x2000), FrameCodec::Ac3);
    EXPECT_EQ(FrameCodecOfTag(0x1600), FrameCodec::Adts);
    EXPECT_EQ(FrameCodecOfTag(0x0001), FrameCodec::None);
    EXPECT_EQ(FrameCodecOfTag(0x00FF), FrameCodec::None);   // raw AAC has no frame headers
}

} // namespace
