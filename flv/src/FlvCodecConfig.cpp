#include "FlvCodecConfig.h"

#include <algorithm>

namespace {

// Reads the bits of an H.264 RBSP; reading past the end yields zeros and sets failed.
class CBitReader {
public:
    CBitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_pos >= m_bytes.size() * 8) {
                m_failed = true;
                return 0;
            }
            v = (v << 1) | ((m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
            ++m_pos;
        }
        return v;
    }
    // Exp-Golomb ue(v); values beyond 32 bits mark the reader failed.
    uint32_t Ue()
    {
        int zeros = 0;
        while (Bits(1) == 0) {
            if (m_failed || ++zeros > 31) {
                m_failed = true;
                return 0;
            }
        }
        return ((1u << zeros) - 1) + Bits(zeros);
    }
    int32_t Se()
    {
        const uint32_t k = Ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    bool Failed() const { return m_failed; }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
};

void SkipScalingList(CBitReader& r, int size)
{
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !r.Failed(); ++j) {
        if (next != 0) {
            // A damaged delta can be any 32-bit value: sum wide and keep the result in 0..255.
            next = static_cast<int>(((last + int64_t{r.Se()}) % 256 + 256) % 256);
        }
        last = next == 0 ? last : next;
    }
}

// The cropped picture size and the sample format of a sequence parameter set NAL unit.
bool ReadSps(const std::vector<uint8_t>& nal, CFlvAvcConfig& c)
{
    // Drop the NAL header byte and the emulation prevention bytes (00 00 03).
    std::vector<uint8_t> rbsp;
    int zeros = 0;
    for (size_t i = 1; i < nal.size(); ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    CBitReader r(rbsp);
    const uint32_t profile = r.Bits(8);
    r.Bits(16); // constraint flags, level
    r.Ue();     // seq_parameter_set_id
    uint32_t chromaFormat = 1;
    bool separatePlanes = false;
    int bitDepthLuma = 8;
    int bitDepthChroma = 8;
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        chromaFormat = r.Ue();
        if (chromaFormat == 3) {
            separatePlanes = r.Bits(1) != 0;
        }
        bitDepthLuma = 8 + static_cast<int>(std::min<uint32_t>(r.Ue(), 64));
        bitDepthChroma = 8 + static_cast<int>(std::min<uint32_t>(r.Ue(), 64));
        r.Bits(1);
        if (r.Bits(1)) { // scaling matrices
            for (int i = 0; i < (chromaFormat != 3 ? 8 : 12); ++i) {
                if (r.Bits(1)) {
                    SkipScalingList(r, i < 6 ? 16 : 64);
                }
            }
        }
        break;
    default:
        break;
    }
    r.Ue(); // log2_max_frame_num_minus4
    const uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bits(1);
        r.Se();
        r.Se();
        const uint32_t cycle = r.Ue();
        for (uint32_t i = 0; i < cycle && i < 256 && !r.Failed(); ++i) {
            r.Se();
        }
    }
    r.Ue(); // max_num_ref_frames
    r.Bits(1);
    const uint64_t widthMbs = uint64_t{r.Ue()} + 1;
    const uint64_t heightUnits = uint64_t{r.Ue()} + 1;
    const uint32_t frameMbsOnly = r.Bits(1);
    if (!frameMbsOnly) {
        r.Bits(1);
    }
    r.Bits(1);
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.Bits(1)) {
        cropLeft = r.Ue();
        cropRight = r.Ue();
        cropTop = r.Ue();
        cropBottom = r.Ue();
    }
    if (r.Failed()) {
        return false;
    }
    const bool monochrome = chromaFormat == 0 || separatePlanes;
    const uint64_t unitX = monochrome ? 1 : (chromaFormat == 3 ? 1 : 2);
    const uint64_t unitY = (monochrome ? 1 : (chromaFormat == 1 ? 2 : 1)) * (2 - frameMbsOnly);
    const uint64_t w = widthMbs * 16;
    const uint64_t h = heightUnits * 16 * (2 - frameMbsOnly);
    const uint64_t cropW = unitX * (cropLeft + cropRight);
    const uint64_t cropH = unitY * (cropTop + cropBottom);
    if (cropW >= w || cropH >= h || w > 0xFFFF || h > 0xFFFF) {
        return false;
    }
    c.width = static_cast<uint32_t>(w - cropW);
    c.height = static_cast<uint32_t>(h - cropH);
    c.chromaFormat = static_cast<int>(chromaFormat);
    c.bitDepthLuma = bitDepthLuma;
    c.bitDepthChroma = bitDepthChroma;
    c.frameMbsOnly = frameMbsOnly != 0;
    c.spsRead = true;
    return true;
}

const uint8_t kStartCode[4] = {0, 0, 0, 1};

} // namespace

