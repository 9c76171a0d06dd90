#pragma once

#include "mmio/MmioApi.h"

#include <cstdint>
#include <string>

namespace clipwerk::media {

// Lays out the chunks of a WAV file: RIFF "WAVE" with "fmt ", "fact" and "data".
class CMMio {
public:
    CMMio();
    virtual ~CMMio();
    CMMio(const CMMio&) = delete;
    CMMio& operator=(const CMMio&) = delete;

    // Creates the file and starts the RIFF chunk and a format chunk of the given size. With
    // room for 64-bit sizes, a 28-byte JUNK chunk is kept before the format: a file that
    // passes 4 GiB becomes an RF64 file when it is finished (its JUNK the ds64 chunk);
    // without, the data stops short of 4 GiB.
    bool Create(const std::wstring& path, uint32_t formatChunkSize, bool roomFor64 = false);
    // Bytes written at the position; 0 on failure.
    int64_t Write(const void* data, int64_t size);
    // Ends the format chunk, writes the fact chunk with count and starts the data chunk.
    bool BeginData(uint32_t count);
    bool HasData() const { return m_dataStarted; }
    // Sample-data bytes the data chunk can still take before the RIFF size field overflows.
    int64_t DataRoom(int64_t dataBytes) const;
    // Ends the data and RIFF chunks, then rewrites the fact chunk's count (sampleFrames, at
    // most 32 bits of it; an RF64 file keeps all of it in its ds64 chunk).
    bool FinishFile(uint64_t sampleFrames);
    // Test hook: a file with room for 64-bit sizes becomes RF64 past this many bytes instead
    // of 4 GiB (0 restores that).
    static void SetRf64LimitForTesting(int64_t bytes);
    static int64_t Rf64LimitForTesting();
    // Closes the file; false when any write of the file failed.
    bool Close();
    // Closes the file and drops it: nothing reaches its name.
    void Discard();
    bool IsOpen() const { return static_cast<bool>(m_file); }

private:
    bool FinishRf64(int64_t end, uint64_t sampleFrames, uint32_t count);

    std::wstring m_path;
    mmio::HMMIO m_file;
    mmio::MMCKINFO m_riff;
    mmio::MMCKINFO m_format;
    mmio::MMCKINFO m_data;
    mmio::MMCKINFO m_fact;
    bool m_dataStarted = false;
    bool m_roomFor64 = false;
};

} // namespace clipwerk::media
