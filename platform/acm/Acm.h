#pragma once

#include "io/RiffFormats.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Audio-format knowledge without codecs: the PCM format a stored audio format decodes to,
// whether a format is one we know, and how many samples a count of stored bytes holds.
// Nothing is ever decoded. Format blocks are passed as stored in files (a WAVEFORMATEX:
// 18 little-endian bytes, then cbSize bytes of extension) together with their size.
//
// Known formats: PCM, IEEE float, A-law, mu-law, MS ADPCM, IMA ADPCM, GSM 6.10, MPEG audio
// layers 1 and 2, MPEG layer 3, AC-3 (tag 0x2000), and WAVE_FORMAT_EXTENSIBLE holding PCM or
// IEEE float.
namespace clipwerk::acm {

using io::WAVE_FORMAT_ADPCM;
using io::WAVE_FORMAT_ALAW;
using io::WAVE_FORMAT_EXTENSIBLE;
using io::WAVE_FORMAT_GSM610;
using io::WAVE_FORMAT_IEEE_FLOAT;
using io::WAVE_FORMAT_IMA_ADPCM;
using io::WAVE_FORMAT_MPEG;
using io::WAVE_FORMAT_MPEGLAYER3;
using io::WAVE_FORMAT_MULAW;
using io::WAVE_FORMAT_PCM;

inline constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;

// Results: 0 on success.
inline constexpr uint32_t MMSYSERR_INVALPARAM = 11;
inline constexpr uint32_t MMSYSERR_NOTSUPPORTED = 8;
inline constexpr uint32_t ACMERR_NOTPOSSIBLE = 512;

// The fixed part of a format block, in file order. The ACM entry points take blocks as
// untyped memory; these read and write them through the shared field code.
inline constexpr size_t kWaveFormatSize = io::kWaveFormatExSize;
using WaveFormat = io::WAVEFORMATEX;
// Reads the fields of a block of at least 16 bytes (cbSize reads as 0 below 18); false
// when the block is shorter.
inline bool ReadWaveFormat(const void* block, size_t size, WaveFormat& out)
{
    return io::ParseWaveFormat(static_cast<const uint8_t*>(block), size, out);
}
// Writes the 18 bytes of format.
inline void WriteWaveFormat(const WaveFormat& format, void* out)
{
    io::PutWaveFormat(static_cast<uint8_t*>(out), format);
}

// Writes into dst (at least 18 bytes, its tag preset to PCM with
// ACM_FORMATSUGGESTF_WFORMATTAG) the PCM format that src decodes to: same channels and
// rate, 16 bits for the compressed formats, the container width for PCM. ACMERR_NOTPOSSIBLE
// for a format we do not know or whose fields are inconsistent.
uint32_t acmFormatSuggest(const void* src, size_t srcSize, void* dst, size_t dstSize, uint32_t flags);

class CAcmStream;
struct CAcmStreamDelete {
    void operator()(CAcmStream* stream) const;
};
using HACMSTREAM = std::unique_ptr<CAcmStream, CAcmStreamDelete>;

// A stream from a PCM format to a known format of the same channels and rate.
uint32_t acmStreamOpen(HACMSTREAM& stream, const void* src, size_t srcSize, const void* dst, size_t dstSize,
                       uint32_t flags);
// With ACM_STREAMSIZEF_DESTINATION: the PCM bytes that give bytes bytes of the destination
// format, that is the samples those bytes hold times the PCM block size. Whole blocks count
// in full, a trailing part of a block counts the samples its complete parts hold; MPEG
// audio counts whole frames from the average byte rate (exact for constant bit rates).
uint32_t acmStreamSize(const CAcmStream& stream, uint64_t bytes, uint64_t& result, uint32_t flags);
uint32_t acmStreamClose(HACMSTREAM& stream, uint32_t flags);

} // namespace clipwerk::acm
