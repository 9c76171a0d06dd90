#include "FlvAviWriter.h"

#include "FlvBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr uint32_t kKeyFrameFlag = 0x10;   // AVIIF_KEYFRAME
constexpr uint32_t kHasIndexFlag = 0x10;   // AVIF_HASINDEX
constexpr uint32_t kHeaderBytes = 224;     // AVI 1.0: everything before the first frame chunk
constexpr uint64_t kDefaultRiffLimit = 0xFFFFFFFFull;
constexpr uint64_t kExtentLimit = 1ull << 30; // OpenDML extents: what most readers expect
constexpr uint32_t kSuperIndexAt = 212;       // OpenDML: "indx" follows "strf"
constexpr uint32_t kDmlhBytes = 248;

uint64_t g_riffLimit = kDefaultRiffLimit;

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

void FlvAviFrameRateOfFrames(const std::vector<int64_t>& times, uint32_t& scale, uint32_t& rate)
{
    scale = 1;
    rate = 25;
    if (times.size() < 2) {
        return;
    }
    // The step of the typical frame: with B-frames, dropped or doubled frames the first and
    // last times say little (frames that share a decoding time, a gap). The median step
    // finds it; the steps near it, averaged, give it to a fraction of a millisecond.
    std::vector<int64_t> steps;
    steps.reserve(times.size() - 1);
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        if (times[i + 1] > times[i]) {
            steps.push_back(times[i + 1] - times[i]);
        }
    }
    if (steps.empty()) {
        return;
    }
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    uint64_t count = 0;
    uint64_t sum = 0;
    for (int64_t step : steps) {
        if (2 * step >= median && 2 * step <= 3 * median) {
            ++count;
            sum += static_cast<uint64_t>(step);
        }
    }
    // count steps over sum milliseconds, as (count + 1) frames from 0 to sum.
    FlvAviFrameRate(count + 1, 0, static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu)), scale, rate);
    // Millisecond times cannot say 30 or 30000/1001 exactly: a measured rate within 0.1 %
    // of a usual one is that one.
    static const uint32_t kUsual[][2] = {{1001, 24000}, {1, 24}, {1, 25}, {1001, 30000}, {1, 30}, {1, 50},
                                         {1001, 60000}, {1, 60}, {1, 15}, {1, 10}, {1, 12}, {2, 25}, {1, 20}};
    const double measured = static_cast<double>(rate) / static_cast<double>(scale);
    double best = 0.001;
    for (const auto& usual : kUsual) {
        const double value = static_cast<double>(usual[1]) / usual[0];
        const double off = std::abs(measured - value) / value;
        if (off < best) {
            best = off;
            scale = usual[0];
            rate = usual[1];
        }
    }
}

void FlvAviSetRiffLimitForTesting(uint64_t bytes)
{
    g_riffLimit = bytes != 0 && bytes < kDefaultRiffLimit ? bytes : kDefaultRiffLimit;
}

CFlvAviWriter::CFlvAviWriter() : m_limit(g_riffLimit)
{
}

void CFlvAviWriter::Plan(uint64_t bytes, uint64_t frames)
{
    // The estimate may miss a little (bytes a codec adds per frame): leave an eighth.
    m_openDml = bytes > m_limit - m_limit / 8;
    if (m_openDml) {
        const uint64_t extent = std::min(m_limit, kExtentLimit);
        const uint64_t extents = (bytes + bytes / 8) * 2 / extent + 4;
        m_superEntries = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(frames + 1, extents)));
    }
}

uint64_t CFlvAviWriter::HeaderBytes() const
{
    return m_openDml ? 524 + 16ull * m_superEntries : kHeaderBytes;
}

