#include "AVIStream.h"

#include "AviErrors.h"

namespace clipwerk::media {

using namespace avifile;

CAVIStream::CAVIStream() { ResetStreamTable(); }

void CAVIStream::ResetStreamTable()
{
    for (int i = 0; i < kMaxStreams; ++i) {
        m_options[static_cast<size_t>(i)] = AVICOMPRESSOPTIONS();
        m_optionPointers[static_cast<size_t>(i)] = &m_options[static_cast<size_t>(i)];
        m_streams[static_cast<size_t>(i)].reset();
    }
}

void CAVIStream::SetStream(int index, const PAVISTREAM& stream)
{
    if (index >= 0 && index < kMaxStreams) {
        m_streams[static_cast<size_t>(index)] = stream;
    }
}

void CAVIStream::SetVideoCopyOptions(int index, const AVISTREAMINFO& header)
{
    if (index < 0 || index >= kMaxStreams) {
        return;
    }
    AVICOMPRESSOPTIONS& o = m_options[static_cast<size_t>(index)];
    o.fccType = header.fccType;
    o.fccHandler = 0; // no compressor: frames are copied
    o.dwKeyFrameEvery = 0xFFFFFFFF;
    o.dwQuality = 0xFFFFFFFF;
    o.dwBytesPerSecond = 0;
    o.dwFlags = AVICOMPRESSF_DATARATE | AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
    o.dwInterleaveEvery = 1;
    o.lpFormat.clear();
}

bool CAVIStream::SetAudioCopyOptions(int index, const PAVISTREAM& stream, const AVISTREAMINFO& header)
{
    if (index < 0 || index >= kMaxStreams) {
        return false;
    }
    AVICOMPRESSOPTIONS& o = m_options[static_cast<size_t>(index)];
    o.fccType = header.fccType;
    o.dwFlags |= AVICOMPRESSF_VALID;
    o.dwInterleaveEvery = 1;
    o.lpFormat.clear();
    if (stream) {
        // The format at the stream's first sample; an empty block leaves no format.
        std::vector<uint8_t> format;
        if (AVIStreamReadFormat(stream, AVIStreamStart(stream), format) == AVIERR_OK) {
            o.lpFormat = std::move(format);
        }
    }
    return true;
}

int32_t CAVIStream::SaveStreams(const std::wstring& path, const AVISAVECALLBACK& callback, int count,
                                const std::wstring& kindName)
{
    if (count < 0 || count > kMaxStreams) {
        return kSaveFailed;
    }
    const AviResult result = AVISaveV(path, callback, count, m_streams.data(), m_optionPointers.data(), kindName);
    for (auto& stream : m_streams) {
        stream.reset();
    }
    if (result == AVIERR_OK) {
        return 0;
    }
    return result == AVIERR_USERABORT ? kSaveStopped : kSaveFailed;
}

} // namespace clipwerk::media
