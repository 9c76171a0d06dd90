#pragma once

#include <cstddef>
#include <cstdint>

// The two format blocks every RIFF-derived container stores: the wave format of a sound
// stream (strf / "fmt " chunks, ASF audio type data) and the bitmap header of a video
// stream. The structs hold the fields; the blocks themselves are always read and written
// byte by byte in little-endian file order through the functions below, never by casting.
namespace clipwerk::io {

// wFormatTag values the program knows by name.
constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr uint16_t WAVE_FORMAT_GSM610 = 0x0031;
constexpr uint16_t WAVE_FORMAT_MPEG = 0x0050;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

constexpr size_t kWaveFormatExSize = 18; // with cbSize; a PCM block may be stored with 16
constexpr size_t kBitmapInfoHeaderSize = 40;

struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0; // bytes of extra format data after the 18 bytes
};

struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Reads the fields from a stored block; false (out untouched) when data is null or the
// block is shorter than 16 (resp. 40) bytes. A 16-byte wave format reads with cbSize 0.
bool ParseWaveFormat(const uint8_t* data, size_t size, WAVEFORMATEX& out);
bool ParseBitmapInfoHeader(const uint8_t* data, size_t size, BITMAPINFOHEADER& out);
// Writes the 18 (resp. 40) bytes of the fields to p.
void PutWaveFormat(uint8_t* p, const WAVEFORMATEX& in);
void PutBitmapInfoHeader(uint8_t* p, const BITMAPINFOHEADER& in);

} // namespace clipwerk::io
