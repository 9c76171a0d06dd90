#pragma once

#include "avifile/AviFile.h"
#include "io/Endian.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Hand-built RIFF bytes for the reader tests: chunks and lists with their sizes filled in,
// positions returned so that indexes can point at them.
namespace avitest {

using Bytes = std::vector<uint8_t>;

class CRiffBuilder {
public:
    // Starts a RIFF or LIST; returns the position of its header.
    size_t Open(const char* id, const char* type)
    {
        const size_t at = bytes.size();
        Put4(id);
        Put32(0);
        Put4(type);
        m_open.push_back(at);
        return at;
    }
    void Close()
    {
        const size_t at = m_open.back();
        m_open.pop_back();
        Put32At(at + 4, static_cast<uint32_t>(bytes.size() - at - 8));
    }
    // Writes a chunk (and its pad byte); returns the position of its header.
    size_t Chunk(const char* id, const Bytes& payload)
    {
        const size_t at = bytes.size();
        Put4(id);
        Put32(static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        if (payload.size() % 2 != 0) {
            bytes.push_back(0);
        }
        return at;
    }
    void Put4(const char* id) { bytes.insert(bytes.end(), id, id + 4); }
    void Put32(uint32_t v)
    {
        uint8_t b[4];
        clipwerk::io::PutLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Put32At(size_t at, uint32_t v) { clipwerk::io::PutLE32(bytes.data() + at, v); }
    void Put64At(size_t at, uint64_t v) { clipwerk::io::PutLE64(bytes.data() + at, v); }

    Bytes bytes;

private:
    std::vector<size_t> m_open;
};

// Little-endian 32-bit values one after another.
inline Bytes Le32(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values) {
        uint8_t b[4];
        clipwerk::io::PutLE32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

inline uint32_t Id(const char* s)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// A 56-byte stream header.
inline Bytes Strh(const char* type, const char* handler, uint32_t scale, uint32_t rate, uint32_t length,
                  uint32_t sampleSize, uint16_t priority = 0)
{
    Bytes b = Le32({Id(type), Id(handler), 0, priority, 0, scale, rate, 0, length, 0, 0xFFFFFFFFu, sampleSize, 0, 0});
    return b;
}

inline Bytes BitmapInfo(int32_t width, int32_t height, const char* compression)
{
    clipwerk::avifile::BITMAPINFOHEADER h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = Id(compression);
    Bytes b(40);
    clipwerk::avifile::PutBitmapInfoHeader(b.data(), h);
    return b;
}

inline Bytes WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                        const Bytes& extra = {})
{
    clipwerk::avifile::WAVEFORMATEX w;
    w.wFormatTag = tag;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.nAvgBytesPerSec = rate * blockAlign;
    w.nBlockAlign = blockAlign;
    w.wBitsPerSample = bits;
    w.cbSize = static_cast<uint16_t>(extra.size());
    Bytes b(18);
    clipwerk::avifile::PutWaveFormat(b.data(), w);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

// Recognisable payload: chunk `seed`, byte j.
inline Bytes Payload(size_t size, int seed)
{
    Bytes b;
    b.reserve(size);
    for (size_t j = 0; j < size; ++j) {
        b.push_back(static_cast<uint8_t>(seed * 37 + static_cast<int>(j) * 3 + 1));
    }
    return b;
}

// Where the four-character code id first stands at or after from, or b.size().
inline size_t Find(const Bytes& b, const char* id, size_t from = 0)
{
    for (size_t i = from; i + 4 <= b.size(); ++i) {
        if (std::equal(id, id + 4, b.begin() + static_cast<std::ptrdiff_t>(i))) {
            return i;
        }
    }
    return b.size();
}

inline void Set32(Bytes& b, size_t at, uint32_t v) { clipwerk::io::PutLE32(b.data() + at, v); }

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace avitest
