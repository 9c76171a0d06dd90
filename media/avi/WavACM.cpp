#include "WavACM.h"

#include <algorithm>

namespace clipwerk::media {

using namespace acm;

bool CWavACM::SetFileFormat(const uint8_t* block, size_t size)
{
    m_fileFormat.reset();
    m_refusal = Failure::None;
    if (block == nullptr) {
        return true;
    }
    // A 16-byte block (no cbSize field) is held with a zero cbSize.
    WaveFormat fields;
    if (!ReadWaveFormat(block, size, fields) || kWaveFormatSize + fields.cbSize > std::max(size, kWaveFormatSize)) {
        m_refusal = Failure::UnsupportedFormat;
        return false;
    }
    if (kWaveFormatSize + fields.cbSize > kFormatHolder) {
        m_refusal = Failure::FormatTooLarge;
        return false;
    }
    m_fileFormat = std::make_unique<std::array<uint8_t, kFormatHolder>>();
    m_fileFormat->fill(0);
    std::copy(block, block + std::min(size, kWaveFormatSize + fields.cbSize), m_fileFormat->begin());
    return true;
}

bool CWavACM::PrepareFormats()
{
    m_bytesWritten = 0;
    m_failure = Failure::None;
    if (m_refusal != Failure::None) {
        m_failure = m_refusal;
        return false;
    }
    if (!m_fileFormat) {
        if (m_pcm.wFormatTag != WAVE_FORMAT_PCM) {
            m_failure = Failure::NoFormat;
            return false;
        }
        return true;
    }
    WaveFormat file;
    ReadWaveFormat(m_fileFormat->data(), kFormatHolder, file);
    if (file.wFormatTag == WAVE_FORMAT_PCM) {
        // Written as plain PCM; a block size of 0 could count no samples.
        if (file.nBlockAlign == 0 || file.nChannels == 0) {
            m_failure = Failure::UnsupportedFormat;
            return false;
        }
        m_pcm = file;
        m_fileFormat.reset();
        return true;
    }
    uint8_t pcm[kWaveFormatSize] = {};
    WaveFormat preset;
    preset.wFormatTag = WAVE_FORMAT_PCM;
    WriteWaveFormat(preset, pcm);
    if (acmFormatSuggest(m_fileFormat->data(), kWaveFormatSize + file.cbSize, pcm, sizeof pcm,
                         ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
        m_failure = Failure::UnsupportedFormat;
        return false;
    }
    ReadWaveFormat(pcm, sizeof pcm, m_pcm);
    return true;
}

uint32_t CWavACM::GetFormatChunkSize() const
{
    if (!m_fileFormat) {
        return 16;
    }
    WaveFormat file;
    ReadWaveFormat(m_fileFormat->data(), kFormatHolder, file);
    return static_cast<uint32_t>(kWaveFormatSize + file.cbSize);
}

bool CWavACM::OpenConverter()
{
    if (!m_fileFormat) {
        return false;
    }
    uint8_t pcm[kWaveFormatSize];
    WriteWaveFormat(m_pcm, pcm);
    if (acmStreamOpen(m_stream, pcm, sizeof pcm, m_fileFormat->data(), GetFormatChunkSize(),
                      ACM_STREAMOPENF_NONREALTIME) != 0) {
        m_failure = Failure::UnsupportedFormat;
        return false;
    }
    return true;
}

uint64_t CWavACM::GetSampleCount() const
{
    if (m_pcm.nBlockAlign == 0 || m_bytesWritten <= 0) {
        return 0;
    }
    if (!m_fileFormat) {
        return static_cast<uint64_t>(m_bytesWritten) / m_pcm.nBlockAlign;
    }
    uint64_t pcmBytes = 0;
    if (!m_stream ||
        acmStreamSize(*m_stream, static_cast<uint64_t>(m_bytesWritten), pcmBytes, ACM_STREAMSIZEF_DESTINATION) != 0) {
        return 0;
    }
    return pcmBytes / m_pcm.nBlockAlign;
}

void CWavACM::Reset()
{
    acmStreamClose(m_stream, 0);
    m_fileFormat.reset();
    m_refusal = Failure::None;
    m_bytesWritten = 0;
    m_pcm = WaveFormat();
}

} // namespace clipwerk::media
