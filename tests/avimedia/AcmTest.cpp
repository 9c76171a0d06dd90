#include "acm/Acm.h"
#include "io/Endian.h"

#include <gtest/gtest.h>

#include <vector>

using namespace clipwerk::acm;

namespace {

std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align,
                            uint16_t bits, std::vector<uint8_t> extension = {})
{
    std::vector<uint8_t> block(kWaveFormatSize + extension.size());
    WaveFormat f{tag, channels, rate, avg, align, bits, static_cast<uint16_t>(extension.size())};
    WriteWaveFormat(f, block.data());
    std::copy(extension.begin(), extension.end(), block.begin() + kWaveFormatSize);
    return block;
}

std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

std::vector<uint8_t> Extensible(uint16_t subTag)
{
    std::vector<uint8_t> ext = {16, 0, 7, 0, 0, 0}; // valid bits, channel mask
    auto guid = Le16(subTag);
    guid.resize(16, 0);
    ext.insert(ext.end(), guid.begin(), guid.end());
    return ext;
}

// Samples in bytes of format, through the PCM counterpart and a stream as the WAV writer uses them.
uint64_t SamplesIn(const std::vector<uint8_t>& format, uint64_t bytes, WaveFormat* pcmOut = nullptr)
{
    uint8_t pcm[kWaveFormatSize] = {};
    WaveFormat preset;
    preset.wFormatTag = WAVE_FORMAT_PCM;
    preset.cbSize = 0;
    WriteWaveFormat(preset, pcm);
    EXPECT_EQ(acmFormatSuggest(format.data(), format.size(), pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
    WaveFormat p;
    ReadWaveFormat(pcm, sizeof pcm, p);
    if (pcmOut != nullptr) {
        *pcmOut = p;
    }
    HACMSTREAM stream;
    EXPECT_EQ(acmStreamOpen(stream, pcm, sizeof pcm, format.data(), format.size(), ACM_STREAMOPENF_NONREALTIME), 0u);
    if (!stream || p.nBlockAlign == 0) {
        return 0;
    }
    uint64_t pcmBytes = 0;
    EXPECT_EQ(acmStreamSize(*stream, bytes, pcmBytes, ACM_STREAMSIZEF_DESTINATION), 0u);
    EXPECT_EQ(pcmBytes % p.nBlockAlign, 0u);
    acmStreamClose(stream, 0);
    return pcmBytes / p.nBlockAlign;
}

} // namespace

TEST(Acm, CountsSamplesOfEveryKnownFormat)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> format;
        uint64_t bytes;
        uint64_t samples;
        uint16_t pcmBits;
    } cases[] = {
        {"pcm16 stereo", Format(WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16), 176400, 44100, 16},
        {"pcm 20 bits in 3 bytes", Format(WAVE_FORMAT_PCM, 1, 8000, 24000, 3, 20), 30, 10, 24},
        {"float32 stereo", Format(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 384000, 8, 32), 800, 100, 16},
        {"a-law", Format(WAVE_FORMAT_ALAW, 1, 8000, 8000, 1, 8), 8000, 8000, 16},
        {"mu-law stereo", Format(WAVE_FORMAT_MULAW, 2, 8000, 16000, 2, 8), 17, 8, 16},
        // 1024-byte mono blocks of 2036 samples; a 100-byte tail holds 2 + 93 * 2.
        {"ms adpcm", Format(WAVE_FORMAT_ADPCM, 1, 22050, 11155, 1024, 4, Le16(2036)), 2 * 1024 + 100, 2 * 2036 + 188, 16},
        // Without the extension the block size decides: stereo 2048-byte blocks.
        {"ms adpcm derived", Format(WAVE_FORMAT_ADPCM, 2, 44100, 44359, 2048, 4), 2048, 2036, 16},
        {"ima adpcm", Format(WAVE_FORMAT_IMA_ADPCM, 1, 22050, 11100, 1024, 4, Le16(2041)), 3 * 1024 + 12, 3 * 2041 + 17, 16},
        {"ima adpcm stereo", Format(WAVE_FORMAT_IMA_ADPCM, 2, 44100, 44251, 2048, 4, Le16(2041)), 2048 + 16, 2041 + 9, 16},
        {"gsm 6.10", Format(WAVE_FORMAT_GSM610, 1, 8000, 1625, 65, 0, Le16(320)), 650 + 30, 3200, 16},
        // 64 kbit/s at 44.1 kHz: 1000 frames of 1152 samples take 208,980 bytes on average.
        {"mp3", Format(WAVE_FORMAT_MPEGLAYER3, 1, 44100, 8000, 1, 0, std::vector<uint8_t>(12, 0)), 208980, 1152000, 16},
        {"mp3 mpeg-2", Format(WAVE_FORMAT_MPEGLAYER3, 1, 22050, 4000, 1, 0, std::vector<uint8_t>(12, 0)), 104490, 576000, 16},
        {"mpeg layer 1", Format(WAVE_FORMAT_MPEG, 2, 48000, 48000, 1, 0, [] { auto e = Le16(1); e.resize(22, 0); return e; }()), 48000, 48000, 16},
        {"mpeg layer 2", Format(WAVE_FORMAT_MPEG, 2, 48000, 24000, 1, 0, [] { auto e = Le16(2); e.resize(22, 0); return e; }()), 24000, 48384, 16},
        // 192 kbit/s at 48 kHz: 768-byte frames of 1536 samples.
        {"ac-3", Format(0x2000, 2, 48000, 24000, 1, 0), 10 * 768, 10 * 1536, 16},
        {"extensible pcm", Format(WAVE_FORMAT_EXTENSIBLE, 3, 8000, 48000, 6, 16, Extensible(WAVE_FORMAT_PCM)), 600, 100, 16},
        {"extensible float", Format(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 64000, 8, 32, Extensible(WAVE_FORMAT_IEEE_FLOAT)), 80, 10, 16},
    };
    for (const auto& c : cases) {
        WaveFormat pcm;
        EXPECT_EQ(SamplesIn(c.format, c.bytes, &pcm), c.samples) << c.name;
        WaveFormat source;
        ReadWaveFormat(c.format.data(), c.format.size(), source);
        EXPECT_EQ(pcm.wFormatTag, WAVE_FORMAT_PCM) << c.name;
        EXPECT_EQ(pcm.nChannels, source.nChannels) << c.name;
        EXPECT_EQ(pcm.nSamplesPerSec, source.nSamplesPerSec) << c.name;
        EXPECT_EQ(pcm.wBitsPerSample, c.pcmBits) << c.name;
        EXPECT_EQ(pcm.nBlockAlign, source.nChannels * c.pcmBits / 8) << c.name;
        EXPECT_EQ(pcm.nAvgBytesPerSec, pcm.nBlockAlign * source.nSamplesPerSec) << c.name;
    }
}

