#pragma once

#include "io/RiffFormats.h"

#include <cstdint>
#include <vector>

namespace clipwerk::media {

// An audio format block as stored in files: the 18 bytes of a WAVEFORMATEX followed by
// cbSize bytes of extension. The bytes and the parsed fields always agree, and the block
// is always exactly 18 + cbSize bytes long, so every consumer that takes cbSize + 18
// bytes reads inside it.
class CAudioFormatBlock {
public:
    CAudioFormatBlock() = default;

    // Takes a stored block. A block shorter than 18 bytes gets a zero cbSize (16-byte PCM
    // blocks are common); a cbSize beyond the bytes present is lowered to what is there;
    // bytes behind cbSize are dropped. PCM (tag 1) always gets cbSize 0. False when the
    // block is shorter than 16 bytes.
    bool Assign(const uint8_t* data, size_t size);

    const io::WAVEFORMATEX& Fields() const { return m_fields; }
    const uint8_t* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }
    bool IsPcm() const { return m_fields.wFormatTag == io::WAVE_FORMAT_PCM; }

private:
    io::WAVEFORMATEX m_fields;
    std::vector<uint8_t> m_bytes;
};

} // namespace clipwerk::media
