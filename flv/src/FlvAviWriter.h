#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FlvStream.h"

// The AVI frame rate of frames timestamped first .. last (ms) as scale / rate: (frames - 1)
// frames over the span, reduced; fewer than two frames are 25 frames per second.
void FlvAviFrameRate(uint64_t frames, uint32_t first, uint32_t last, uint32_t& scale, uint32_t& rate);

// A single-stream AVI file laid out byte by byte: the header lists, one "00dc" chunk per
// frame in "movi", then "idx1". Counts, sizes and the frame rate are patched by Finish.
class CFlvAviWriter {
public:
    // Creates the file and writes the 224 bytes up to and including "movi".
    bool Begin(const std::wstring& path, uint32_t codec, uint32_t width, uint32_t height);
    void WriteFrame(const uint8_t* header, int headerCount, const uint8_t* payload, uint64_t payloadCount,
                    bool keyFrame);
    // Writes "idx1"; returns its size including its 8-byte chunk header.
    uint32_t WriteIndex(uint32_t frames);
    // Writes the index, patches the header fields from the frame timestamps and closes.
    // False when any write to the file failed.
    bool Finish(const std::vector<uint32_t>& timestamps);
    // Closes and removes the file.
    void Discard() { m_file.Discard(); }

    // True when a frame of this many bytes would take the file past what the 32-bit sizes
    // of an AVI file (one RIFF, idx1) can describe.
    bool WouldOverflow(uint64_t frameBytes) const;

    int LastError() const { return m_file.LastError(); }
    bool HasFailed() const { return m_failed; }

private:
    struct IndexEntry {
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };

    CFlvWriteStream m_file;
    uint32_t m_codec = 0;
    uint64_t m_moviSize = 0;
    std::vector<IndexEntry> m_index;
    bool m_failed = false;

    void Put(const void* bytes, size_t n);
    void PutLE32(uint32_t v);
    void PutFourCC(const char* cc) { Put(cc, 4); }
    void PatchLE32(uint64_t at, uint32_t v);
};
