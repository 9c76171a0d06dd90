#pragma once

#include "avifile/AviFile.h"
#include "EncAVISetting.h"

#include <string>
#include <vector>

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
    // Appends a palette change (an AVIPALCHANGE): it applies from the next frame written.
    // 2006 when it cannot be written.
    int32_t WritePaletteChange(const void* data, int64_t bytes);
    // Copies the palette changes of source's video stream from change next on that apply
    // from frame upTo or earlier, so that they stand before that frame as in the source;
    // next moves past them. 1007 when one cannot be read, 2006 when it cannot be written.
    int32_t CopyPaletteChanges(const avifile::PAVISTREAM& source, int64_t& next, int64_t upTo);
    // For frames of another source from now on: when the palette of the format `to` differs
    // from that of `from` (the one in force after the frames written), a palette change
    // that sets to's whole table. Nothing for formats without a palette. 2006 on failure.
    int32_t ChangePalette(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to);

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
