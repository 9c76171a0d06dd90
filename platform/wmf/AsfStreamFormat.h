#pragma once

#include <cstdint>
#include <vector>

#include "WmfProfile.h"

// The type-specific data of an ASF stream properties object and the runtime's media type of
// the same stream, both ways. Audio: the data is a WAVEFORMATEX with its extra bytes, and so
// is the format block. Video: the data is encoded width (32), encoded height (32), a reserved
// byte, the format data size (16) and a BITMAPINFOHEADER with its extra bytes; the format
// block is a VIDEOINFOHEADER ending in that BITMAPINFOHEADER.
namespace clipwerk::wmf::asf {

// Fills majorType, subtype, the sample flags, formatType and format of stream from the ASF
// stream type and its type-specific data. False when the data is too short or inconsistent.
// Streams of other types get their ASF type as subtype and the raw data as format.
bool MediaTypeFromAsf(const GUID& asfStreamType, const uint8_t* data, size_t size, CWMStreamData& stream);

// The ASF stream type for a stream's major type (kAudioMedia, kVideoMedia, …).
GUID AsfStreamTypeOf(const CWMStreamData& stream);
// The type-specific data to store for a stream; empty when its format block is unusable.
std::vector<uint8_t> AsfTypeSpecificData(const CWMStreamData& stream);

} // namespace clipwerk::wmf::asf
