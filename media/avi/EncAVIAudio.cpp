#include "EncAVIAudio.h"

#include "AviErrors.h"
#include "MemBuff.h"

#include <algorithm>

namespace clipwerk::media {

using namespace avifile;

namespace {
// A single stored chunk larger than this is not audio we copy.
constexpr int64_t kMaxChunk = 64 << 20;
} // namespace

CEncAVIAudio::~CEncAVIAudio() { CEncAVIAudio::Close(); }

int32_t CEncAVIAudio::Close()
{
    if (m_audioStream) {
        AVIStreamRelease(m_audioStream);
    }
    m_audioPosition = 0;
    m_audioOpen = false;
    m_copyBuffer.Free();
    return CEncAVI_Comp::Close();
}

int32_t CEncAVIAudio::OpenAudio(const std::wstring& path, const CAudioFormatBlock* format, const AVISTREAMINFO& header)
{
    if (!path.empty()) {
        Close();
        if (const int32_t result = CreateFile(path); result != 0) {
            return result;
        }
    }
    if (!File()) {
        return kStreamCreateFailed; // no file to add the stream to
    }
    if (m_audioStream) {
        AVIStreamRelease(m_audioStream);
    }
    if (AVIFileCreateStream(File(), m_audioStream, header) != AVIERR_OK || !m_audioStream) {
        m_audioStream.reset();
        return kStreamCreateFailed;
    }
    if (format == nullptr ||
        AVIStreamSetFormat(m_audioStream, 0, format->Data(), static_cast<int64_t>(format->Size())) != AVIERR_OK) {
        return kFormatRefused;
    }
    m_audioOpen = true;
    return 0;
}

int32_t CEncAVIAudio::CopyAudio(int64_t first, int64_t end, const PAVISTREAM& source, CAudioCopyHost& host)
{
    int64_t position = first;
    return CopyAudioUntil(position, end, end, source, host);
}

int32_t CEncAVIAudio::CopyAudioUntil(int64_t& position, int64_t until, int64_t end, const PAVISTREAM& source,
                                     CAudioCopyHost& host)
{
    if (m_copyBuffer.GetByteSize() < kCopyChunk) {
        m_copyBuffer.SetSize(static_cast<int32_t>(kCopyChunk));
        if (m_copyBuffer.GetData() == nullptr) {
            return kNoMemory;
        }
    }
    if (!source) {
        return kStreamReadFailed;
    }
    CMemBuffBase<unsigned char>& buffer = m_copyBuffer;
    // The stream's samples run from its start to its start plus its length.
    end = std::min(end, AVIStreamEnd(source));
    until = std::min(until, end);
    position = std::max(position, AVIStreamStart(source));
    AVISTREAMINFO info;
    const bool haveInfo = AVIStreamInfo(source, info) == AVIERR_OK;
    const int64_t sampleSize = haveInfo ? info.dwSampleSize : 0;
    // About a second of the stream's samples: how far a stored chunk may run past until.
    const int64_t second =
        haveInfo && info.dwScale != 0 ? std::max<int64_t>(1, (int64_t{info.dwRate} + info.dwScale - 1) / info.dwScale)
                                      : 0;
    while (position < until) {
        host.PumpMessages();
        int64_t bytes = 0;
        int64_t samples = 0;
        // A stored chunk of fixed-size samples may reach past end; only the range is read.
        const int64_t readEnd = std::min(end, std::max(until, position + second));
        const auto capacity = [&] {
            return sampleSize > 0 ? std::min(buffer.GetByteSize(), (readEnd - position) * sampleSize)
                                  : buffer.GetByteSize();
        };
        AviResult read =
            AVIStreamRead(source, position, AVISTREAMREAD_CONVENIENT, buffer.GetData(), capacity(), &bytes, &samples);
        if (read == AVIERR_BUFFERTOOSMALL && bytes > buffer.GetByteSize() && bytes <= kMaxChunk) {
            // One stored chunk larger than the usual buffer: take it whole rather than lose it.
            buffer.SetSize(static_cast<int32_t>(bytes));
            if (buffer.GetData() == nullptr) {
                return kNoMemory;
            }
            read = AVIStreamRead(source, position, AVISTREAMREAD_CONVENIENT, buffer.GetData(), capacity(), &bytes,
                                 &samples);
        }
        if (read != AVIERR_OK) {
            if (host.AskOkCancel(L"音声読み込み失敗しました\n中止しますか",
                                 L"The Audio was failed in reading. \nDo you discontinue it?")) {
                return kAudioCopyDiscontinued;
            }
            position += 1;
            continue;
        }
        if (samples < 1) {
            position = end;
            return 0;
        }
        // An empty chunk (a muxer's stand-in for a frame it did not have) is copied as the
        // empty chunk it is: it keeps its place in the stream's time.
        int64_t written = samples;
        int64_t writtenBytes = bytes;
        if (const int32_t result = WriteAudio(written, buffer.GetData(), writtenBytes); result != 0) {
            return result;
        }
        position += samples;
    }
    return 0;
}

int32_t CEncAVIAudio::WriteAudio(int64_t& samples, const void* data, int64_t& bytes)
{
    if (!m_audioStream) {
        return kStreamWriteFailed;
    }
    if (samples == 0) {
        std::vector<uint8_t> block;
        WAVEFORMATEX format;
        if (AVIStreamReadFormat(m_audioStream, 0, block) != AVIERR_OK ||
            !ParseWaveFormat(block.data(), block.size(), format) || format.nBlockAlign == 0) {
            return kStreamWriteFailed;
        }
        samples = bytes / format.nBlockAlign;
    }
    int64_t written = 0;
    int64_t writtenBytes = 0;
    if (AVIStreamWrite(m_audioStream, -1, samples, data, bytes, AVIIF_KEYFRAME, &written, &writtenBytes) != AVIERR_OK) {
        return kStreamWriteFailed;
    }
    samples = written;
    bytes = writtenBytes;
    m_audioPosition += written;
    return 0;
}

} // namespace clipwerk::media
