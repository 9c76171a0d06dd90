#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Big-endian byte access and box building: every field of an ISO base media file is stored
// most significant byte first.
namespace clipwerk::mp4 {

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t GetBE64(const uint8_t* p)
{
    return (static_cast<uint64_t>(GetBE32(p)) << 32) | GetBE32(p + 4);
}

// A box type as a number: "moov" is 'm','o','o','v' with 'm' most significant.
constexpr uint32_t BoxType(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// Builds boxes in memory: Begin writes a size placeholder and the type, End fills the size.
class CBoxBuilder {
public:
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

    void Begin(uint32_t type)
    {
        m_open.push_back(m_bytes.size());
        Put32(0);
        Put32(type);
    }
    // A full box: version and 24 bits of flags after the type.
    void BeginFull(uint32_t type, uint8_t version, uint32_t flags)
    {
        Begin(type);
        Put32((static_cast<uint32_t>(version) << 24) | (flags & 0xFFFFFF));
    }
    void End()
    {
        const size_t start = m_open.back();
        m_open.pop_back();
        const auto size = static_cast<uint32_t>(m_bytes.size() - start);
        for (int i = 0; i < 4; ++i) {
            m_bytes[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        }
    }
    void Put8(uint8_t v) { m_bytes.push_back(v); }
    void Put16(uint16_t v)
    {
        Put8(static_cast<uint8_t>(v >> 8));
        Put8(static_cast<uint8_t>(v));
    }
    void Put32(uint32_t v)
    {
        Put16(static_cast<uint16_t>(v >> 16));
        Put16(static_cast<uint16_t>(v));
    }
    void Put64(uint64_t v)
    {
        Put32(static_cast<uint32_t>(v >> 32));
        Put32(static_cast<uint32_t>(v));
    }
    void PutBytes(const std::vector<uint8_t>& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void PutBytes(const uint8_t* data, size_t size) { m_bytes.insert(m_bytes.end(), data, data + size); }
    void PutZeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open;
};

} // namespace clipwerk::mp4