bool CFlvAviWriter::Begin(const std::wstring& path, uint32_t codec, uint32_t width, uint32_t height)
{
    m_codec = codec;
    if (!m_file.Create(path)) {
        return false;
    }
    const char* fourCC = codec == 2 ? "FLV1" : codec == 7 ? "H264" : "VP6F";
    const uint32_t super = m_openDml ? 24 + 16 * m_superEntries : 0;
    std::vector<uint8_t> h(static_cast<size_t>(HeaderBytes()), 0);
    auto cc = [&](size_t at, const char* s) { std::memcpy(h.data() + at, s, 4); };
    auto le32 = [&](size_t at, uint32_t v) { flvbytes::PutLE32(h.data() + at, v); };
    auto le16 = [&](size_t at, uint32_t v) { flvbytes::PutLE16(h.data() + at, v); };
    cc(0, "RIFF");
    cc(8, "AVI ");
    cc(12, "LIST");
    le32(16, m_openDml ? 492 + 16 * m_superEntries : 192);
    cc(20, "hdrl");
    cc(24, "avih");
    le32(28, 56);
    le32(44, kHasIndexFlag);
    le32(56, 1); // streams
    le32(64, width);
    le32(68, height);
    cc(88, "LIST");
    le32(92, m_openDml ? 116 + 8 + super : 116);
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
    size_t at = kSuperIndexAt;
    if (m_openDml) {
        cc(at, "indx");
        le32(at + 4, super);
        le16(at + 8, 4); // longs per entry; sub type 0; type 0: an index of indexes
        cc(at + 16, "00dc");
        at += 8 + super;
        cc(at, "LIST");
        le32(at + 4, 4 + 8 + kDmlhBytes);
        cc(at + 8, "odml");
        cc(at + 12, "dmlh");
        le32(at + 16, kDmlhBytes);
        at += 20 + kDmlhBytes;
    }
    cc(at, "LIST");
    cc(at + 8, "movi");
    Put(h.data(), h.size());
    m_extents.push_back({0, at, 0});
    return true;
}

void CFlvAviWriter::WriteFrame(const uint8_t* header, int headerCount, const uint8_t* payload,
                               uint64_t payloadCount, bool keyFrame)
{
    // VP6 drops its adjustment byte, VP6 with alpha also the 3-byte alpha offset.
    const int skip = m_codec == 4 ? 1 : m_codec == 5 ? 4 : 0;
    const int h = headerCount - skip > 0 ? headerCount - skip : 0;
    const auto size = static_cast<uint32_t>(h + payloadCount);
    if (m_openDml && !m_extents.empty()) {
        // A new extent before this frame would take the current one past its limit.
        const Extent& e = m_extents.back();
        const uint64_t frames = m_index.size() - e.firstFrame;
        const uint64_t pending = 8 + 24 + 8 * (frames + 1) + (m_extents.size() == 1 ? 8 + 16 * (frames + 1) : 0);
        const uint64_t riff = m_file.Position() - e.riffAt - 8;
        if (frames > 0 && riff + 8 + size + 1 + pending > std::min(m_limit, kExtentLimit)) {
            EndExtent();
            StartExtent();
        }
    }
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
    if (m_openDml) {
        return false;
    }
    const uint64_t frames = m_index.size() + 1;
    const uint64_t total = kHeaderBytes + m_moviSize + 8 + frameBytes + 1 + 8 + 16 * frames;
    return total > m_limit;
}

uint32_t CFlvAviWriter::WriteIndex(uint32_t frames)
{
    PutFourCC("idx1");
    PutLE32(16 * frames);
    for (size_t i = 0; i < frames && i < m_index.size(); ++i) {
        const IndexEntry& e = m_index[i];
        PutFourCC("00dc");
        PutLE32(e.flags);
        PutLE32(e.offset);
        PutLE32(e.size);
    }
    return 8 + 16 * frames;
}

void CFlvAviWriter::StartExtent()
{
    const uint64_t at = m_file.Position();
    PutFourCC("RIFF");
    PutLE32(0);
    PutFourCC("AVIX");
    PutFourCC("LIST");
    PutLE32(0);
    PutFourCC("movi");
    m_extents.push_back({at, at + 12, m_index.size()});
    m_moviSize = 0;
}

