#pragma once

#include "AviFile.h"
#include "io/FileIo.h"
#include "SampleIndex.h"

#include <vector>

// Reading side of the service: what an AVI or WAV file holds, as the readers present it.
namespace clipwerk::avifile {

// A palette change of a video stream: a "##pc" chunk, stored before the frame it first
// applies to.
struct PaletteChangeEntry {
    int64_t offset; // file position of the payload
    uint32_t size;
    int64_t sample; // the frame it applies from, counted from the stream's first
};

struct ReadStream {
    AVISTREAMINFO info;
    std::vector<uint8_t> format; // the format block as stored
    CSampleIndex index;
    std::vector<PaletteChangeEntry> palette; // in stream order
};

enum class IndexSource {
    None,     // no stream data at all
    OpenDml,  // indx super indexes and their ix## chunk indexes
    Idx1,     // the AVI 1.0 index
    Scan,     // rebuilt by walking the movi lists (index missing or damaged)
    Wave,     // the data chunk of a WAV file
};

struct ParsedFile {
    AVIFILEINFO info;
    std::vector<ReadStream> streams;
    IndexSource indexSource = IndexSource::None;
    bool idx1Absolute = false; // idx1 offsets counted from the file start, not from movi
};

// Reads the headers and builds the sample index of an AVI file ("RIFF" "AVI ", with any
// "RIFF" "AVIX" extents) or of a WAV file ("RIFF" "WAVE").
AviResult ParseMediaFile(const io::CFileReader& file, ParsedFile& out);
AviResult ParseAviFile(const io::CFileReader& file, ParsedFile& out);
AviResult ParseWavFile(const io::CFileReader& file, ParsedFile& out);

// MPEG audio that a writer stored with nAvgBytesPerSec 0 (VBR): the byte rate set in the
// format block from the bytes and the duration they play for, so that every reader of the
// block and every file written from it gets a usable rate. Other formats, and a block that
// has a rate, are left as they are.
void SetMissingByteRate(std::vector<uint8_t>& format, int64_t bytes, double seconds);

// Payload sizes in these files are 32-bit; no single header list we read into memory may
// be larger than this.
constexpr int64_t kMaxHeaderBytes = 64 << 20;

} // namespace clipwerk::avifile
