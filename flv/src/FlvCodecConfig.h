#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the H.264 and AAC sequence headers of an FLV file say, as far as the exports need
// it: picture size and parameter sets, and the fields of an ADTS header.

// An AVCDecoderConfigurationRecord.
struct CFlvAvcConfig {
    std::vector<uint8_t> record;              // the bytes as the file holds them
    int lengthSize = 4;                       // bytes of each NAL unit's length prefix
    std::vector<std::vector<uint8_t>> parameterSets; // SPS then PPS, as NAL units
    uint32_t width = 0;
    uint32_t height = 0;
    int chromaFormat = 1;                     // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    int bitDepthLuma = 8;
    int bitDepthChroma = 8;
    bool frameMbsOnly = true;                 // no field coding
    bool parsed = false;                      // the record was read whole
    bool spsRead = false;                     // its first SPS was read whole

    // Whether frames made for the other record decode with this one's decoder set-up:
    // equal picture size, sample format and NAL length size (bytes compared when either
    // record cannot be read).
    bool SameDecoding(const CFlvAvcConfig& other) const;

    // Reads the record; false when it is too short or its lists overrun it.
    bool Parse(const uint8_t* bytes, size_t n);
    // Appends an Annex B copy of a length-prefixed frame (start code before every NAL
    // unit), with the parameter sets in front when keyFrame. False when a length prefix
    // points past the frame. Without a readable record (some muxers write an empty one and
    // frames that already have start codes), a frame that starts with a start code is
    // copied as it is.
    bool AppendAnnexB(const uint8_t* frame, size_t n, bool keyFrame, std::vector<uint8_t>& out) const;
};

// An AudioSpecificConfig, reduced to what ADTS can carry.
struct CFlvAacConfig {
    std::vector<uint8_t> bytes;
    int objectType = 0;        // 1..4 fit ADTS (Main, LC, SSR, LTP)
    int frequencyIndex = 15;   // 15: an explicit rate, which ADTS cannot carry
    int channelConfig = 0;     // 0: a program config element, which ADTS cannot carry
    int sampleRate = 0;        // Hz, from the index or written by value
    int extension = 0;         // 5 SBR or 29 PS when signalled explicitly, else 0
    int extensionRate = 0;
    bool parsed = false;

    // Whether a decoder is set up the same from both: coder, rate, channels, extension.
    bool SameDecoding(const CFlvAacConfig& other) const;

    bool Parse(const uint8_t* data, size_t n);
    bool FitsAdts() const { return objectType >= 1 && objectType <= 4 && frequencyIndex < 13 && channelConfig > 0; }
    // The 7-byte ADTS header (no CRC) of a raw frame of rawBytes bytes; false when the
    // frame is too long for the 13-bit frame length.
    bool AdtsHeader(size_t rawBytes, uint8_t header[7]) const;
};
