#pragma once

#include <cstdint>

// FLV integers are big-endian; AVI (RIFF) integers are little-endian.
namespace flvbytes {

inline uint32_t GetBE24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}

inline uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | GetBE24(p + 1);
}

inline void PutBE16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void PutBE24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}

inline void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    PutBE24(p + 1, v);
}

inline void PutBE64(uint8_t* p, uint64_t v)
{
    PutBE32(p, uint32_t(v >> 32));
    PutBE32(p + 4, uint32_t(v));
}

inline void PutLE16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void PutLE32(uint8_t* p, uint32_t v)
{
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

} // namespace flvbytes