void CFlvAviWriter::EndExtent()
{
    Extent& e = m_extents.back();
    const size_t first = e.firstFrame;
    const auto count = static_cast<uint32_t>(m_index.size() - first);
    // The chunk index of the extent: offsets of the frame data from the extent's RIFF.
    e.ixAt = m_file.Position();
    e.ixBytes = 8 + 24 + 8 * count;
    std::vector<uint8_t> ix(e.ixBytes, 0);
    std::memcpy(ix.data(), "ix00", 4);
    flvbytes::PutLE32(ix.data() + 4, 24 + 8 * count);
    flvbytes::PutLE16(ix.data() + 8, 2); // longs per entry
    ix[11] = 1;                          // an index of chunks
    flvbytes::PutLE32(ix.data() + 12, count);
    std::memcpy(ix.data() + 16, "00dc", 4);
    flvbytes::PutLE32(ix.data() + 20, static_cast<uint32_t>(e.riffAt));
    flvbytes::PutLE32(ix.data() + 24, static_cast<uint32_t>(e.riffAt >> 32));
    for (uint32_t k = 0; k < count; ++k) {
        const IndexEntry& f = m_index[first + k];
        const uint64_t data = e.moviAt + 8 + f.offset + 8;
        flvbytes::PutLE32(ix.data() + 32 + 8 * k, static_cast<uint32_t>(data - e.riffAt));
        // Bit 31 set: not a key frame.
        flvbytes::PutLE32(ix.data() + 36 + 8 * k, f.size | (f.flags & kKeyFrameFlag ? 0 : 0x80000000u));
    }
    Put(ix.data(), ix.size());
    const uint64_t moviEnd = m_file.Position();
    if (m_extents.size() == 1) {
        WriteIndex(count);
    }
    const uint64_t end = m_file.Position();
    PatchLE32(e.moviAt + 4, static_cast<uint32_t>(moviEnd - e.moviAt - 8));
    PatchLE32(e.riffAt + 4, static_cast<uint32_t>(end - e.riffAt - 8));
    if (!m_file.Seek(end)) {
        m_failed = true;
    }
}

bool CFlvAviWriter::Finish(const std::vector<int64_t>& timestamps)
{
    const auto n = static_cast<uint32_t>(timestamps.size());
    uint32_t rate = 25;
    uint32_t scale = 1;
    FlvAviFrameRateOfFrames(timestamps, scale, rate);
    if (!m_openDml) {
        const uint32_t indexSize = WriteIndex(n);
        PatchLE32(4, static_cast<uint32_t>(indexSize + m_moviSize + kHeaderBytes - 8));
        PatchLE32(32, 0);
        PatchLE32(48, n);
        PatchLE32(128, scale);
        PatchLE32(132, rate);
        PatchLE32(140, n);
        PatchLE32(216, static_cast<uint32_t>(m_moviSize + 4));
    } else {
        EndExtent();
        if (m_extents.size() > m_superEntries) {
            m_failed = true; // more extents than the planned super index holds
        }
        const auto firstRiff = static_cast<uint32_t>(m_extents.size() > 1 ? m_extents[1].firstFrame : m_index.size());
        PatchLE32(32, 0);
        PatchLE32(48, firstRiff);
        PatchLE32(128, scale);
        PatchLE32(132, rate);
        PatchLE32(140, n);
        const uint64_t entries = kSuperIndexAt + 8 + 24;
        PatchLE32(kSuperIndexAt + 8 + 4, static_cast<uint32_t>(std::min<size_t>(m_extents.size(), m_superEntries)));
        for (size_t k = 0; k < m_extents.size() && k < m_superEntries; ++k) {
            const Extent& e = m_extents[k];
            const size_t end = k + 1 < m_extents.size() ? m_extents[k + 1].firstFrame : m_index.size();
            PatchLE32(entries + 16 * k, static_cast<uint32_t>(e.ixAt));
            PutLE32(static_cast<uint32_t>(e.ixAt >> 32));
            PutLE32(e.ixBytes);
            PutLE32(static_cast<uint32_t>(end - e.firstFrame));
        }
        PatchLE32(entries + 16ull * m_superEntries + 20, n); // dmlh: frames of the whole file
    }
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
