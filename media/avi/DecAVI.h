#pragma once

#include "avifile/AviFile.h"
#include "DecMovie.h"
#include "MemBuff.h"

#include <vector>

namespace clipwerk::media {

// Reads the video stream of an AVI file as stored: compressed frames, their key-frame
// status, the stream header and format. Of several video streams the one with the
// smallest priority value is chosen, the first among equals.
class CDecAVI : public CDecMovie {
public:
    CDecAVI();
    ~CDecAVI() override;
    CDecAVI(const CDecAVI&) = delete;
    CDecAVI& operator=(const CDecAVI&) = delete;

    // 1002 cannot open, 1003 no file information, 1004 a stream cannot be had, 1005 a
    // stream header cannot be read, 1006 no video stream.
    int32_t Open(const std::wstring& path) override;
    void Close() override;
    // Re-reads the chosen stream's header and the rate, scale and length from it.
    virtual void ReadStreamInfo();

    const avifile::PAVISTREAM& GetVideoStream() const { return m_videoStream; }
    const avifile::AVISTREAMINFO* GetVideoStreamInfo() const { return &m_videoInfo; }
    // First frame number.
    int64_t GetStart() const;
    // The format block (BITMAPINFOHEADER and what follows it) that the first frame is
    // shown with: 1009 when it cannot be read, 501 when there is no memory for it.
    int32_t ReadVideoFormat(std::vector<uint8_t>& format) const;
    // The same for frame: a palette that changes during play is the one in force there.
    int32_t ReadVideoFormat(std::vector<uint8_t>& format, int64_t frame) const;
    // The first palette change that applies from frame or later (the changes are numbered
    // from 0 in stream order; see avifile's AVIStreamReadPaletteChange).
    int64_t FindPaletteChange(int64_t frame) const;
    bool IsKeyFrame(int64_t frame) const;
    // The stored data of frame n into buffer (sized to it), with the samples and bytes
    // read. An empty frame reads with 0 bytes and leaves the buffer untouched. 1007 when
    // the frame cannot be read or the read reports no sample.
    int32_t ReadSample(int64_t frame, int64_t& samples, CMemBuffBase<unsigned char>& buffer, int64_t& bytes) const;

protected:
    // Opens the file and reads its information; 1002 or 1003 on failure.
    int32_t OpenFile(const std::wstring& path, avifile::AVIFILEINFO& info);
    const avifile::PAVIFILE& File() const { return m_file; }

private:
    avifile::AVISTREAMINFO m_videoInfo;
    avifile::PAVISTREAM m_videoStream;
    avifile::PAVIFILE m_file;
    std::wstring m_path; // registered as an open input while the file is open
};

} // namespace clipwerk::media
