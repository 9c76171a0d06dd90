#include "FlvAviWriter.h"

#include "FlvBytes.h"

#include <cstring>

namespace {
constexpr uint32_t kKeyFrameFlag = 0x10;   // AVIIF_KEYFRAME
constexpr uint32_t kHasIndexFlag = 0x10;   // AVIF_HASINDEX
constexpr uint32_t kHeaderBytes = 224;     // everything before the first frame chunk

uint64_t Gcd(uint64_t a, uint64_t b)
{
    while (b != 0) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}
} // namespace

void FlvAviFrameRate(uint64_t frames, uint32_t first, uint32_t last, uint32_t& scale, uint32_t& rate)
{
    uint64_t r = 25;
    uint64_t s = 1;
    if (frames >= 2) {
        // (n - 1) frames over the time from the first to the last frame, as a fraction. The
        // numerator passes 32 bits after about 48 hours of video: reduce before narrowing.
        r = (frames - 1) * 1000;
        s = static_cast<uint64_t>(last - first);
    }
    uint64_t g = s == 0 ? r : Gcd(r, s);
    r /= g;
    s /= g;
    // A fraction that still does not fit keeps its value as closely as 32 bits allow.
    while (r > 0xFFFFFFFFull || s > 0xFFFFFFFFull) {
        r = (r + 1) >> 1;
        s = (s + 1) >> 1;
    }
    if (s != 0 && r != 0) {
        g = Gcd(r, s);
        r /= g;
        s /= g;
    }
    scale = static_cast<uint32_t>(s);
    rate = static_cast<uint32_t>(r);
}

bool CFlvAviWriter::Begin(const std::wstring& path, uint32_t codec, uint32_t width, uint32_t height)
{
    m_codec = codec;
    if (!m_file.Create(path)) {
        return false;
    }
    const char* fourCC = codec == 2 ? "FLV1" : "VP6F";
    uint8_t h[kHeaderBytes] = {};
    auto cc = [&](size_t at, const char* s) { std::memcpy(h + at, s, 4); };
    auto le32 = [&](size_t at, uint32_t v) { flvbytes::PutLE32(h + at, v); };
    auto le16 = [&](size_t at, uint32_t v) { flvbytes::PutLE16(h + at, v); };
    cc(0, "RIFF");
    cc(8, "AVI ");
    cc(12, "LIST");
    le32(16, 192);
    cc(20, "hdrl");
    cc(24, "avih");
    le32(28, 56);
    le32(44, kHasIndexFlag);
    le32(56, 1); // streams
    le32(64, width);
    le32(68, height);
    cc(88, "LIST");
    le32(92, 116);
    cc(96, "strl");
    cc(100, "strh");
    le32(104, 56);
    cc(108, "vids");
    cc(112, fourCC);
    le32(148, 0xFFFFFFFF); // quality: default
    le16(160, width);
    le16(162, height);
    cc(164, "strf");
    le32(168, 40);
    le32(172, 40); // BITMAPINFOHEADER size
    le32(176, width);
    le32(180, height);
    le16(184, 1);  // planes
    le16(186, 24); // bit count
    cc(188, fourCC);
    le32(192, width * height * 6);
    cc(212, "LIST");
    cc(220, "movi");
    Put(h, sizeof h);
    return true;
}

void CFlvAviWriter::WriteFrame(const uint8_t* header, int headerCount, const uint8_t* payload,
                               uint64_t payloadCount, bool keyFrame)
{
    // VP6 drops its adjustment byte, VP6 with alpha also the 3-byte alpha offset.
    const int skip = m_codec == 4 ? 1 : m_codec == 5 ? 4 : 0;
    const int h = headerCount - skip > 0 ? headerCount - skip : 0;
    const auto size = static_cast<uint32_t>(h + payloadCount);
    m_index.push_back({keyFrame ? kKeyFrameFlag : 0, static_cast<uint32_t>(m_moviSize + 4), size});
    PutFourCC("00dc");
    PutLE32(size);
    if (h > 0) {
        Put(header + skip, static_cast<size_t>(h));
    }
    Put(payload, static_cast<size_t>(payloadCount));
    m_moviSize += size + 8;
    if (size & 1) {
        const uint8_t pad = 0;
        Put(&pad, 1);
        m_moviSize += 1;
    }
}

bool CFlvAviWriter::WouldOverflow(uint64_t frameBytes) const
{
    const uint64_t frames = m_index.size() + 1;
    const uint64_t total = kHeaderBytes + m_moviSize + 8 + frameBytes + 1 + 8 + 16 * frames;
    return total > 0xFFFFFFFFull;
}

uint32_t CFlvAviWriter::WriteIndex(uint32_t frames)
{
    PutFourCC("idx1");
    PutLE32(16 * frames);
    for (const IndexEntry& e : m_index) {
        PutFourCC("00dc");
        PutLE32(e.flags);
        PutLE32(e.offset);
        PutLE32(e.size);
    }
    return 8 + 16 * frames;
}

bool CFlvAviWriter::Finish(const std::vector<uint32_t>& timestamps)
{
    const auto n = static_cast<uint32_t>(timestamps.size());
    uint32_t rate = 25;
    uint32_t scale = 1;
    if (n >= 2) {
        FlvAviFrameRate(n, timestamps.front(), timestamps.back(), scale, rate);
    }
    const uint32_t indexSize = WriteIndex(n);
    PatchLE32(4, static_cast<uint32_t>(indexSize + m_moviSize + kHeaderBytes - 8));
    PatchLE32(32, 0);
    PatchLE32(48, n);
    PatchLE32(128, scale);
    PatchLE32(132, rate);
    PatchLE32(140, n);
    PatchLE32(216, static_cast<uint32_t>(m_moviSize + 4));
    if (!m_file.Close()) {
        m_failed = true;
    }
    return !m_failed;
}

void CFlvAviWriter::Put(const void* bytes, size_t n)
{
    if (n != 0 && m_file.Write(bytes, n) != n) {
        m_failed = true;
    }
}

void CFlvAviWriter::PutLE32(uint32_t v)
{
    uint8_t b[4];
    flvbytes::PutLE32(b, v);
    Put(b, 4);
}

void CFlvAviWriter::PatchLE32(uint64_t at, uint32_t v)
{
    if (!m_file.Seek(at)) {
        m_failed = true;
        return;
    }
    PutLE32(v);
}
