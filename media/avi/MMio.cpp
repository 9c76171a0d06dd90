#include "MMio.h"

#include "io/Endian.h"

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

bool CMMio::Create(const std::wstring& path, uint32_t formatChunkSize)
{
    m_path = path;
    m_dataStarted = false;
    m_file = mmioOpen(path, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    if (!m_file) {
        return false;
    }
    m_riff.cksize = 0;
    m_format.cksize = formatChunkSize;
    if (mmioCreateChunk(*m_file, m_riff, MMIO_CREATERIFF) != 0 || mmioCreateChunk(*m_file, m_format, 0) != 0) {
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
    // The RIFF size counts everything after its own 8-byte header, the pad byte included.
    const int64_t riffSize = m_data.dwDataOffset - 8 + dataBytes;
    const int64_t room = 0xFFFFFFFFLL - 1 - riffSize;
    return room > 0 ? room : 0;
}

bool CMMio::FinishFile(uint32_t count)
{
    if (!m_file || !m_dataStarted) {
        return false;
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
