#include "Acm.h"

#include "io/Endian.h"

#include <cstring>

namespace clipwerk::acm {

namespace {

constexpr uint16_t kWaveFormatAc3 = 0x2000;

// How a known stored format maps onto samples.
struct Layout {
    WaveFormat pcm;                // the PCM counterpart
    enum class Kind { Frames, Blocks, MpegFrames } kind = Kind::Frames;
    uint32_t samplesPerBlock = 0;  // Blocks, MpegFrames
    // Blocks: samples of a trailing partial block of rem bytes.
    uint32_t (*partial)(uint32_t rem, uint32_t channels, uint32_t samplesPerBlock) = nullptr;
};

uint16_t Extension16(const uint8_t* block, size_t size, const WaveFormat& f, size_t offset)
{
    if (f.cbSize < offset + 2 || size < kWaveFormatSize + offset + 2) {
        return 0;
    }
    return io::GetLE16(block + kWaveFormatSize + offset);
}

WaveFormat Pcm(const WaveFormat& f, uint16_t bits)
{
    WaveFormat pcm;
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = f.nChannels;
    pcm.nSamplesPerSec = f.nSamplesPerSec;
    pcm.wBitsPerSample = bits;
    pcm.nBlockAlign = static_cast<uint16_t>(f.nChannels * ((bits + 7) / 8));
    pcm.nAvgBytesPerSec = pcm.nBlockAlign * f.nSamplesPerSec;
    return pcm;
}

uint32_t MsAdpcmPartial(uint32_t rem, uint32_t channels, uint32_t spb)
{
    // Header: predictor, delta and two samples per channel (7 bytes); then two 4-bit
    // samples per byte, interleaved over the channels.
    if (rem < 7 * channels) {
        return 0;
    }
    const uint32_t samples = 2 + (rem - 7 * channels) * 2 / channels;
    return samples < spb ? samples : spb;
}

uint32_t ImaAdpcmPartial(uint32_t rem, uint32_t channels, uint32_t spb)
{
    // Header: one sample and the step index per channel (4 bytes); then groups of four
    // bytes per channel holding eight samples.
    if (rem < 4 * channels) {
        return 0;
    }
    const uint32_t samples = 1 + (rem - 4 * channels) / (4 * channels) * 8;
    return samples < spb ? samples : spb;
}

// The layout of a known, consistent format; false otherwise.
bool Describe(const uint8_t* block, size_t size, Layout& out)
{
    WaveFormat f;
    if (block == nullptr || !ReadWaveFormat(block, size, f) || f.nChannels == 0 || f.nSamplesPerSec == 0 ||
        f.nBlockAlign == 0 ||
        (f.wFormatTag != WAVE_FORMAT_PCM && size >= kWaveFormatSize && kWaveFormatSize + f.cbSize > size)) {
        return false;
    }
    const uint32_t ch = f.nChannels;
    uint16_t tag = f.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // WAVEFORMATEXTENSIBLE: valid bits, channel mask, then the sub-format GUID whose
        // first two bytes are the format tag it stands for.
        if (f.cbSize < 22) {
            return false;
        }
        tag = Extension16(block, size, f, 6);
        if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) {
            return false;
        }
    }
    switch (tag) {
    case WAVE_FORMAT_PCM:
        // The counterpart keeps the container width: 20 valid bits in 3 bytes stay 24-bit.
        if (f.wBitsPerSample == 0 || f.wBitsPerSample > 32 || f.nBlockAlign % ch != 0 ||
            f.nBlockAlign / ch > 4 || f.nBlockAlign < ch * ((f.wBitsPerSample + 7) / 8)) {
            return false;
        }
        out.pcm = Pcm(f, static_cast<uint16_t>(f.nBlockAlign / ch * 8));
        out.kind = Layout::Kind::Frames;
        return true;
    case WAVE_FORMAT_IEEE_FLOAT:
        if ((f.wBitsPerSample != 32 && f.wBitsPerSample != 64) || f.nBlockAlign != ch * f.wBitsPerSample / 8) {
            return false;
        }
        out.pcm = Pcm(f, 16);
        out.kind = Layout::Kind::Frames;
        return true;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        if (f.wBitsPerSample != 8 || f.nBlockAlign != ch) {
            return false;
        }
        out.pcm = Pcm(f, 16);
        out.kind = Layout::Kind::Frames;
        return true;
    case WAVE_FORMAT_ADPCM: {
        if (f.nBlockAlign < 7 * ch) {
            return false;
        }
        const uint32_t fits = 2 + (f.nBlockAlign - 7 * ch) * 2 / ch;
        const uint32_t spb = Extension16(block, size, f, 0);
        out.pcm = Pcm(f, 16);
        out.kind = Layout::Kind::Blocks;
        out.samplesPerBlock = spb != 0 && spb <= fits ? spb : fits;
        out.partial = MsAdpcmPartial;
        return true;
    }
    case WAVE_FORMAT_IMA_ADPCM: {
        if (f.nBlockAlign < 4 * ch || (f.nBlockAlign - 4 * ch) % (4 * ch) != 0) {
            return false;
        }
        const uint32_t fits = 1 + (f.nBlockAlign - 4 * ch) / (4 * ch) * 8;
        const uint32_t spb = Extension16(block, size, f, 0);
        out.pcm = Pcm(f, 16);
        out.kind = Layout::Kind::Blocks;
        out.samplesPerBlock = spb != 0 && spb <= fits ? spb : fits;
        out.partial = ImaAdpcmPartial;
        return true;
    }
    case WAVE_FORMAT_GSM610:
        // 65 bytes hold two 160-sample frames, mono only.
        if (ch != 1 || f.nBlockAlign != 65) {
            return false;
        }
        out.pcm = Pcm(f, 16);
        out.kind = Layout::Kind::Blocks;
        out.samplesPerBlock = 320;
        return true;
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3: {
        if (f.nAvgBytesPerSec == 0 || ch > 2) {
            return false;
        }
        // MPEG-1 frames hold 1152 samples (384 in layer 1); MPEG-2 and 2.5 layer 3 frames,
        // at rates below 32 kHz, hold 576.
        uint32_t spf = f.nSamplesPerSec >= 32000 ? 1152 : 576;
        if (tag == WAVE_FORMAT_MPEG) {
            const uint16_t layer = Extension16(block, size, f, 0); // fwHeadLayer: 1, 2 or 4
            if (layer == 1) {
                spf = 384;
            } else if (layer == 2) {
                spf = 1152;
            } else if (layer != 4) {
                return false;
            }
        }
        out.pcm = Pcm(f, 16);
        out.kind = Layout::Kind::MpegFrames;
        out.samplesPerBlock = spf;
        return true;
    }
    case kWaveFormatAc3:
        // AC-3 frames hold 1536 samples; their count comes from the average byte rate, as
        // for MPEG audio.
        if (f.nAvgBytesPerSec == 0 || ch > 6) {
            return false;
        }
        out.pcm = Pcm(f, 16);
        out.kind = Layout::Kind::MpegFrames;
        out.samplesPerBlock = 1536;
        return true;
    default:
        return false;
    }
}

} // namespace

