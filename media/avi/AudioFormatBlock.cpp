#include "AudioFormatBlock.h"

#include "Endian.h"

#include <algorithm>

namespace clipwerk::media {

bool CAudioFormatBlock::Assign(const uint8_t* data, size_t size)
{
    avifile::WAVEFORMATEX fields;
    if (data == nullptr || !avifile::ParseWaveFormat(data, size, fields)) {
        return false;
    }
    const size_t present = size > avifile::kWaveFormatExSize ? size - avifile::kWaveFormatExSize : 0;
    if (fields.wFormatTag == avifile::WAVE_FORMAT_PCM) {
        fields.cbSize = 0;
    } else {
        fields.cbSize = static_cast<uint16_t>(std::min<size_t>(fields.cbSize, present));
    }
    m_bytes.assign(avifile::kWaveFormatExSize + fields.cbSize, 0);
    std::copy(data, data + std::min(size, m_bytes.size()), m_bytes.begin());
    io::PutLE16(m_bytes.data() + 16, fields.cbSize);
    m_fields = fields;
    return true;
}

} // namespace clipwerk::media
