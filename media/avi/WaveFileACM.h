#pragma once

#include "AudioFormatBlock.h"
#include "MMio.h"
#include "WavACM.h"

#include <string>

namespace clipwerk::media {

// Writes a WAV file whose sample data is passed through as stored: RIFF "WAVE" with
// "fmt " (16 bytes for PCM, the whole block otherwise), "fact" (the sample count) and
// "data". Call SetFormat, Create, WriteRaw any number of times, Close.
class CWaveFileACM {
public:
    enum class Failure {
        None,
        AlreadyOpen,
        NoFormat,          // Create without SetFormat
        FormatTooLarge,    // the format block does not fit 256 bytes
        UnsupportedFormat, // a damaged block, or a compressed format whose samples cannot be counted
        SameAsInput,       // the path is a file that an open reader reads
        CannotCreate,      // the file cannot be created or its headers not written
    };

    CWaveFileACM() = default;
    virtual ~CWaveFileACM();
    CWaveFileACM(const CWaveFileACM&) = delete;
    CWaveFileACM& operator=(const CWaveFileACM&) = delete;

    // The format of the file to write; null holds none. False when the block is refused
    // (larger than 256 bytes): Create then fails with FormatTooLarge.
    bool SetFormat(const CAudioFormatBlock* format);
    bool SetFormat(const uint8_t* block, size_t size);
    // Creates the file and writes everything up to the sample data. An unknown compressed
    // format fails before any file is made. expectedBytes: about how much sample data will
    // follow; a file that may pass 4 GiB is laid out so that it can become an RF64 file.
    bool Create(const std::wstring& path, int64_t expectedBytes = 0);
    // The bytes Create's headers take beyond a plain RIFF file's for expectedBytes: the JUNK
    // chunk kept for 64-bit sizes (0 where the data stays well under 4 GiB).
    static int64_t RoomFor64Bytes(int64_t expectedBytes);
    Failure LastFailure() const { return m_failure; }
    // Appends n bytes of sample data; n on success, 0 when not open, n is 0, the file takes
    // fewer bytes, or the data would outgrow what a RIFF file's 32-bit sizes can hold.
    int64_t WriteRaw(const void* data, int64_t n);
    // Finishes the file (sizes, fact count) and closes it; safe on a closed writer. True
    // when the file is complete under its name. A file that cannot be finished never
    // reaches the name (a file there before stays as it was), so none looks complete.
    bool Close();
    // Drops the file being written, for a failed run: nothing reaches the name.
    void Discard();
    bool IsOpen() const { return m_file.IsOpen(); }

private:
    bool Fail(Failure failure);

    bool m_writeMode = false;
    CWavACM m_converter;
    CMMio m_file;
    std::wstring m_path;
    Failure m_failure = Failure::None;
};

} // namespace clipwerk::media
