#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Silence in a stored sound format, built without encoding anything: the bytes a decoder
// turns into zero samples.
//
// Built for PCM (integer and float, plain or extensible), A-law, mu-law, IMA ADPCM and MS
// ADPCM blocks, and MPEG audio frames (layers 1 to 3) given a frame of the stream whose
// header the silent frame copies. Not for formats whose silence needs an encoder (GSM 6.10,
// AC-3, AAC, DTS, …).
namespace clipwerk::acm {

class CSilence {
public:
    // format: the stored format block; frameHeader: the first 4 bytes of one stored frame of
    // the stream (needed for MPEG audio only; may be null otherwise). Nothing when the
    // format's silence cannot be built.
    static std::optional<CSilence> For(const uint8_t* format, size_t size, const uint8_t* frameHeader,
                                       size_t headerSize);

    // One unit of silence: a block of the format, or one MPEG frame.
    const std::vector<uint8_t>& Unit() const { return m_unit; }
    // Sample frames one unit decodes to.
    int64_t UnitSampleFrames() const { return m_unitFrames; }
    // The format is stored in frames of their own (MPEG audio), not in fixed blocks.
    bool IsFramed() const { return m_framed; }

private:
    std::vector<uint8_t> m_unit;
    int64_t m_unitFrames = 0;
    bool m_framed = false;
};

} // namespace clipwerk::acm
