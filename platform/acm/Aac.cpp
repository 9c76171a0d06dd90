#include "Aac.h"

namespace clipwerk::acm {

namespace {
// Big-endian bits, most significant first; reading past the end marks the reader failed.
class CConfigBits {
public:
    CConfigBits(const uint8_t* data, size_t n) : m_data(data), m_bits(n * 8) {}
    uint32_t Get(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_at) {
            if (m_at >= m_bits) {
                m_failed = true;
                return 0;
            }
            value = value << 1 | ((m_data[m_at / 8] >> (7 - m_at % 8)) & 1u);
        }
        return value;
    }
    bool Failed() const { return m_failed; }

private:
    const uint8_t* m_data;
    size_t m_bits;
    size_t m_at = 0;
    bool m_failed = false;
};

uint32_t ObjectType(CConfigBits& bits)
{
    const uint32_t type = bits.Get(5);
    return type == 31 ? 32 + bits.Get(6) : type;
}

// The sampling frequency index; a rate written by value (index 15) is passed over.
uint32_t FrequencyIndex(CConfigBits& bits)
{
    const uint32_t index = bits.Get(4);
    if (index == 15) {
        bits.Get(24);
    }
    return index;
}
} // namespace

bool IsRawAacTag(uint16_t formatTag)
{
    return formatTag == 0x00FF || formatTag == 0xA106 || formatTag == 0x4143 || formatTag == 0x706D;
}

bool ParseAdtsConfig(const uint8_t* config, size_t n, CAdtsConfig& out)
{
    if (config == nullptr || n < 2) {
        return false;
    }
    CConfigBits bits(config, n);
    CAdtsConfig c;
    c.objectType = ObjectType(bits);
    c.frequencyIndex = FrequencyIndex(bits);
    c.channelConfig = bits.Get(4);
    if (c.objectType == 5 || c.objectType == 29) {
        FrequencyIndex(bits);   // the extension's rate
        c.objectType = ObjectType(bits);
    }
    if (bits.Failed() || c.objectType < 1 || c.objectType > 4 || c.frequencyIndex > 12 || c.channelConfig == 0 ||
        c.channelConfig > 7) {
        return false;
    }
    out = c;
    return true;
}

bool AdtsHeader(const CAdtsConfig& config, size_t rawBytes, uint8_t header[kAdtsHeaderBytes])
{
    const size_t length = rawBytes + kAdtsHeaderBytes;
    if (length > 0x1FFF) {
        return false;
    }
    header[0] = 0xFF;
    header[1] = 0xF1;   // sync, MPEG-4, layer 0, no CRC
    header[2] = static_cast<uint8_t>(((config.objectType - 1) << 6) | (config.frequencyIndex << 2) |
                                     ((config.channelConfig >> 2) & 1));
    header[3] = static_cast<uint8_t>(((config.channelConfig & 3) << 6) | (length >> 11));
    header[4] = static_cast<uint8_t>(length >> 3);
    header[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);   // buffer fullness 0x7FF: variable rate
    header[6] = 0xFC;                                               // one raw data block
    return true;
}

} // namespace clipwerk::acm
