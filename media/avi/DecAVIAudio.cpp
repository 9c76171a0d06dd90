#include "DecAVIAudio.h"

#include "AviErrors.h"

namespace clipwerk::media {

using namespace avifile;

namespace {
int g_audioChoice = -1;
} // namespace

void SetAudioStreamChoice(int n) { g_audioChoice = n < 0 ? -1 : n; }
int AudioStreamChoice() { return g_audioChoice; }

CDecAVIAudio::~CDecAVIAudio() { CDecAVIAudio::Close(); }

int32_t CDecAVIAudio::Open(const std::wstring& path)
{
    Close();
    if (const int32_t result = CDecAVI::Open(path); result != 0) {
        return result;
    }
    AVIFILEINFO info;
    if (AVIFileInfo(File(), info) != AVIERR_OK) {
        return kFileInfoFailed;
    }
    if (const int32_t result = FindAudioStream(info); result != 0) {
        return result;
    }
    if (m_audioStream) {
        ReadAudioInfo();
    }
    return 0;
}

int32_t CDecAVIAudio::FindAudioStream(const AVIFILEINFO& info)
{
    int soundIndex = 0;
    for (uint32_t i = 0; i < info.dwStreams; ++i) {
        PAVISTREAM stream;
        if (AVIFileGetStream(File(), stream, 0, static_cast<int32_t>(i)) != AVIERR_OK || !stream) {
            return kStreamGetFailed;
        }
        AVISTREAMINFO header;
        if (AVIStreamInfo(stream, header) != AVIERR_OK) {
            AVIStreamRelease(stream);
            return kStreamInfoFailed;
        }
        if (header.fccType == streamtypeAUDIO && (g_audioChoice < 0 || soundIndex++ == g_audioChoice)) {
            if (m_audioStream) {
                AVIStreamRelease(m_audioStream);
            }
            m_audioStream = stream;
        } else {
            AVIStreamRelease(stream);
        }
    }
    return 0;
}

void CDecAVIAudio::ReadAudioInfo()
{
    m_audioFormat.reset();
    if (!m_audioStream) {
        return;
    }
    AVIStreamInfo(m_audioStream, m_audioInfo);
    std::vector<uint8_t> block;
    if (AVIStreamReadFormat(m_audioStream, 0, block) != AVIERR_OK) {
        return;
    }
    CAudioFormatBlock format;
    if (block.size() < kWaveFormatExSize) {
        block.resize(kWaveFormatExSize, 0); // a 16-byte block is held with a zero cbSize
    }
    if (format.Assign(block.data(), block.size())) {
        m_audioFormat = std::move(format);
    }
}

void CDecAVIAudio::Close()
{
    CDecAVI::Close();
    if (m_audioStream) {
        AVIStreamRelease(m_audioStream);
    }
    m_readPosition = 0;
    m_audioInfo = AVISTREAMINFO();
    m_audioFormat.reset();
}

const CAudioFormatBlock* CDecAVIAudio::GetAudioFormat() const
{
    return m_audioFormat ? &*m_audioFormat : nullptr;
}

int64_t CDecAVIAudio::GetAudioStart() const { return m_audioStream ? AVIStreamStart(m_audioStream) : 0; }

int64_t CDecAVIAudio::GetAudioLength() const { return m_audioStream ? AVIStreamLength(m_audioStream) : 0; }

int32_t CDecAVIAudio::ReadAudio(int64_t& samples, void* buffer, int64_t& bytes)
{
    samples = 0;
    const int64_t capacity = bytes;
    bytes = 0;
    if (!m_audioStream || buffer == nullptr || capacity <= 0 ||
        AVIStreamRead(m_audioStream, m_readPosition, AVISTREAMREAD_CONVENIENT, buffer, capacity, &bytes, &samples) !=
            AVIERR_OK) {
        bytes = 0;
        samples = 0;
        return kStreamReadFailed;
    }
    m_readPosition += samples;
    return 0;
}

} // namespace clipwerk::media
