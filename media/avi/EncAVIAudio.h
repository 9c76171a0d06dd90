#pragma once

#include "AudioCopyHost.h"
#include "AudioFormatBlock.h"
#include "EncAVIComp.h"
#include "MemBuff.h"

namespace clipwerk::media {

// An AVI writer with a video stream and an audio stream, both written as stored.
class CEncAVIAudio : public CEncAVI_Comp {
public:
    using CEncAVI_Comp::CEncAVI_Comp;
    ~CEncAVIAudio() override;

    int32_t Close() override;

    // Adds an audio stream of the given format and header. With an empty path the stream
    // joins the file that OpenVideo created (2003 when there is none); with a path a new
    // file is created there first (2001). 2003 stream refused, 2005 format refused or null.
    int32_t OpenAudio(const std::wstring& path, const CAudioFormatBlock* format, const avifile::AVISTREAMINFO& header);
    // Copies the source's samples from first up to, not including, end (lowered to the
    // source's length) in chunks of up to 400,000 bytes. Before every read the host lets
    // messages through; a failed read asks the host whether to discontinue: OK ends with
    // 2107, Cancel skips one sample. 501 no memory, 2006 a write failed.
    int32_t CopyAudio(int64_t first, int64_t end, const avifile::PAVISTREAM& source, CAudioCopyHost& host);
    // The piece of an interleaved copy: copies the source's samples from position while
    // position is below until, never past end (lowered to the source's end), and advances
    // position by what was copied. A position before the source's first sample starts at
    // that sample. Each read takes the rest of the stored chunk at position, so the output
    // keeps the source's chunks; a chunk of fixed-size samples that runs on past until is
    // cut there unless it ends within a second of position. When the source has no more
    // data, position becomes end. Codes as CopyAudio.
    int32_t CopyAudioUntil(int64_t& position, int64_t until, int64_t end, const avifile::PAVISTREAM& source,
                           CAudioCopyHost& host);
    // Appends one block; samples 0 means bytes / nBlockAlign of the stream's format. On
    // return samples and bytes hold what was written. 2006 when the write fails.
    int32_t WriteAudio(int64_t& samples, const void* data, int64_t& bytes);

    bool IsAudioOpen() const { return m_audioOpen; }
    int64_t GetAudioPosition() const { return m_audioPosition; }

    static constexpr int64_t kCopyChunk = 400000;

private:
    avifile::PAVISTREAM m_audioStream;
    CMemBuffBase<unsigned char> m_copyBuffer;   // kept between the pieces of a copy
    int64_t m_audioPosition = 0;
    bool m_audioOpen = false;
};

} // namespace clipwerk::media
