#pragma once

#include <cstddef>
#include <cstdint>

// Raw AAC as AVI files store it (one frame per chunk, the decoder set-up in the extra bytes
// of the sound format) and the ADTS headers that make such frames a stream of their own,
// which players read as a ".aac" file. A WAV file cannot carry raw AAC: no decoder finds
// the frames' set-up there.
namespace clipwerk::acm {

// Format tags under which writers store raw AAC frames with an AudioSpecificConfig as the
// format's extra bytes (0x00FF, 0xA106, 0x4143 "AC", 0x706D "mp"). ADTS AAC (0x1600) is not
// among them: its frames carry their own headers.
bool IsRawAacTag(uint16_t formatTag);

// An AudioSpecificConfig, reduced to the three fields of an ADTS header.
struct CAdtsConfig {
    uint32_t objectType = 0;       // 1..4 (Main, LC, SSR, LTP) fit ADTS
    uint32_t frequencyIndex = 15;  // 0..12; 15 is a rate written by value, which ADTS cannot carry
    uint32_t channelConfig = 0;    // 1..7; 0 is a program config element, which ADTS cannot carry
};

// Reads the AudioSpecificConfig of n bytes. False when it is too short, or when its stream
// cannot be described by an ADTS header. Explicitly signalled SBR or PS (object types 5
// and 29) gives the core coder and the core's rate: ADTS carries the core, and decoders find
// the extension in the frames.
bool ParseAdtsConfig(const uint8_t* config, size_t n, CAdtsConfig& out);

inline constexpr size_t kAdtsHeaderBytes = 7;

// The 7-byte ADTS header (MPEG-4, no CRC) of a raw frame of rawBytes bytes. False when the
// frame is too long for the header's 13-bit frame length.
bool AdtsHeader(const CAdtsConfig& config, size_t rawBytes, uint8_t header[kAdtsHeaderBytes]);

} // namespace clipwerk::acm