TEST(Acm, RefusesUnknownOrInconsistentFormats)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> format;
    } cases[] = {
        {"windows media audio", Format(0x0161, 2, 44100, 16000, 2973, 16, std::vector<uint8_t>(10, 0))},
        {"ac-3 without a byte rate", Format(0x2000, 2, 48000, 0, 1, 0)},
        {"no channels", Format(WAVE_FORMAT_PCM, 0, 8000, 0, 2, 16)},
        {"zero rate", Format(WAVE_FORMAT_ALAW, 1, 0, 0, 1, 8)},
        {"adpcm block smaller than its header", Format(WAVE_FORMAT_ADPCM, 2, 22050, 1, 10, 4, Le16(2))},
        {"ima block not whole groups", Format(WAVE_FORMAT_IMA_ADPCM, 1, 22050, 1, 1023, 4)},
        {"mp3 without a byte rate", Format(WAVE_FORMAT_MPEGLAYER3, 1, 44100, 0, 1, 0)},
        {"mpeg unknown layer", Format(WAVE_FORMAT_MPEG, 1, 44100, 8000, 1, 0, std::vector<uint8_t>(22, 0))},
        {"extensible of something else", Format(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 1, 4, 16, Extensible(0x0055))},
        {"extensible too short", Format(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 32000, 4, 16, std::vector<uint8_t>(6, 0))},
        {"pcm blocks narrower than the samples", Format(WAVE_FORMAT_PCM, 2, 8000, 16000, 2, 16)},
    };
    for (const auto& c : cases) {
        uint8_t pcm[kWaveFormatSize] = {1, 0};
        EXPECT_EQ(acmFormatSuggest(c.format.data(), c.format.size(), pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG),
                  ACMERR_NOTPOSSIBLE)
            << c.name;
        const auto good = Format(WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16);
        HACMSTREAM stream;
        EXPECT_NE(acmStreamOpen(stream, good.data(), good.size(), c.format.data(), c.format.size(), 0), 0u) << c.name;
        EXPECT_FALSE(stream);
    }
    // A block whose cbSize claims more extension than it has is not read past its end.
    auto truncated = Format(WAVE_FORMAT_ADPCM, 1, 22050, 11155, 1024, 4, Le16(2036));
    clipwerk::io::PutLE16(truncated.data() + 16, 32);
    uint8_t pcm[kWaveFormatSize] = {1, 0};
    EXPECT_EQ(acmFormatSuggest(truncated.data(), truncated.size(), pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG),
              ACMERR_NOTPOSSIBLE);
}

TEST(Acm, StreamNeedsPcmOfTheSameShape)
{
    const auto adpcm = Format(WAVE_FORMAT_IMA_ADPCM, 1, 22050, 11100, 1024, 4, Le16(2041));
    const auto pcmMono = Format(WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16);
    const auto pcmStereo = Format(WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16);
    const auto pcmOtherRate = Format(WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16);
    HACMSTREAM stream;
    EXPECT_EQ(acmStreamOpen(stream, pcmMono.data(), pcmMono.size(), adpcm.data(), adpcm.size(), 0), 0u);
    EXPECT_TRUE(stream);
    uint64_t out = 0;
    EXPECT_EQ(acmStreamSize(*stream, 1024, out, 0), MMSYSERR_NOTSUPPORTED) << "only the destination direction";
    EXPECT_EQ(acmStreamOpen(stream, pcmStereo.data(), pcmStereo.size(), adpcm.data(), adpcm.size(), 0), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmStreamOpen(stream, pcmOtherRate.data(), pcmOtherRate.size(), adpcm.data(), adpcm.size(), 0),
              ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmStreamOpen(stream, adpcm.data(), adpcm.size(), adpcm.data(), adpcm.size(), 0), ACMERR_NOTPOSSIBLE)
        << "the source must be PCM";
}
