#include "WaveFileACM.h"

#include "io/FileIo.h"
#include "OpenInputs.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace clipwerk::media {

CWaveFileACM::~CWaveFileACM() { Close(); }

bool CWaveFileACM::SetFormat(const CAudioFormatBlock* format)
{
    return format == nullptr ? SetFormat(nullptr, 0) : SetFormat(format->Data(), format->Size());
}

bool CWaveFileACM::SetFormat(const uint8_t* block, size_t size) { return m_converter.SetFileFormat(block, size); }

bool CWaveFileACM::Fail(Failure failure)
{
    m_failure = failure;
    return false;
}

int64_t CWaveFileACM::RoomFor64Bytes(int64_t expectedBytes)
{
    // The headers take well under a kilobyte: room for 64-bit sizes once the data may come
    // near 4 GiB. The room is a JUNK chunk of the ds64 chunk's 28 bytes.
    constexpr int64_t kNear4GiB = 0xFFFFFFFFLL - (int64_t{1} << 20);
    constexpr int64_t kJunkChunkBytes = 8 + 28;
    return expectedBytes > kNear4GiB || CMMio::Rf64LimitForTesting() > 0 ? kJunkChunkBytes : 0;
}

bool CWaveFileACM::Create(const std::wstring& path, int64_t expectedBytes)
{
    m_failure = Failure::None;
    if (m_file.IsOpen()) {
        return Fail(Failure::AlreadyOpen);
    }
    m_writeMode = true;
    if (IsOpenInput(path)) {
        return Fail(Failure::SameAsInput);
    }
    if (!m_converter.PrepareFormats()) {
        switch (m_converter.LastFailure()) {
        case CWavACM::Failure::FormatTooLarge:
            return Fail(Failure::FormatTooLarge);
        case CWavACM::Failure::UnsupportedFormat:
            return Fail(Failure::UnsupportedFormat);
        default:
            return Fail(Failure::NoFormat);
        }
    }
    const uint32_t chunkSize = m_converter.GetFormatChunkSize();
    if (!m_file.Create(path, chunkSize, RoomFor64Bytes(expectedBytes) > 0)) {
        return Fail(Failure::CannotCreate);
    }
    m_path = path;
    bool written = false;
    if (m_converter.FileFormat() != nullptr) {
        written = m_file.Write(m_converter.FileFormat(), chunkSize) == chunkSize;
        if (written && !m_converter.OpenConverter()) {
            Discard();
            return Fail(Failure::UnsupportedFormat);
        }
    } else {
        uint8_t pcm[acm::kWaveFormatSize];
        acm::WriteWaveFormat(m_converter.PcmFormat(), pcm);
        written = m_file.Write(pcm, 16) == 16;
    }
    if (!written || !m_file.BeginData(0)) {
        Discard();
        return Fail(Failure::CannotCreate);
    }
    return true;
}

int64_t CWaveFileACM::WriteRaw(const void* data, int64_t n)
{
    if (!m_writeMode || !m_file.HasData() || n <= 0 || data == nullptr) {
        return 0;
    }
    if (n > m_file.DataRoom(m_converter.BytesWritten())) {
        return 0;
    }
    const int64_t written = m_file.Write(data, n) == n ? n : 0;
    m_converter.AddBytesWritten(written);
    return written;
}

bool CWaveFileACM::Close()
{
    bool done = true;
    if (m_file.IsOpen()) {
        bool finished = true;
        if (m_writeMode && m_file.HasData()) {
            finished = m_file.FinishFile(m_converter.GetSampleCount());
        }
        if (m_writeMode && !finished) {
            m_file.Discard();
            done = false;
        } else {
            done = m_file.Close();
        }
    }
    m_converter.Reset();
    m_writeMode = false;
    m_path.clear();
    return done;
}

void CWaveFileACM::Discard()
{
    m_file.Discard();
    m_converter.Reset();
    m_writeMode = false;
    m_path.clear();
}

} // namespace clipwerk::media
