#pragma once

#include "avifile/AviFile.h"
#include "EncAVISetting.h"

#include <string>

namespace clipwerk::media {

// Writes an AVI file with one video stream of compressed frames, appended as stored with
// their key-frame flags.
class CEncAVI {
public:
    CEncAVI();
    // With the settings of another RegPos (the default reads it from Setting.ini).
    explicit CEncAVI(const std::wstring& regPos);
    virtual ~CEncAVI();
    CEncAVI(const CEncAVI&) = delete;
    CEncAVI& operator=(const CEncAVI&) = delete;

    // Completes and releases the output. 0, or 2006 when the file could not be completed
    // (the service then removes it, so no broken file looks complete).
    virtual int32_t Close();
    // Releases the output without completing it: for a failed run. Nothing reaches the
    // output name, so a file that was there before stays as it was.
    void Discard();

    // Creates the file at path (an existing file is replaced only when Close completes the
    // new one) with a video stream of
    // the given header and format block; the caller keeps the block. 2001 cannot create
    // (also when path is a file that an open reader reads), 2003 stream refused, 2005
    // format refused.
    int32_t OpenVideo(const std::wstring& path, const avifile::AVISTREAMINFO& header, const void* format,
                      int64_t formatSize);
    // Appends one compressed sample. 2006 when the write fails.
    int32_t WriteSamples(int64_t samples, const void* data, int64_t bytes, bool key);

    CEncAVISetting& GetSetting() { return m_setting; }
    int64_t GetVideoPosition() const { return m_videoPosition; }

protected:
    // Deletes what is at path and creates an AVI file there; 2001 on failure.
    int32_t CreateFile(const std::wstring& path);
    const avifile::PAVIFILE& File() const { return m_file; }

private:
    CEncAVISetting m_setting;
    int64_t m_videoPosition = 0;
    avifile::PAVIFILE m_file;
    avifile::PAVISTREAM m_videoStream;
};

} // namespace clipwerk::media
