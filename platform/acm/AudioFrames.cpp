#include "AudioFrames.h"

#include "io/RiffFormats.h"

namespace clipwerk::acm {

namespace {

constexpr uint16_t kTagAc3 = 0x2000;        // WAVE_FORMAT_DOLBY_AC3_SPDIF, as AVI writers use it for AC-3
constexpr uint16_t kTagAdtsAac = 0x1600;    // WAVE_FORMAT_MPEG_ADTS_AAC

// Big-endian bits from a header, most significant first.
class CBits {
public:
    explicit CBits(const uint8_t* data) : m_data(data) {}
    uint32_t Get(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_bit) {
            value = value << 1 | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
        }
        return value;
    }
    void Skip(int count) { m_bit += static_cast<size_t>(count); }

private:
    const uint8_t* m_data;
    size_t m_bit = 0;
};

// kbit/s by bitrate index 1..14.
constexpr uint16_t kMpeg1Layer1[14] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr uint16_t kMpeg1Layer2[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint16_t kMpeg1Layer3[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr uint16_t kMpeg2Layer1[14] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr uint16_t kMpeg2Layer23[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr uint32_t kMpegRates[3] = {44100, 48000, 32000};   // MPEG-1; halved for 2, quartered for 2.5

bool ParseMpeg(const uint8_t* p, size_t size, CAudioFrame& f)
{
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        return false;
    }
    CBits bits(p);
    bits.Skip(11);
    const uint32_t versionBits = bits.Get(2);   // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const uint32_t layerBits = bits.Get(2);     // 0: reserved, 1: layer 3, 2: layer 2, 3: layer 1
    bits.Skip(1);                               // protection
    const uint32_t bitrateIndex = bits.Get(4);
    const uint32_t rateIndex = bits.Get(2);
    const uint32_t padding = bits.Get(1);
    bits.Skip(1);                               // private
    const uint32_t mode = bits.Get(2);          // 3: single channel
    bits.Skip(4);                               // mode extension, copyright, original
    const uint32_t emphasis = bits.Get(2);
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        emphasis == 2) {
        return false;
    }
    const uint32_t layer = 4 - layerBits;
    const bool mpeg1 = versionBits == 3;
    const uint16_t* table = mpeg1 ? (layer == 1 ? kMpeg1Layer1 : layer == 2 ? kMpeg1Layer2 : kMpeg1Layer3)
                                  : (layer == 1 ? kMpeg2Layer1 : kMpeg2Layer23);
    f.codec = FrameCodec::Mpeg;
    f.version = mpeg1 ? 1 : versionBits == 2 ? 2 : 25;
    f.layer = layer;
    f.bitrate = table[bitrateIndex - 1] * 1000u;
    f.sampleRate = kMpegRates[rateIndex] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
    f.channels = mode == 3 ? 1 : 2;
    if (layer == 1) {
        f.samples = 384;
        f.bytes = (12 * f.bitrate / f.sampleRate + padding) * 4;
    } else {
        // Layer 3 frames of MPEG-2 and 2.5 hold half the samples, and so half the bytes.
        f.samples = layer == 3 && !mpeg1 ? 576 : 1152;
        f.bytes = f.samples / 8 * f.bitrate / f.sampleRate + padding;
    }
    return true;
}

// AC-3 frame sizes in 16-bit words at 48 kHz by frmsizecod / 2 (kbit/s × 2); 32 kHz takes
// three words per kbit/s, 44.1 kHz 1536000 / 44100 / 16 of them, rounded down, plus one for
// an odd frmsizecod.
constexpr uint16_t kAc3Kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr uint32_t kAc3Rates[3] = {48000, 44100, 32000};
constexpr uint32_t kAc3FullChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};   // by acmod

bool ParseAc3(const uint8_t* p, size_t size, CAudioFrame& f)
{
    if (size < 8 || p[0] != 0x0B || p[1] != 0x77) {
        return false;
    }
    const uint32_t bsid = p[5] >> 3;
    if (bsid <= 10) {
        CBits bits(p + 4);
        const uint32_t fscod = bits.Get(2);
        const uint32_t frmsizecod = bits.Get(6);
        if (fscod == 3 || frmsizecod >= 38) {
            return false;
        }
        bits.Skip(8);                            // bsid, bsmod
        const uint32_t acmod = bits.Get(3);
        if ((acmod & 1) != 0 && acmod != 1) {
            bits.Skip(2);                        // cmixlev
        }
        if ((acmod & 4) != 0) {
            bits.Skip(2);                        // surmixlev
        }
        if (acmod == 2) {
            bits.Skip(2);                        // dsurmod
        }
        const uint32_t lfe = bits.Get(1);
        const uint32_t kbps = kAc3Kbps[frmsizecod / 2];
        uint32_t words = 0;
        switch (fscod) {
        case 0: words = kbps * 2; break;
        case 1: words = kbps * 1536000 / 44100 / 16 + (frmsizecod & 1); break;
        default: words = kbps * 3; break;
        }
        f.codec = FrameCodec::Ac3;
        f.version = bsid;
        f.layer = 0;
        f.bytes = words * 2;
        f.samples = 1536;
        f.sampleRate = kAc3Rates[fscod];
        f.channels = kAc3FullChannels[acmod] + lfe;
        f.bitrate = kbps * 1000;
        return true;
    }
    if (bsid > 16) {
        return false;
    }
    // E-AC-3: strmtyp, substreamid, frmsiz (words − 1), fscod, fscod2 or numblkscod, acmod, lfeon.
    CBits bits(p + 2);
    const uint32_t strmtyp = bits.Get(2);
    bits.Skip(3);
    const uint32_t words = bits.Get(11) + 1;
    const uint32_t fscod = bits.Get(2);
    const uint32_t second = bits.Get(2);
    const uint32_t acmod = bits.Get(3);
    const uint32_t lfe = bits.Get(1);
    if (strmtyp == 3 || words < 3 || (fscod == 3 && second == 3)) {
        return false;
    }
    constexpr uint32_t kBlocks[4] = {1, 2, 3, 6};
    f.codec = FrameCodec::Ac3;
    f.version = bsid;
    f.layer = 0;
    f.bytes = words * 2;
    f.samples = 256 * (fscod == 3 ? 6 : kBlocks[second]);
    f.sampleRate = fscod == 3 ? kAc3Rates[second] / 2 : kAc3Rates[fscod];
    f.channels = kAc3FullChannels[acmod] + lfe;
    f.bitrate = static_cast<uint32_t>(uint64_t{f.bytes} * 8 * f.sampleRate / f.samples);
    return true;
}

constexpr uint32_t kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

bool ParseAdts(const uint8_t* p, size_t size, CAudioFrame& f)
{
    if (size < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) {   // sync, then layer 0
        return false;
    }
    CBits bits(p);
    bits.Skip(12);
    const uint32_t id = bits.Get(1);           // 0: MPEG-4, 1: MPEG-2
    bits.Skip(2);                              // layer
    const uint32_t noCrc = bits.Get(1);
    bits.Skip(2);                              // profile
    const uint32_t rateIndex = bits.Get(4);
    bits.Skip(1);                              // private
    const uint32_t channelConfig = bits.Get(3);
    bits.Skip(4);                              // original, home, copyright bits
    const uint32_t length = bits.Get(13);
    bits.Skip(11);                             // buffer fullness
    const uint32_t blocks = bits.Get(2) + 1;
    const uint32_t header = noCrc != 0 ? 7 : 9;
    if (rateIndex >= 13 || length <= header) {
        return false;
    }
    f.codec = FrameCodec::Adts;
    f.version = id != 0 ? 2 : 4;
    f.layer = 0;
    f.bytes = length;
    f.samples = 1024 * blocks;
    f.sampleRate = kAdtsRates[rateIndex];
    f.channels = channelConfig == 7 ? 8 : channelConfig;
    f.bitrate = static_cast<uint32_t>(uint64_t{length} * 8 * f.sampleRate / f.samples);
    return true;
}

// The bytes a header of the codec needs before it can be told valid.
size_t HeaderBytes(FrameCodec codec)
{
    return codec == FrameCodec::Mpeg ? 4 : codec == FrameCodec::Ac3 ? 8 : 7;
}

} // namespace

