#include "DecAVI.h"

#include "AviErrors.h"
#include "OpenInputs.h"

#include <limits>
#include <new>

namespace clipwerk::media {

using namespace avifile;

CDecAVI::CDecAVI() { AVIFileInit(); }

CDecAVI::~CDecAVI()
{
    CDecAVI::Close();
    AVIFileExit();
}

int32_t CDecAVI::OpenFile(const std::wstring& path, AVIFILEINFO& info)
{
    if (AVIFileOpen(m_file, path, OF_SHARE_DENY_NONE) != AVIERR_OK || !m_file) {
        m_file.reset();
        return kFileOpenFailed;
    }
    m_path = path;
    RegisterOpenInput(m_path);
    if (AVIFileInfo(m_file, info) != AVIERR_OK) {
        return kFileInfoFailed;
    }
    return 0;
}

int32_t CDecAVI::Open(const std::wstring& path)
{
    Close();
    AVIFILEINFO info;
    if (const int32_t result = OpenFile(path, info); result != 0) {
        return result;
    }
    // The smallest priority wins; starting from 0xFFFF with a strict comparison keeps the
    // first of equal priorities.
    uint16_t chosenPriority = 0xFFFF;
    for (uint32_t i = 0; i < info.dwStreams; ++i) {
        PAVISTREAM stream;
        if (AVIFileGetStream(m_file, stream, 0, static_cast<int32_t>(i)) != AVIERR_OK || !stream) {
            return kStreamGetFailed;
        }
        AVISTREAMINFO header;
        if (AVIStreamInfo(stream, header) != AVIERR_OK) {
            AVIStreamRelease(stream);
            return kStreamInfoFailed;
        }
        if (header.fccType == streamtypeVIDEO && (!m_videoStream || header.wPriority < chosenPriority)) {
            if (m_videoStream) {
                AVIStreamRelease(m_videoStream);
            }
            m_videoStream = stream;
            chosenPriority = header.wPriority;
        } else {
            AVIStreamRelease(stream);
        }
    }
    if (!m_videoStream) {
        return kNoVideoStream;
    }
    ReadStreamInfo();
    return 0;
}

void CDecAVI::ReadStreamInfo()
{
    if (m_videoStream) {
        AVIStreamInfo(m_videoStream, m_videoInfo);
    }
    m_rate = m_videoInfo.dwRate;
    m_scale = m_videoInfo.dwScale;
    m_length = m_videoInfo.dwLength;
}

void CDecAVI::Close()
{
    if (m_videoStream) {
        AVIStreamRelease(m_videoStream);
    }
    if (m_file) {
        AVIFileRelease(m_file);
    }
    if (!m_path.empty()) {
        UnregisterOpenInput(m_path);
        m_path.clear();
    }
    m_videoInfo = AVISTREAMINFO();
    CDecMovie::Close();
}

int64_t CDecAVI::GetStart() const { return m_videoStream ? AVIStreamStart(m_videoStream) : 0; }

int32_t CDecAVI::ReadVideoFormat(std::vector<uint8_t>& format) const { return ReadVideoFormat(format, GetStart()); }

int64_t CDecAVI::FindPaletteChange(int64_t frame) const
{
    return m_videoStream ? AVIStreamFindPaletteChange(m_videoStream, frame) : 0;
}

int32_t CDecAVI::ReadVideoFormat(std::vector<uint8_t>& format, int64_t frame) const
{
    int64_t size = 0;
    if (!m_videoStream || AVIStreamReadFormat(m_videoStream, frame, nullptr, &size) != AVIERR_OK || size < 0) {
        return kFormatReadFailed;
    }
    try {
        format.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (AVIStreamReadFormat(m_videoStream, frame, format.data(), &size) != AVIERR_OK) {
        return kFormatReadFailed;
    }
    return 0;
}

bool CDecAVI::IsKeyFrame(int64_t frame) const
{
    return m_videoStream && AVIStreamFindSample(m_videoStream, frame, FIND_KEY | FIND_PREV) == frame;
}

int32_t CDecAVI::ReadSample(int64_t frame, int64_t& samples, CMemBuffBase<unsigned char>& buffer, int64_t& bytes) const
{
    // Two reads: the sizes first, then the data into a buffer of exactly that size.
    samples = 0;
    bytes = 0;
    if (!m_videoStream ||
        AVIStreamRead(m_videoStream, frame, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != AVIERR_OK ||
        samples == 0) {
        return kStreamReadFailed;
    }
    if (bytes == 0) {
        return 0;
    }
    if (bytes < 0 || bytes > std::numeric_limits<int32_t>::max()) {
        return kStreamReadFailed;
    }
    buffer.SetSize(static_cast<int32_t>(bytes));
    if (buffer.GetData() == nullptr || buffer.GetCount() != bytes) {
        return kNoMemory;
    }
    if (AVIStreamRead(m_videoStream, frame, AVISTREAMREAD_CONVENIENT, buffer.GetData(), bytes, &bytes, &samples) !=
        AVIERR_OK) {
        return kStreamReadFailed;
    }
    return 0;
}

} // namespace clipwerk::media
