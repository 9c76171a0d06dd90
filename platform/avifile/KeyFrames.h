#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Key frames of video chunks told from their first bytes, for indexes rebuilt from the movi
// list, where no key-frame flags are stored. Codecs not known here count every frame as key.
namespace clipwerk::avifile {

enum class KeyRule {
    AllKey,
    Mpeg4Visual, // MPEG-4 Visual (DivX, Xvid, …): a VOP whose vop_coding_type is 0 (I)
    H264,        // Annex B byte stream: an IDR slice (NAL unit type 5)
};

// How many payload bytes IsKeyPayload wants to see.
constexpr size_t kKeyPeekBytes = 1024;

// From the stream's handler and its BITMAPINFOHEADER compression.
KeyRule KeyRuleFor(uint32_t handler, const std::vector<uint8_t>& format);
// data: the first bytes of the chunk (up to kKeyPeekBytes).
bool IsKeyPayload(KeyRule rule, const uint8_t* data, size_t size);

} // namespace clipwerk::avifile