FrameCodec FrameCodecOfTag(uint16_t formatTag)
{
    switch (formatTag) {
    case io::WAVE_FORMAT_MPEG:
    case io::WAVE_FORMAT_MPEGLAYER3:
        return FrameCodec::Mpeg;
    case kTagAc3:
        return FrameCodec::Ac3;
    case kTagAdtsAac:
        return FrameCodec::Adts;
    default:
        return FrameCodec::None;
    }
}

bool ParseAudioFrame(const uint8_t* data, size_t size, FrameCodec wanted, CAudioFrame& frame)
{
    if (data == nullptr) {
        return false;
    }
    CAudioFrame f;
    const bool ok = ((wanted == FrameCodec::Any || wanted == FrameCodec::Mpeg) && ParseMpeg(data, size, f)) ||
                    ((wanted == FrameCodec::Any || wanted == FrameCodec::Ac3) && ParseAc3(data, size, f)) ||
                    ((wanted == FrameCodec::Any || wanted == FrameCodec::Adts) && ParseAdts(data, size, f));
    if (ok) {
        frame = f;
    }
    return ok;
}

bool SameStream(const CAudioFrame& a, const CAudioFrame& b)
{
    // AC-3 bsids 0 to 8 are one family; E-AC-3 frames may mix dependent substreams.
    const bool sameVersion = a.codec == FrameCodec::Ac3 ? (a.version <= 10) == (b.version <= 10) : a.version == b.version;
    return a.codec == b.codec && sameVersion && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

int64_t FindAudioFrame(const uint8_t* data, size_t size, size_t from, FrameCodec wanted, CAudioFrame& frame)
{
    if (data == nullptr || wanted == FrameCodec::None) {
        return -1;
    }
    for (size_t at = from; at < size; ++at) {
        if (data[at] != 0xFF && data[at] != 0x0B) {
            continue;
        }
        CAudioFrame f;
        if (!ParseAudioFrame(data + at, size - at, wanted, f)) {
            continue;
        }
        const size_t next = at + f.bytes;
        CAudioFrame following;
        // Too few bytes after the frame to read a header: nothing to confirm it with.
        if (next >= size || size - next < HeaderBytes(f.codec) ||
            (ParseAudioFrame(data + next, size - next, f.codec, following) && SameStream(f, following))) {
            frame = f;
            return static_cast<int64_t>(at);
        }
    }
    return -1;
}

} // namespace clipwerk::acm
