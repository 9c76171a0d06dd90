#pragma once

#include <cstddef>
#include <cstdint>

// Frame headers of sound stored as a byte stream: MPEG audio (layers 1 to 3 of MPEG-1, MPEG-2
// and MPEG-2.5), AC-3 (and E-AC-3) and AAC in ADTS. Such sound can only be cut where a frame
// begins; these functions find where that is, how long the frame is and what it holds.
// Nothing is decoded.
namespace clipwerk::acm {

enum class FrameCodec {
    None,   // not stored as frames of these kinds
    Any,    // whichever of the three a header is (only as a wish: a parsed frame names its own)
    Mpeg,   // MPEG-1/2/2.5 audio, layers 1, 2 and 3
    Ac3,    // AC-3, and E-AC-3 (bsid 11 to 16)
    Adts,   // AAC in ADTS frames
};

struct CAudioFrame {
    FrameCodec codec = FrameCodec::Any;
    uint32_t bytes = 0;        // the whole frame, header included
    uint32_t samples = 0;      // per channel
    uint32_t sampleRate = 0;   // Hz
    uint32_t channels = 0;     // 0 where the header does not say (ADTS channel configuration 0)
    uint32_t bitrate = 0;      // bits per second, from the header's table or the frame's own size
    // MPEG audio: 1 (MPEG-1), 2 (MPEG-2), 25 (MPEG-2.5) and the layer 1 to 3; AC-3: the bsid
    // and 0; ADTS: 4 (MPEG-4) or 2 (MPEG-2) and 0.
    uint32_t version = 0;
    uint32_t layer = 0;
};

// The longest frame any of the three can have: an MPEG-2.5 layer 2 frame at 8 kHz and 160 kbit/s
// is 2880 bytes, an ADTS frame at most 8191, an E-AC-3 frame at most 4096.
inline constexpr size_t kMaxAudioFrameBytes = 8191;
// The bytes a header needs to be read: ADTS with CRC 9, AC-3 with its channel fields 8.
inline constexpr size_t kAudioHeaderBytes = 9;

// The codec a WAVE format tag stores as frames of one of the three kinds; None for other tags.
FrameCodec FrameCodecOfTag(uint16_t formatTag);

// Reads the header at data (size bytes available). False when the bytes there are no valid
// header of the wanted codec (Any: of any of the three), or are too few to tell. Free-format
// MPEG audio (bitrate index 0) has no length in its header and is refused.
bool ParseAudioFrame(const uint8_t* data, size_t size, FrameCodec wanted, CAudioFrame& frame);

// Whether two frames can follow each other in one stream: same codec, version, layer and rate.
bool SameStream(const CAudioFrame& a, const CAudioFrame& b);

// The offset of the first frame at or after from whose header is valid and, where the
// data holds it, followed right after the frame by a header of the same stream (a sync
// pattern inside the payload seldom passes both). A frame that runs to the end of the data or
// beyond counts without that check. -1 when there is none.
int64_t FindAudioFrame(const uint8_t* data, size_t size, size_t from, FrameCodec wanted, CAudioFrame& frame);

} // namespace clipwerk::acm
