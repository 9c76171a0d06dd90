#include "EncAVI.h"

#include "AviErrors.h"
#include "avifile/Palette.h"
#include "io/FileIo.h"
#include "OpenInputs.h"

#include <vector>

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

int32_t CEncAVI::WritePaletteChange(const void* data, int64_t bytes)
{
    if (!m_videoStream || AVIStreamWritePaletteChange(m_videoStream, data, bytes) != AVIERR_OK) {
        return kStreamWriteFailed;
    }
    return 0;
}

int32_t CEncAVI::CopyPaletteChanges(const PAVISTREAM& source, int64_t& next, int64_t upTo)
{
    const int64_t end = AVIStreamFindPaletteChange(source, upTo + 1);
    std::vector<uint8_t> change;
    for (; next < end; ++next) {
        if (AVIStreamReadPaletteChange(source, next, nullptr, nullptr, &change) != AVIERR_OK) {
            return kStreamReadFailed;
        }
        if (const int32_t code = WritePaletteChange(change.data(), static_cast<int64_t>(change.size())); code != 0) {
            return code;
        }
    }
    return 0;
}

int32_t CEncAVI::ChangePalette(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to)
{
    const std::vector<uint8_t> change = PaletteChangeFor(to);
    if (change.empty() || PaletteOf(from) == PaletteOf(to)) {
        return 0;
    }
    return WritePaletteChange(change.data(), static_cast<int64_t>(change.size()));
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
