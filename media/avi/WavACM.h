#pragma once

#include "acm/Acm.h"

#include <array>
#include <cstdint>
#include <memory>

namespace clipwerk::media {

// The audio formats of a WAV file being written: the format of the file, its PCM
// counterpart, and the stream between them that counts the samples of stored bytes.
class CWavACM {
public:
    static constexpr size_t kFormatHolder = 256;

    enum class Failure { None, NoFormat, FormatTooLarge, UnsupportedFormat };

    CWavACM() = default;
    virtual ~CWavACM() = default;

    // Holds a copy of the file's format block (18 + cbSize bytes; a 16-byte block counts
    // as cbSize 0). A block that would not fit the 256-byte holder, or that is shorter than
    // its cbSize says, is refused: no format is held and PrepareFormats fails with
    // FormatTooLarge or UnsupportedFormat. Null holds none.
    bool SetFileFormat(const uint8_t* block, size_t size);
    // Sets the PCM counterpart (a PCM file format becomes plain PCM) and zeroes the bytes
    // written.
    bool PrepareFormats();
    Failure LastFailure() const { return m_failure; }
    // cbSize + 18 with a compressed file format, otherwise 16.
    uint32_t GetFormatChunkSize() const;
    const uint8_t* FileFormat() const { return m_fileFormat ? m_fileFormat->data() : nullptr; }
    const acm::WaveFormat& PcmFormat() const { return m_pcm; }
    bool OpenConverter();
    // Samples in the bytes written so far.
    uint64_t GetSampleCount() const;
    void AddBytesWritten(int64_t bytes) { m_bytesWritten += bytes; }
    int64_t BytesWritten() const { return m_bytesWritten; }
    // Back to no formats, no stream, nothing written.
    void Reset();

private:
    acm::WaveFormat m_pcm;  // unset while its tag is not PCM
    std::unique_ptr<std::array<uint8_t, kFormatHolder>> m_fileFormat;
    Failure m_refusal = Failure::None; // why the last SetFileFormat refused its block
    acm::HACMSTREAM m_stream;
    int64_t m_bytesWritten = 0;
    Failure m_failure = Failure::None;
};

} // namespace clipwerk::media
