#include "EncAVI.h"

#include "AviErrors.h"
#include "io/FileIo.h"
#include "OpenInputs.h"


namespace clipwerk::media {

using namespace avifile;

CEncAVI::CEncAVI() { AVIFileInit(); }

CEncAVI::CEncAVI(const std::wstring& regPos) : m_setting(regPos) { AVIFileInit(); }

CEncAVI::~CEncAVI()
{
    CEncAVI::Close();
    AVIFileExit();
}

int32_t CEncAVI::CreateFile(const std::wstring& path)
{
    // An output must never replace a file that a reader has open: that is an input. An
    // existing file is not deleted here: the new one replaces it when it is complete.
    if (path.empty() || IsOpenInput(path)) {
        return kCannotCreateFile;
    }
    if (AVIFileOpen(m_file, path, OF_CREATE | OF_SHARE_EXCLUSIVE | OF_WRITE) != AVIERR_OK || !m_file) {
        m_file.reset();
        return kCannotCreateFile;
    }
    return 0;
}

int32_t CEncAVI::OpenVideo(const std::wstring& path, const AVISTREAMINFO& header, const void* format,
                           int64_t formatSize)
{
    Close();
    if (const int32_t result = CreateFile(path); result != 0) {
        return result;
    }
    if (AVIFileCreateStream(m_file, m_videoStream, header) != AVIERR_OK || !m_videoStream) {
        m_videoStream.reset();
        return kStreamCreateFailed;
    }
    if (format == nullptr || AVIStreamSetFormat(m_videoStream, 0, format, formatSize) != AVIERR_OK) {
        return kFormatRefused;
    }
    return 0;
}

int32_t CEncAVI::WriteSamples(int64_t samples, const void* data, int64_t bytes, bool key)
{
    int64_t written = 0;
    int64_t bytesWritten = 0;
    // Frames are only ever appended: -1 writes at the stream's end, wherever it starts.
    if (!m_videoStream || AVIStreamWrite(m_videoStream, -1, samples, data, bytes, key ? AVIIF_KEYFRAME : 0, &written,
                                         &bytesWritten) != AVIERR_OK) {
        return kStreamWriteFailed;
    }
    m_videoPosition += written;
    return 0;
}

void CEncAVI::Discard()
{
    if (m_file) {
        AVIFileAbandon(m_file);
    }
    Close();
}

int32_t CEncAVI::Close()
{
    if (m_videoStream) {
        AVIStreamRelease(m_videoStream);
    }
    int32_t result = 0;
    if (m_file && AVIFileRelease(m_file) != AVIERR_OK) {
        result = kStreamWriteFailed;
    }
    m_file.reset();
    m_videoPosition = 0;
    return result;
}

} // namespace clipwerk::media
