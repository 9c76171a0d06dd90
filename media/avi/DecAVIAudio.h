#pragma once

#include "AudioFormatBlock.h"
#include "DecAVI.h"

#include <optional>

namespace clipwerk::media {

// Which sound stream of a file with several the readers take: the n-th (from 0), or with -1
// (the default) the last. A file with fewer sound streams reads as one without sound. For
// the whole process (the command line's --audio).
void SetAudioStreamChoice(int n);
int AudioStreamChoice();

// Reads the video stream of an AVI file and, when it has one, its audio stream as stored.
// Of several audio streams the last one of the file is chosen, unless another was chosen
// (SetAudioStreamChoice).
class CDecAVIAudio : public CDecAVI {
public:
    CDecAVIAudio() = default;
    ~CDecAVIAudio() override;

    // Video first (the codes of CDecAVI, so a file without video fails with 1006), then
    // the audio; a file without audio opens with HasAudio false.
    int32_t Open(const std::wstring& path) override;
    void Close() override;
    // The audio format block; null without audio or when it could not be read.
    const CAudioFormatBlock* GetAudioFormat() const override;
    // Reads the audio stream's header and format block. A failure is not reported: the
    // reader then has an audio stream and no format block.
    virtual void ReadAudioInfo();

    bool HasAudio() const { return static_cast<bool>(m_audioStream); }
    const avifile::PAVISTREAM& GetAudioStream() const { return m_audioStream; }
    const avifile::AVISTREAMINFO* GetAudioStreamInfo() const { return &m_audioInfo; }
    int64_t GetAudioStart() const;
    // In the stream's samples (for the usual formats one nBlockAlign block each).
    int64_t GetAudioLength() const;
    void SetAudioPosition(int64_t sample) { m_readPosition = sample; }
    int64_t GetAudioPosition() const { return m_readPosition; }
    // Reads stored data at the read position into buffer; bytes holds its capacity on
    // entry and the bytes read on return; the position advances by the samples read.
    // 1007 when the data cannot be read. At or past the end 0 bytes are read.
    int32_t ReadAudio(int64_t& samples, void* buffer, int64_t& bytes);

protected:
    // Walks every stream; the chosen audio stream (the last by default) becomes the audio
    // stream. 1004, 1005.
    int32_t FindAudioStream(const avifile::AVIFILEINFO& info);

private:
    avifile::PAVISTREAM m_audioStream;
    avifile::AVISTREAMINFO m_audioInfo;
    std::optional<CAudioFormatBlock> m_audioFormat;
    int64_t m_readPosition = 0;
};

} // namespace clipwerk::media
