#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Silence in a stored sound format, built without encoding anything: the bytes a decoder
// turns into zero samples.
//
// Built for PCM (integer and float, plain or extensible), A-law, mu-law, IMA ADPCM and MS
// ADPCM blocks, and MPEG audio frames (layers 1 to 3): a frame of the stream's version,
// layer, rate, channel mode and bitrate whose side information and data are all zero, which
// decodes to silence. Not for formats whose silence needs an encoder (GSM 6.10, AC-3, AAC,
// DTS, …).
namespace clipwerk::acm {

class CSilence {
public:
    // format: the stored format block; stored: some of the stream's stored bytes holding a
    // whole frame (needed for MPEG audio only, whose silent frame copies that frame's
    // header; may be null otherwise). Nothing when the format's silence cannot be built.
    static std::optional<CSilence> For(const uint8_t* format, size_t size, const uint8_t* stored,
                                       size_t storedSize);

    // One unit of silence: a block of the format, or one MPEG frame.
    const std::vector<uint8_t>& Unit() const { return m_unit; }
    // Sample frames one unit decodes to.
    int64_t UnitSampleFrames() const { return m_unitFrames; }
    // The format is stored in frames of their own (MPEG audio), not in fixed blocks.
    bool IsFramed() const { return m_framed; }

private:
    static std::optional<CSilence> MpegSilence(const uint8_t* stored, size_t storedSize, uint32_t rate);

    std::vector<uint8_t> m_unit;
    int64_t m_unitFrames = 0;
    bool m_framed = false;
};

} // namespace clipwerk::acm
