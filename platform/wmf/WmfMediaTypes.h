#pragma once

#include "io/RiffFormats.h"
#include "WmfCore.h"

#include <cstddef>

// Media type records of the runtime. Format blocks are byte blocks in little-endian file
// layout; the structs below describe that layout (and may be filled with memcpy on this
// little-endian platform), the byte offsets are part of the contract. Code that reads or
// writes the fields of a wave format or bitmap header block goes through RiffFormats.h.
namespace clipwerk::wmf {

// One media type. GetMediaType hands it out as one block: this record followed by the
// format block, pbFormat pointing just behind the record inside the same block.
struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;   // always null here
    ULONG cbFormat;
    BYTE* pbFormat;
};

#pragma pack(push, 1)
// Audio format, 18 bytes plus cbSize bytes of codec data. nAvgBytesPerSec is at offset 8.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == io::kWaveFormatExSize);

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Bitmap header, 40 bytes, followed in the file by the codec's extra data.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == io::kBitmapInfoHeaderSize);

// Video format, 88 bytes followed by the codec's extra data (part of bmiHeader's biSize).
// dwBitRate is at offset 32, AvgTimePerFrame (100-ns units) at 40, bmiHeader at 48.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    int64_t AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

using io::kWaveFormatExSize;
constexpr size_t kVideoInfoHeaderSize = 88;
constexpr size_t kWaveFormatAvgBytesOffset = 8;
constexpr size_t kVideoInfoBitRateOffset = 32;
constexpr size_t kVideoInfoBitmapOffset = 48;
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == kWaveFormatAvgBytesOffset);
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == kVideoInfoBitRateOffset);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == kVideoInfoBitmapOffset);

} // namespace clipwerk::wmf
