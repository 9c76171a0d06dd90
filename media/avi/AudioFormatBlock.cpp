#include "AudioFormatBlock.h"

#include <algorithm>

namespace clipwerk::media {

bool CAudioFormatBlock::Assign(const uint8_t* data, size_t size)
{
    io::WAVEFORMATEX fields;
    if (data == nullptr || !io::ParseWaveFormat(data, size, fields)) {
        return false;
    }
    const size_t present = size > io::kWaveFormatExSize ? size - io::kWaveFormatExSize : 0;
    if (fields.wFormatTag == io::WAVE_FORMAT_PCM) {
        fields.cbSize = 0;
    } else {
        fields.cbSize = static_cast<uint16_t>(std::min<size_t>(fields.cbSize, present));
    }
    m_bytes.assign(io::kWaveFormatExSize + fields.cbSize, 0);
    std::copy(data, data + std::min(size, m_bytes.size()), m_bytes.begin());
    io::PutWaveFormat(m_bytes.data(), fields);
    m_fields = fields;
    return true;
}

} // namespace clipwerk::media
