#pragma once

#include "avi/AudioFormatBlock.h"
#include "avifile/AviFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether a later part of an AVI or WAV join can be read with the first part's parameters:
// the output carries only the first part's headers, so everything a decoder takes from them
// must be the same in every part. Differences a decoder does not depend on join: the
// bitrate of MPEG audio and AC-3, VBR against CBR storage of the same format, estimates of
// a frame rate that round to the same rate.
//
// Each function returns the differences as one line in the interface's language ("b.avi:
// 2 channels, the first file 1 channel"), or the empty string when the parts join.
namespace clipwerk::ops {

// Video: compression, picture size, bit depth and frame rate. format is the stream's
// format block (BITMAPINFOHEADER and what follows).
std::wstring VideoDifference(const std::wstring& file, const std::vector<uint8_t>& firstFormat,
                             const avifile::AVISTREAMINFO& firstHeader, const std::vector<uint8_t>& format,
                             const avifile::AVISTREAMINFO& header);

// Sound: format (the sub-format of an extensible block), rate, channels, and for formats
// whose samples have a fixed layout the bits, block size and codec data; AAC configurations
// are compared by what they say, not by their bytes.
std::wstring SoundDifference(const std::wstring& file, const media::CAudioFormatBlock& first,
                             const media::CAudioFormatBlock& other);

// The format tag that says how the sound decodes: for WAVE_FORMAT_EXTENSIBLE the tag its
// sub-format GUID carries.
uint16_t EffectiveFormatTag(const media::CAudioFormatBlock& format);

} // namespace clipwerk::ops