bool CFlvAvcConfig::Parse(const uint8_t* bytes, size_t n)
{
    record.assign(bytes, bytes + n);
    parameterSets.clear();
    // version, profile, compatibility, level, 6 bits + lengthSizeMinusOne, 3 bits + SPS count
    if (n < 6 || bytes[0] != 1) {
        return false;
    }
    lengthSize = (bytes[4] & 3) + 1;
    size_t pos = 5;
    for (int list = 0; list < 2; ++list) {
        if (pos >= n) {
            return false;
        }
        const int count = list == 0 ? (bytes[pos] & 0x1F) : bytes[pos];
        ++pos;
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > n) {
                return false;
            }
            const size_t len = (size_t{bytes[pos]} << 8) | bytes[pos + 1];
            pos += 2;
            if (len == 0 || len > n - pos) {
                return false;
            }
            parameterSets.emplace_back(bytes + pos, bytes + pos + len);
            if (list == 0 && !spsRead) {
                ReadSps(parameterSets.back(), *this);
            }
            pos += len;
        }
    }
    parsed = true;
    return true;
}

bool CFlvAvcConfig::SameDecoding(const CFlvAvcConfig& o) const
{
    // The picture and sample format a decoder is set up for; profile, level, reference
    // frames and the like may change at a new sequence header, which the join carries.
    if (!parsed || !o.parsed || !spsRead || !o.spsRead) {
        return record == o.record;
    }
    return lengthSize == o.lengthSize && width == o.width && height == o.height && chromaFormat == o.chromaFormat &&
           bitDepthLuma == o.bitDepthLuma && bitDepthChroma == o.bitDepthChroma && frameMbsOnly == o.frameMbsOnly;
}

bool CFlvAvcConfig::AppendAnnexB(const uint8_t* frame, size_t n, bool keyFrame, std::vector<uint8_t>& out) const
{
    if (!parsed) {
        const bool startCode = (n >= 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 1) ||
                               (n >= 3 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1);
        if (!startCode) {
            return false;
        }
        out.insert(out.end(), frame, frame + n);
        return true;
    }
    if (keyFrame) {
        for (const auto& set : parameterSets) {
            out.insert(out.end(), kStartCode, kStartCode + 4);
            out.insert(out.end(), set.begin(), set.end());
        }
    }
    size_t pos = 0;
    while (pos < n) {
        if (n - pos < static_cast<size_t>(lengthSize)) {
            return false;
        }
        size_t len = 0;
        for (int i = 0; i < lengthSize; ++i) {
            len = (len << 8) | frame[pos + static_cast<size_t>(i)];
        }
        pos += static_cast<size_t>(lengthSize);
        if (len > n - pos) {
            return false;
        }
        out.insert(out.end(), kStartCode, kStartCode + 4);
        out.insert(out.end(), frame + pos, frame + pos + len);
        pos += len;
    }
    return true;
}

bool CFlvAacConfig::Parse(const uint8_t* data, size_t n)
{
    bytes.assign(data, data + n);
    std::vector<uint8_t> copy(bytes);
    CBitReader r(copy);
    auto objectTypeBits = [&r] {
        const int type = static_cast<int>(r.Bits(5));
        return type == 31 ? 32 + static_cast<int>(r.Bits(6)) : type;
    };
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    auto rateBits = [&r](int& index) {
        index = static_cast<int>(r.Bits(4));
        return index == 15 ? static_cast<int>(r.Bits(24)) : index < 13 ? kRates[index] : 0;
    };
    objectType = objectTypeBits();
    sampleRate = rateBits(frequencyIndex);
    channelConfig = static_cast<int>(r.Bits(4));
    // Explicitly signalled SBR or PS: the core coder comes after the extension's rate;
    // ADTS carries the core, and decoders find the extension in the frames.
    if (objectType == 5 || objectType == 29) {
        extension = objectType;
        int index = 0;
        extensionRate = rateBits(index);
        objectType = objectTypeBits();
    }
    parsed = !r.Failed();
    return parsed;
}

bool CFlvAacConfig::SameDecoding(const CFlvAacConfig& o) const
{
    // Two encoders describe the same stream in different bytes (one adds an empty sync
    // extension, another writes the rate by value): what a decoder sets up from it counts.
    if (!parsed || !o.parsed) {
        return bytes == o.bytes;
    }
    return objectType == o.objectType && sampleRate == o.sampleRate && channelConfig == o.channelConfig &&
           extension == o.extension && extensionRate == o.extensionRate;
}

bool CFlvAacConfig::AdtsHeader(size_t rawBytes, uint8_t header[7]) const
{
    const size_t length = rawBytes + 7;
    if (length > 0x1FFF) {
        return false;
    }
    const auto profile = static_cast<uint8_t>(objectType - 1);
    header[0] = 0xFF;
    header[1] = 0xF1; // MPEG-4, layer 0, no CRC
    header[2] = static_cast<uint8_t>((profile << 6) | (frequencyIndex << 2) | ((channelConfig >> 2) & 1));
    header[3] = static_cast<uint8_t>(((channelConfig & 3) << 6) | (length >> 11));
    header[4] = static_cast<uint8_t>(length >> 3);
    header[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F); // buffer fullness 0x7FF: variable rate
    header[6] = 0xFC;                                              // one raw data block
    return true;
}
