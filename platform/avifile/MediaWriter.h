#pragma once

#include "AviFile.h"
#include "io/FileIo.h"

#include <memory>
#include <string>
#include <vector>

// Writing side of the service: an AVI writer and a WAV writer behind one small interface.
namespace clipwerk::avifile {

struct WriteStream {
    AVISTREAMINFO info;
    std::vector<uint8_t> format;
    bool formatSet = false;
    int64_t length = 0;   // samples written
    int64_t bytes = 0;    // payload bytes written
    uint32_t largest = 0; // largest chunk
};

class CMediaWriter {
public:
    virtual ~CMediaWriter() = default;

    // Creates (or truncates) the file.
    virtual AviResult Create(const std::wstring& path) = 0;
    virtual AviResult AddStream(const AVISTREAMINFO& info, int& index) = 0;
    virtual AviResult SetFormat(int stream, const uint8_t* data, size_t size) = 0;
    // Appends one chunk; samplesWritten is the growth of the stream's length.
    virtual AviResult Write(int stream, const uint8_t* data, size_t size, bool key, int64_t& samplesWritten) = 0;
    // Appends a palette change ("##pc", an AVIPALCHANGE) to a video stream: it applies from
    // the stream's next frame. Only AVI files hold them.
    virtual AviResult WritePaletteChange(int stream, const uint8_t* data, size_t size)
    {
        (void)stream;
        (void)data;
        (void)size;
        return AVIERR_UNSUPPORTED;
    }
    // About how many payload bytes the streams will bring, before the first Write: a WAV
    // writer lays out a file that may pass 4 GiB so that it can become an RF64 file.
    virtual void ExpectBytes(int64_t bytes) { (void)bytes; }
    // Completes the file; when that fails the file is removed.
    virtual AviResult Finish() = 0;
    // Closes and removes the file.
    virtual void Abandon() = 0;

    int StreamCount() const { return static_cast<int>(m_streams.size()); }
    const WriteStream& Stream(int i) const { return m_streams[static_cast<size_t>(i)]; }

protected:
    // The one stream of a file that holds only sound: refused when the file has one already
    // or info is not sound.
    AviResult AddSoundOnlyStream(const AVISTREAMINFO& info, int& index)
    {
        if (!m_streams.empty() || info.fccType != streamtypeAUDIO) {
            return AVIERR_UNSUPPORTED;
        }
        WriteStream s;
        s.info = info;
        m_streams.push_back(s);
        index = 0;
        return AVIERR_OK;
    }

    std::vector<WriteStream> m_streams;
};

// The end of a writer's output: a failed file never reaches the output name (the name keeps
// what it had), a good one is moved there. AVIERR_OK, or AVIERR_FILEWRITE.
inline AviResult CloseOrDiscard(io::CFileWriter& out, bool failed)
{
    if (failed) {
        out.Discard();
        return AVIERR_FILEWRITE;
    }
    return out.Close() == 0 ? AVIERR_OK : AVIERR_FILEWRITE;
}

std::unique_ptr<CMediaWriter> CreateAviWriter();
std::unique_ptr<CMediaWriter> CreateWavWriter();
// Raw AAC frames, one per chunk, written as an ADTS stream (a ".aac" file).
std::unique_ptr<CMediaWriter> CreateAdtsWriter();

// A RIFF of an AVI file is closed and the next one ("AVIX") started before it would grow
// past this size; 1 GiB keeps the first RIFF readable by AVI 1.0 readers.
constexpr int64_t kDefaultRiffLimit = int64_t{1} << 30;
// Test hook: the limit for AVI files created from now on (0 restores the default).
void SetRiffLimitForTesting(int64_t bytes);
// The limit for AVI files created now: a plan of an output lays it out by it.
int64_t RiffLimit();

} // namespace clipwerk::avifile
