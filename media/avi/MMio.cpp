#include "MMio.h"

#include "io/Endian.h"

#include <algorithm>

namespace clipwerk::media {

using namespace mmio;

CMMio::CMMio()
{
    m_riff.ckid = io::FourCC("RIFF");
    m_riff.fccType = io::FourCC("WAVE");
    m_format.ckid = io::FourCC("fmt ");
    m_data.ckid = io::FourCC("data");
    m_fact.ckid = io::FourCC("fact");
    m_fact.cksize = 4;
}

CMMio::~CMMio() { Close(); }

namespace {
// A RIFF size counts everything after the RIFF chunk's own 8-byte header.
constexpr int64_t kMaxRiffSize = 0xFFFFFFFFLL;
int64_t g_rf64Limit = 0;
// The ds64 chunk of an RF64 file: RIFF size, data size, sample count (64 bits each), and a
// table of other large chunks, here empty.
constexpr uint32_t kDs64Size = 28;
constexpr int64_t kDs64Offset = 12;

int64_t RiffLimit() { return g_rf64Limit > 0 ? g_rf64Limit : kMaxRiffSize; }
} // namespace

void CMMio::SetRf64LimitForTesting(int64_t bytes) { g_rf64Limit = bytes; }
int64_t CMMio::Rf64LimitForTesting() { return g_rf64Limit; }

bool CMMio::Create(const std::wstring& path, uint32_t formatChunkSize, bool roomFor64)
{
    m_path = path;
    m_dataStarted = false;
    m_roomFor64 = roomFor64;
    m_file = mmioOpen(path, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    if (!m_file) {
        return false;
    }
    m_riff.cksize = 0;
    m_format.cksize = formatChunkSize;
    if (mmioCreateChunk(*m_file, m_riff, MMIO_CREATERIFF) != 0) {
        Close();
        return false;
    }
    if (roomFor64) {
        MMCKINFO junk;
        junk.ckid = io::FourCC("JUNK");
        const uint8_t zeros[kDs64Size] = {};
        if (mmioCreateChunk(*m_file, junk, 0) != 0 || mmioWrite(*m_file, zeros, kDs64Size) != kDs64Size ||
            mmioAscend(*m_file, junk, 0) != 0) {
            Close();
            return false;
        }
    }
    if (mmioCreateChunk(*m_file, m_format, 0) != 0) {
        Close();
        return false;
    }
    return true;
}

int64_t CMMio::Write(const void* data, int64_t size)
{
    if (!m_file || size < 0) {
        return 0;
    }
    const int64_t written = mmioWrite(*m_file, data, size);
    return written < 0 ? 0 : written;
}

bool CMMio::BeginData(uint32_t count)
{
    if (!m_file || mmioAscend(*m_file, m_format, 0) != 0) {
        return false;
    }
    uint8_t value[4];
    io::PutLE32(value, count);
    m_fact.cksize = 4;
    if (mmioCreateChunk(*m_file, m_fact, 0) != 0 || mmioWrite(*m_file, value, 4) != 4 ||
        mmioAscend(*m_file, m_fact, 0) != 0) {
        return false;
    }
    m_data.cksize = 0;
    if (mmioCreateChunk(*m_file, m_data, 0) != 0 || mmioFlush(*m_file, MMIO_EMPTYBUF) != 0) {
        return false;
    }
    m_dataStarted = true;
    return true;
}

int64_t CMMio::DataRoom(int64_t dataBytes) const
{
    if (!m_dataStarted) {
        return 0;
    }
    if (m_roomFor64) {
        return INT64_MAX / 4;
    }
    // The RIFF size counts everything after its own 8-byte header, the pad byte included.
    const int64_t riffSize = m_data.dwDataOffset - 8 + dataBytes;
    const int64_t room = kMaxRiffSize - 1 - riffSize;
    return room > 0 ? room : 0;
}

bool CMMio::FinishFile(uint64_t sampleFrames)
{
    if (!m_file || !m_dataStarted) {
        return false;
    }
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(sampleFrames, 0xFFFFFFFFu));
    const int64_t end = mmioSeek(*m_file, 0, Origin::End);
    if (end < 0) {
        return false;
    }
    if (m_roomFor64 && end + (end & 1) - 8 > RiffLimit()) {
        return FinishRf64(end, sampleFrames, count);
    }
    if (mmioAscend(*m_file, m_data, 0) != 0 || mmioAscend(*m_file, m_riff, 0) != 0 ||
        mmioSeek(*m_file, 0, Origin::Set) != 0) {
        return false;
    }
    MMCKINFO riff;
    riff.fccType = io::FourCC("WAVE");
    if (mmioDescend(*m_file, riff, nullptr, MMIO_FINDRIFF) != 0) {
        return false;
    }
    MMCKINFO fact;
    fact.ckid = io::FourCC("fact");
    if (mmioDescend(*m_file, fact, &riff, MMIO_FINDCHUNK) != 0) {
        return false;
    }
    uint8_t value[4];
    io::PutLE32(value, count);
    if (mmioWrite(*m_file, value, 4) != 4) {
        return false;
    }
    fact.dwFlags |= MMIO_DIRTY;
    return mmioAscend(*m_file, fact, 0) == 0 && mmioAscend(*m_file, riff, 0) == 0;
}

bool CMMio::FinishRf64(int64_t end, uint64_t sampleFrames, uint32_t count)
{
    // The 32-bit sizes cannot hold the file: they say "see ds64" (all bits set), the JUNK
    // chunk kept for it becomes the ds64 chunk, and the form RF64.
    const int64_t dataBytes = end - m_data.dwDataOffset;
    if ((end & 1) != 0) {
        static const uint8_t pad = 0;
        if (mmioWrite(*m_file, &pad, 1) != 1) {
            return false;
        }
    }
    const int64_t riffSize = end + (end & 1) - 8;
    uint8_t head[8];
    uint8_t ds64[8 + kDs64Size] = {};
    io::PutLE32(ds64, io::FourCC("ds64"));
    io::PutLE32(ds64 + 4, kDs64Size);
    io::PutLE64(ds64 + 8, static_cast<uint64_t>(riffSize));
    io::PutLE64(ds64 + 16, static_cast<uint64_t>(dataBytes));
    io::PutLE64(ds64 + 24, sampleFrames);
    const auto put = [&](int64_t at, const void* bytes, int64_t n) {
        return mmioSeek(*m_file, at, Origin::Set) == at && mmioWrite(*m_file, bytes, n) == n;
    };
    io::PutLE32(head, io::FourCC("RF64"));
    io::PutLE32(head + 4, 0xFFFFFFFFu);
    uint8_t all[4];
    io::PutLE32(all, 0xFFFFFFFFu);
    uint8_t factCount[4];
    io::PutLE32(factCount, count);
    const int64_t factAt = m_fact.dwDataOffset;
    return put(0, head, 8) && put(kDs64Offset, ds64, sizeof ds64) && put(m_data.dwDataOffset - 4, all, 4) &&
           (factAt <= 0 || put(factAt, factCount, 4));
}

void CMMio::Discard()
{
    m_dataStarted = false;
    mmioClose(m_file, MMIO_DISCARD);
}

bool CMMio::Close()
{
    m_dataStarted = false;
    return mmioClose(m_file, 0) == 0;
}

} // namespace clipwerk::media
