#include "Silence.h"

#include "Acm.h"
#include "AudioFrames.h"

#include <algorithm>
#include "io/Endian.h"

namespace clipwerk::acm {

namespace {

constexpr uint8_t kAlawZero = 0xD5; // A-law code of 0 (0x55 with the sign bit set)
constexpr uint8_t kMulawZero = 0xFF;
constexpr int16_t kMsAdpcmMinDelta = 16;

uint16_t SubFormatTag(const uint8_t* format, size_t size, const WaveFormat& f)
{
    // The sub-format GUID of an extensible block starts with the tag it stands for.
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22 && size >= 26) {
        return io::GetLE16(format + 24);
    }
    return f.wFormatTag;
}

uint16_t SamplesPerBlock(const uint8_t* format, size_t size, const WaveFormat& f)
{
    return f.cbSize >= 2 && size >= kWaveFormatSize + 2 ? io::GetLE16(format + kWaveFormatSize) : 0;
}

} // namespace

std::optional<CSilence> CSilence::For(const uint8_t* format, size_t size, const uint8_t* stored,
                                      size_t storedSize)
{
    WaveFormat f;
    if (format == nullptr || !ReadWaveFormat(format, size, f) || f.nChannels == 0 || f.nBlockAlign == 0) {
        return std::nullopt;
    }
    const uint32_t ch = f.nChannels;
    CSilence s;
    switch (SubFormatTag(format, size, f)) {
    case WAVE_FORMAT_PCM:
        // Unsigned 8-bit samples are centred on 0x80; wider ones are signed.
        s.m_unit.assign(f.nBlockAlign, f.wBitsPerSample == 8 && f.nBlockAlign == ch ? 0x80 : 0x00);
        s.m_unitFrames = 1;
        return s;
    case WAVE_FORMAT_IEEE_FLOAT:
        s.m_unit.assign(f.nBlockAlign, 0);
        s.m_unitFrames = 1;
        return s;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        if (f.nBlockAlign != ch) {
            return std::nullopt;
        }
        s.m_unit.assign(f.nBlockAlign, f.wFormatTag == WAVE_FORMAT_ALAW ? kAlawZero : kMulawZero);
        s.m_unitFrames = 1;
        return s;
    case WAVE_FORMAT_IMA_ADPCM: {
        // Per channel a header of sample 0 and step index 0, then nibbles 0: at the
        // smallest step a nibble of 0 changes nothing, so every sample stays 0.
        if (f.nBlockAlign < 4 * ch || (f.nBlockAlign - 4 * ch) % (4 * ch) != 0) {
            return std::nullopt;
        }
        const uint32_t spb = SamplesPerBlock(format, size, f);
        s.m_unit.assign(f.nBlockAlign, 0);
        s.m_unitFrames = spb != 0 ? spb : 1 + (f.nBlockAlign - 4 * ch) / (4 * ch) * 8;
        return s;
    }
    case WAVE_FORMAT_ADPCM: {
        // Per channel: predictor 0, the smallest delta, both history samples 0 (the fields
        // grouped by kind over the channels); nibbles 0 then predict 0 for ever.
        if (f.nBlockAlign < 7 * ch) {
            return std::nullopt;
        }
        const uint32_t spb = SamplesPerBlock(format, size, f);
        s.m_unit.assign(f.nBlockAlign, 0);
        for (uint32_t c = 0; c < ch; ++c) {
            io::PutLE16(s.m_unit.data() + ch + 2 * c, static_cast<uint16_t>(kMsAdpcmMinDelta));
        }
        s.m_unitFrames = spb != 0 ? spb : 2 + (f.nBlockAlign - 7 * ch) * 2 / ch;
        return s;
    }
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3:
        return MpegSilence(stored, storedSize, f.nSamplesPerSec);
    default:
        return std::nullopt;
    }
}

std::optional<CSilence> CSilence::MpegSilence(const uint8_t* stored, size_t storedSize, uint32_t rate)
{
    CAudioFrame frame;
    const int64_t at = stored != nullptr ? FindAudioFrame(stored, storedSize, 0, FrameCodec::Mpeg, frame) : -1;
    if (at < 0 || storedSize - static_cast<size_t>(at) < 4 || frame.sampleRate != rate) {
        return std::nullopt;
    }
    // The header as it stands, without a CRC (protection bit set: none follows) and without
    // the padding byte; all that follows it zero.
    uint8_t header[kAudioHeaderBytes] = {};
    std::copy(stored + at, stored + at + 4, header);
    header[1] |= 0x01;
    header[2] &= static_cast<uint8_t>(~0x02);
    CAudioFrame silent;
    if (!ParseAudioFrame(header, sizeof header, FrameCodec::Mpeg, silent) || silent.bytes < 4) {
        return std::nullopt;
    }
    CSilence s;
    s.m_unit.assign(silent.bytes, 0);
    std::copy(header, header + 4, s.m_unit.begin());
    s.m_unitFrames = silent.samples;
    s.m_framed = true;
    return s;
}

} // namespace clipwerk::acm
