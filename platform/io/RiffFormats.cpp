#include "RiffFormats.h"

#include "Endian.h"

// The stored layouts of WAVEFORMATEX (18 bytes) and BITMAPINFOHEADER (40 bytes), field by
// field in little-endian order.
namespace clipwerk::io {

bool ParseWaveFormat(const uint8_t* data, size_t size, WAVEFORMATEX& out)
{
    if (data == nullptr || size < 16) {
        return false;
    }
    out.wFormatTag = GetLE16(data);
    out.nChannels = GetLE16(data + 2);
    out.nSamplesPerSec = GetLE32(data + 4);
    out.nAvgBytesPerSec = GetLE32(data + 8);
    out.nBlockAlign = GetLE16(data + 12);
    out.wBitsPerSample = GetLE16(data + 14);
    out.cbSize = size >= kWaveFormatExSize ? GetLE16(data + 16) : 0;
    return true;
}

void PutWaveFormat(uint8_t* p, const WAVEFORMATEX& in)
{
    PutLE16(p, in.wFormatTag);
    PutLE16(p + 2, in.nChannels);
    PutLE32(p + 4, in.nSamplesPerSec);
    PutLE32(p + 8, in.nAvgBytesPerSec);
    PutLE16(p + 12, in.nBlockAlign);
    PutLE16(p + 14, in.wBitsPerSample);
    PutLE16(p + 16, in.cbSize);
}

bool ParseBitmapInfoHeader(const uint8_t* data, size_t size, BITMAPINFOHEADER& out)
{
    if (data == nullptr || size < kBitmapInfoHeaderSize) {
        return false;
    }
    out.biSize = GetLE32(data);
    out.biWidth = static_cast<int32_t>(GetLE32(data + 4));
    out.biHeight = static_cast<int32_t>(GetLE32(data + 8));
    out.biPlanes = GetLE16(data + 12);
    out.biBitCount = GetLE16(data + 14);
    out.biCompression = GetLE32(data + 16);
    out.biSizeImage = GetLE32(data + 20);
    out.biXPelsPerMeter = static_cast<int32_t>(GetLE32(data + 24));
    out.biYPelsPerMeter = static_cast<int32_t>(GetLE32(data + 28));
    out.biClrUsed = GetLE32(data + 32);
    out.biClrImportant = GetLE32(data + 36);
    return true;
}

void PutBitmapInfoHeader(uint8_t* p, const BITMAPINFOHEADER& in)
{
    PutLE32(p, in.biSize);
    PutLE32(p + 4, static_cast<uint32_t>(in.biWidth));
    PutLE32(p + 8, static_cast<uint32_t>(in.biHeight));
    PutLE16(p + 12, in.biPlanes);
    PutLE16(p + 14, in.biBitCount);
    PutLE32(p + 16, in.biCompression);
    PutLE32(p + 20, in.biSizeImage);
    PutLE32(p + 24, static_cast<uint32_t>(in.biXPelsPerMeter));
    PutLE32(p + 28, static_cast<uint32_t>(in.biYPelsPerMeter));
    PutLE32(p + 32, in.biClrUsed);
    PutLE32(p + 36, in.biClrImportant);
}

} // namespace clipwerk::io
