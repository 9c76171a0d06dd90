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
    bool parsed = false;                      // the record was read whole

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

    bool Parse(const uint8_t* data, size_t n);
    bool FitsAdts() const { return objectType >= 1 && objectType <= 4 && frequencyIndex < 13 && channelConfig > 0; }
    // The 7-byte ADTS header (no CRC) of a raw frame of rawBytes bytes; false when the
    // frame is too long for the 13-bit frame length.
    bool AdtsHeader(size_t rawBytes, uint8_t header[7]) const;
};
