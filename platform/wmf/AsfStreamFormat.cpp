#include "AsfStreamFormat.h"

#include <algorithm>
#include <cstdlib>

#include "AsfGuids.h"
#include "io/Endian.h"
#include "io/RiffFormats.h"

namespace clipwerk::wmf::asf {

namespace {

using io::GetLE16;
using io::GetLE32;
using io::PutLE16;
using io::PutLE32;

constexpr size_t kVideoPrefixSize = 11;   // width, height, reserved flags, format data size

bool AudioFromAsf(const uint8_t* data, size_t size, CWMStreamData& s)
{
    io::WAVEFORMATEX wf;
    if (size < kWaveFormatExSize || !io::ParseWaveFormat(data, size, wf)) {
        return false;
    }
    // A codec data size beyond the stored bytes is cut to what is there.
    wf.cbSize = static_cast<uint16_t>(std::min<size_t>(wf.cbSize, size - kWaveFormatExSize));
    s.majorType = WMMEDIATYPE_Audio;
    s.subtype = MediaSubtypeFromCode(wf.wFormatTag);
    s.fixedSizeSamples = true;
    s.temporalCompression = false;
    s.sampleSize = wf.nBlockAlign;
    s.formatType = WMFORMAT_WaveFormatEx;
    s.format.assign(data, data + kWaveFormatExSize + wf.cbSize);
    io::PutWaveFormat(s.format.data(), wf);
    return true;
}

bool VideoFromAsf(const uint8_t* data, size_t size, CWMStreamData& s)
{
    if (size < kVideoPrefixSize + io::kBitmapInfoHeaderSize) {
        return false;
    }
    const uint32_t width = GetLE32(data);
    const uint32_t height = GetLE32(data + 4);
    const size_t bitmapSize = std::min<size_t>(GetLE16(data + 9), size - kVideoPrefixSize);
    const uint8_t* bitmap = data + kVideoPrefixSize;
    io::BITMAPINFOHEADER bih;
    if (!io::ParseBitmapInfoHeader(bitmap, bitmapSize, bih)) {
        return false;
    }
    s.majorType = WMMEDIATYPE_Video;
    s.subtype = MediaSubtypeFromCode(bih.biCompression);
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
        io::WAVEFORMATEX wf;
        io::ParseWaveFormat(f.data(), f.size(), wf);
        wf.cbSize = static_cast<uint16_t>(std::min<size_t>(wf.cbSize, f.size() - kWaveFormatExSize));
        std::vector<uint8_t> out(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(kWaveFormatExSize + wf.cbSize));
        io::PutWaveFormat(out.data(), wf);
        return out;
    }
    if (stream.majorType == WMMEDIATYPE_Video) {
        if (stream.formatType != WMFORMAT_VideoInfo || f.size() < kVideoInfoHeaderSize ||
            f.size() - kVideoInfoBitmapOffset > 0xFFFF) {
            return {};
        }
        const size_t bitmapSize = f.size() - kVideoInfoBitmapOffset;
        const uint8_t* bitmap = f.data() + kVideoInfoBitmapOffset;
        io::BITMAPINFOHEADER bih;
        io::ParseBitmapInfoHeader(bitmap, bitmapSize, bih); // at least 40 bytes: f holds 88 or more
        std::vector<uint8_t> out(kVideoPrefixSize + bitmapSize);
        PutLE32(out.data(), static_cast<uint32_t>(bih.biWidth));
        PutLE32(out.data() + 4, static_cast<uint32_t>(std::abs(static_cast<int64_t>(bih.biHeight))));
        out[8] = 2;   // reserved flags, always 2
        PutLE16(out.data() + 9, static_cast<uint16_t>(bitmapSize));
        std::copy(bitmap, bitmap + bitmapSize, out.data() + kVideoPrefixSize);
        return out;
    }
    return f;
}

} // namespace clipwerk::wmf::asf