class CAcmStream {
public:
    WaveFormat source;
    Layout destination;
    WaveFormat destinationFormat;
};

void CAcmStreamDelete::operator()(CAcmStream* stream) const { delete stream; }

uint32_t acmFormatSuggest(const void* src, size_t srcSize, void* dst, size_t dstSize, uint32_t flags)
{
    if (dst == nullptr || dstSize < kWaveFormatSize) {
        return MMSYSERR_INVALPARAM;
    }
    WaveFormat wanted;
    ReadWaveFormat(dst, dstSize, wanted);
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 && wanted.wFormatTag != WAVE_FORMAT_PCM) {
        return ACMERR_NOTPOSSIBLE; // only decoding to PCM is known
    }
    Layout layout;
    if (!Describe(static_cast<const uint8_t*>(src), srcSize, layout)) {
        return ACMERR_NOTPOSSIBLE;
    }
    WriteWaveFormat(layout.pcm, dst);
    return 0;
}

uint32_t acmStreamOpen(HACMSTREAM& stream, const void* src, size_t srcSize, const void* dst, size_t dstSize,
                       uint32_t /*flags*/)
{
    stream.reset();
    WaveFormat source;
    WaveFormat target;
    Layout layout;
    if (!ReadWaveFormat(src, srcSize, source) || !ReadWaveFormat(dst, dstSize, target)) {
        return MMSYSERR_INVALPARAM;
    }
    if (source.wFormatTag != WAVE_FORMAT_PCM || !Describe(static_cast<const uint8_t*>(dst), dstSize, layout) ||
        source.nChannels != target.nChannels || source.nSamplesPerSec != target.nSamplesPerSec ||
        source.nBlockAlign == 0) {
        return ACMERR_NOTPOSSIBLE;
    }
    stream.reset(new CAcmStream);
    stream->source = source;
    stream->destination = layout;
    stream->destinationFormat = target;
    return 0;
}

uint32_t acmStreamSize(const CAcmStream& stream, uint64_t bytes, uint64_t& result, uint32_t flags)
{
    if ((flags & ACM_STREAMSIZEF_DESTINATION) == 0) {
        return MMSYSERR_NOTSUPPORTED; // only the PCM size of stored bytes is needed
    }
    const Layout& layout = stream.destination;
    const WaveFormat& f = stream.destinationFormat;
    uint64_t samples = 0;
    switch (layout.kind) {
    case Layout::Kind::Frames:
        samples = bytes / f.nBlockAlign;
        break;
    case Layout::Kind::Blocks: {
        samples = bytes / f.nBlockAlign * layout.samplesPerBlock;
        const auto rem = static_cast<uint32_t>(bytes % f.nBlockAlign);
        if (layout.partial != nullptr) {
            samples += layout.partial(rem, f.nChannels, layout.samplesPerBlock);
        }
        break;
    }
    case Layout::Kind::MpegFrames: {
        // frames = bytes / (average bytes per frame), rounded to the nearest frame.
        const unsigned __int128 num = static_cast<unsigned __int128>(bytes) * f.nSamplesPerSec;
        const unsigned __int128 den = static_cast<unsigned __int128>(f.nAvgBytesPerSec) * layout.samplesPerBlock;
        samples = static_cast<uint64_t>((num + den / 2) / den) * layout.samplesPerBlock;
        break;
    }
    }
    result = samples * stream.source.nBlockAlign;
    return 0;
}

uint32_t acmStreamClose(HACMSTREAM& stream, uint32_t /*flags*/)
{
    stream.reset();
    return 0;
}

} // namespace clipwerk::acm
