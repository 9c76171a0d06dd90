#pragma once

#include "io/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Walks over a file (chunk headers of a movi list, index entries) read through one block of
// memory: headers that lie in the block cost no read, so a walk costs one read per block
// and not one per chunk, and runs of zeros (a preallocated file whose download stopped, a
// size field that claims a hole) are passed in a read per block or none for a sparse hole.
namespace clipwerk::avifile {

class CBlockReader {
public:
    static constexpr size_t kBlockBytes = 256u << 10;

    explicit CBlockReader(const io::CFileReader& file);

    // The n bytes at pos (n at most kBlockBytes), valid until the next call; null when they
    // are not all in the file, cannot be read, or the user stopped the work.
    const uint8_t* Peek(int64_t pos, size_t n);
    // The first even position at or after pos and before end that is not followed by
    // zeros only, or end. Chunks start at even positions, so the walk resumes there.
    int64_t SkipZeros(int64_t pos, int64_t end);

    // The user asked to stop while the file was read; every later Peek answers null.
    bool Stopped() const { return m_stopped; }

private:
    bool Load(int64_t pos);

    const io::CFileReader& m_file;
    std::vector<uint8_t> m_block;
    int64_t m_blockPos = 0;
    size_t m_blockLen = 0;
    unsigned m_loads = 0;
    bool m_stopped = false;
};

} // namespace clipwerk::avifile
