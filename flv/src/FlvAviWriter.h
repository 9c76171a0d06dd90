#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FlvStream.h"

// The AVI frame rate of frames timestamped first .. last (ms) as scale / rate: (frames - 1)
// frames over the span, reduced; fewer than two frames are 25 frames per second.
void FlvAviFrameRate(uint64_t frames, uint32_t first, uint32_t last, uint32_t& scale, uint32_t& rate);
// The frame rate of frames at these times (milliseconds), from the typical step between
// them; 25 frames per second for fewer than two.
void FlvAviFrameRateOfFrames(const std::vector<int64_t>& times, uint32_t& scale, uint32_t& rate);

// The largest RIFF the writer makes: 4 GiB, the most its 32-bit sizes describe; a video
// larger than that is written as OpenDML. Tests lower it to see the extents on small files;
// 0 restores the default.
void FlvAviSetRiffLimitForTesting(uint64_t bytes);

// A single-stream AVI file laid out byte by byte: the header lists, one "00dc" chunk per
// frame in "movi", then "idx1". Counts, sizes and the frame rate are patched by Finish.
//
// A video planned past the RIFF limit is written as OpenDML instead: the header lists also
// hold a super index ("indx") and "LIST odml" with the total frame count, and the frames go
// into RIFF extents of at most 1 GiB ("AVI " first, then "AVIX"), each movi ending with its
// "ix00" chunk index; the first RIFF keeps an "idx1" of its own frames for older readers.
class CFlvAviWriter {
public:
    CFlvAviWriter();
    // Before Begin: the bytes and frames the file is expected to hold (an estimate that may
    // be a little low); a file expected near or past the RIFF limit is laid out as OpenDML.
    void Plan(uint64_t bytes, uint64_t frames);
    // Creates the file and writes everything up to and including "movi".
    bool Begin(const std::wstring& path, uint32_t codec, uint32_t width, uint32_t height);
    void WriteFrame(const uint8_t* header, int headerCount, const uint8_t* payload, uint64_t payloadCount,
                    bool keyFrame);
    // Writes "idx1" of the frames of the first RIFF; returns its size including its 8-byte
    // chunk header.
    uint32_t WriteIndex(uint32_t frames);
    // Writes the index, patches the header fields from the frame timestamps and closes.
    // False when any write to the file failed.
    bool Finish(const std::vector<int64_t>& timestamps);
    // Closes and removes the file.
    void Discard() { m_file.Discard(); }

    // True when a frame of this many bytes would take an AVI 1.0 file past what its 32-bit
    // sizes (one RIFF, idx1) can describe; never for an OpenDML file.
    bool WouldOverflow(uint64_t frameBytes) const;

    int LastError() const { return m_file.LastError(); }
    bool HasFailed() const { return m_failed; }

private:
    struct IndexEntry {
        uint32_t flags;
        uint32_t offset; // from the "movi" FourCC of its RIFF
        uint32_t size;
    };
    struct Extent {
        uint64_t riffAt;     // "RIFF" of the extent
        uint64_t moviAt;     // "LIST" of its movi
        size_t firstFrame;   // index of its first frame in m_index
        uint64_t ixAt = 0;   // its "ix00" chunk, once written
        uint32_t ixBytes = 0;
    };

    CFlvWriteStream m_file;
    uint32_t m_codec = 0;
    uint64_t m_moviSize = 0; // of the current RIFF's movi
    std::vector<IndexEntry> m_index;
    bool m_failed = false;

    bool m_openDml = false;
    uint32_t m_superEntries = 0;
    uint64_t m_limit = 0;
    std::vector<Extent> m_extents;

    void Put(const void* bytes, size_t n);
    void PutLE32(uint32_t v);
    void PutFourCC(const char* cc) { Put(cc, 4); }
    void PatchLE32(uint64_t at, uint32_t v);

    uint64_t HeaderBytes() const;
    void StartExtent();
    void EndExtent();
};
