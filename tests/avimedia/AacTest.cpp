#include "acm/Aac.h"
#include "acm/AudioFrames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace clipwerk::acm;

namespace {

struct ConfigCase {
    const char* what;
    std::vector<uint8_t> config;
    bool fits;
    uint32_t objectType, frequencyIndex, channelConfig;
};

// AudioSpecificConfigs built by hand from the bit layout (5-bit object type, 4-bit rate
// index, 4-bit channel configuration; for explicit SBR or PS the extension's rate index and
// the core's object type follow).
const ConfigCase kConfigs[] = {
    {"AAC LC, 44.1 kHz, stereo", {0x12, 0x10}, true, 2, 4, 2},
    {"ffmpeg's mono LC with a sync extension after it", {0x12, 0x08, 0x56, 0xE5, 0x00}, true, 2, 4, 1},
    {"AAC Main, 44.1 kHz, stereo", {0x0A, 0x10}, true, 1, 4, 2},
    {"explicit SBR: the LC core at 22.05 kHz, stereo", {0x2B, 0x92, 0x08, 0x00}, true, 2, 7, 2},
    {"a rate written by value", {0x17, 0x80, 0x56, 0x22, 0x10}, false, 0, 0, 0},
    {"a program config element (channel configuration 0)", {0x12, 0x00}, false, 0, 0, 0},
    {"an escaped object type (USAC, 42)", {0xF9, 0x42, 0x10}, false, 0, 0, 0},
    {"one byte", {0x12}, false, 0, 0, 0},
};

TEST(AdtsConfig, ReadsWhatAnAdtsHeaderCanCarryAndRefusesTheRest)
{
    for (const ConfigCase& c : kConfigs) {
        SCOPED_TRACE(c.what);
        CAdtsConfig config;
        ASSERT_EQ(ParseAdtsConfig(c.config.data(), c.config.size(), config), c.fits);
        if (c.fits) {
            EXPECT_EQ(config.objectType, c.objectType);
            EXPECT_EQ(config.frequencyIndex, c.frequencyIndex);
            EXPECT_EQ(config.channelConfig, c.channelConfig);
        }
    }
}

// The headers read back as ADTS frames of the right length, rate and channels, up to the
// 13-bit frame length.
TEST(AdtsHeader, ReadsBackAsTheFrameItWasBuiltFor)
{
    CAdtsConfig config;
    ASSERT_TRUE(ParseAdtsConfig(std::vector<uint8_t>{0x11, 0x90}.data(), 2, config));   // LC, 48 kHz, stereo
    for (const size_t raw : {size_t{1}, size_t{371}, size_t{8184}}) {
        SCOPED_TRACE(raw);
        std::vector<uint8_t> frame(kAdtsHeaderBytes + raw, 0);
        ASSERT_TRUE(AdtsHeader(config, raw, frame.data()));
        CAudioFrame f;
        ASSERT_TRUE(ParseAudioFrame(frame.data(), frame.size(), FrameCodec::Adts, f));
        EXPECT_EQ(f.bytes, raw + kAdtsHeaderBytes);
        EXPECT_EQ(f.sampleRate, 48000u);
        EXPECT_EQ(f.channels, 2u);
        EXPECT_EQ(f.samples, 1024u);
    }
    uint8_t header[kAdtsHeaderBytes];
    EXPECT_FALSE(AdtsHeader(config, 8185, header));
}

} // namespace
