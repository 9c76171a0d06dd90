#include "AsfStreamFormat.h"

#include <algorithm>
#include <cstdlib>

#include "AsfGuids.h"
#include "Endian.h"

namespace clipwerk::wmf::asf {

namespace {

using io::GetLE16;
using io::GetLE32;
using io::PutLE16;
using io::PutLE32;

constexpr size_t kVideoPrefixSize = 11;   // width, height, reserved flags, format data size
constexpr size_t kBitmapHeaderSize = 40;

bool AudioFromAsf(const uint8_t* data, size_t size, CWMStreamData& s)
{
    if (size < kWaveFormatExSize) {
        return false;
    }
    // A codec data size beyond the stored bytes is cut to what is there.
    const size_t extra = std::min<size_t>(GetLE16(data + 16), size - kWaveFormatExSize);
    s.majorType = WMMEDIATYPE_Audio;
    s.subtype = MediaSubtypeFromCode(GetLE16(data));
    s.fixedSizeSamples = true;
    s.temporalCompression = false;
    s.sampleSize = GetLE16(data + 12);
    s.formatType = WMFORMAT_WaveFormatEx;
    s.format.assign(data, data + kWaveFormatExSize + extra);
    PutLE16(s.format.data() + 16, static_cast<uint16_t>(extra));
    return true;
}

bool VideoFromAsf(const uint8_t* data, size_t size, CWMStreamData& s)
{
    if (size < kVideoPrefixSize + kBitmapHeaderSize) {
        return false;
    }
    const uint32_t width = GetLE32(data);
    const uint32_t height = GetLE32(data + 4);
    const size_t bitmapSize = std::min<size_t>(GetLE16(data + 9), size - kVideoPrefixSize);
    if (bitmapSize < kBitmapHeaderSize) {
        return false;
    }
    const uint8_t* bitmap = data + kVideoPrefixSize;
    s.majorType = WMMEDIATYPE_Video;
    s.subtype = MediaSubtypeFromCode(GetLE32(bitmap + 16));
    s.fixedSizeSamples = false;
    s.temporalCompression = true;
    s.sampleSize = 0;
    s.formatType = WMFORMAT_VideoInfo;
    s.format.assign(kVideoInfoBitmapOffset + bitmapSize, 0);
    uint8_t* f = s.format.data();
    // rcSource and rcTarget: the whole encoded picture.
    PutLE32(f + 8, width);
    PutLE32(f + 12, height);
    PutLE32(f + 24, width);
    PutLE32(f + 28, height);
    std::copy(bitmap, bitmap + bitmapSize, f + kVideoInfoBitmapOffset);
    return true;
}

} // namespace

bool MediaTypeFromAsf(const GUID& asfStreamType, const uint8_t* data, size_t size, CWMStreamData& stream)
{
    stream.asfStreamType = asfStreamType;
    if (asfStreamType == kAudioMedia) {
        return AudioFromAsf(data, size, stream);
    }
    if (asfStreamType == kVideoMedia) {
        return VideoFromAsf(data, size, stream);
    }
    if (asfStreamType == kCommandMedia) {
        stream.majorType = WMMEDIATYPE_Script;
        stream.formatType = WMFORMAT_Script;
    } else if (asfStreamType == kJfifMedia || asfStreamType == kDegradableJpegMedia) {
        stream.majorType = WMMEDIATYPE_Image;
        stream.formatType = GUID_NULL;
    } else if (asfStreamType == kFileTransferMedia) {
        stream.majorType = WMMEDIATYPE_FileTransfer;
        stream.formatType = GUID_NULL;
    } else {
        stream.majorType = asfStreamType;
        stream.formatType = GUID_NULL;
    }
    stream.subtype = asfStreamType;
    stream.fixedSizeSamples = false;
    stream.temporalCompression = false;
    stream.sampleSize = 0;
    stream.format.assign(data, data + size);
    return true;
}

GUID AsfStreamTypeOf(const CWMStreamData& stream)
{
    if (stream.majorType == WMMEDIATYPE_Audio) {
        return kAudioMedia;
    }
    if (stream.majorType == WMMEDIATYPE_Video) {
        return kVideoMedia;
    }
    if (stream.majorType == WMMEDIATYPE_Script) {
        return kCommandMedia;
    }
    if (stream.asfStreamType != GUID_NULL) {
        return stream.asfStreamType;
    }
    return stream.majorType;
}

std::vector<uint8_t> AsfTypeSpecificData(const CWMStreamData& stream)
{
    const std::vector<uint8_t>& f = stream.format;
    if (stream.majorType == WMMEDIATYPE_Audio) {
        if (stream.formatType != WMFORMAT_WaveFormatEx || f.size() < kWaveFormatExSize) {
            return {};
        }
        const size_t extra = std::min<size_t>(GetLE16(f.data() + 16), f.size() - kWaveFormatExSize);
        std::vector<uint8_t> out(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(kWaveFormatExSize + extra));
        PutLE16(out.data() + 16, static_cast<uint16_t>(extra));
        return out;
    }
    if (stream.majorType == WMMEDIATYPE_Video) {
        if (stream.formatType != WMFORMAT_VideoInfo || f.size() < kVideoInfoHeaderSize ||
            f.size() - kVideoInfoBitmapOffset > 0xFFFF) {
            return {};
        }
        const size_t bitmapSize = f.size() - kVideoInfoBitmapOffset;
        const uint8_t* bitmap = f.data() + kVideoInfoBitmapOffset;
        const int32_t height = static_cast<int32_t>(GetLE32(bitmap + 8));
        std::vector<uint8_t> out(kVideoPrefixSize + bitmapSize);
        PutLE32(out.data(), GetLE32(bitmap + 4));
        PutLE32(out.data() + 4, static_cast<uint32_t>(std::abs(static_cast<int64_t>(height))));
        out[8] = 2;   // reserved flags, always 2
        PutLE16(out.data() + 9, static_cast<uint16_t>(bitmapSize));
        std::copy(bitmap, bitmap + bitmapSize, out.data() + kVideoPrefixSize);
        return out;
    }
    return f;
}

} // namespace clipwerk::wmf::asf
