#pragma once

#include <cstdint>
#include <memory>
#include <string>

// RIFF chunk I/O over the platform's file classes: a file with a current position,
// chunk headers written where the position is, sizes fixed up when a chunk is left.
// A chunk header is a four-character id and a 32-bit little-endian size; "RIFF" and
// "LIST" chunks start their data with a four-character form type; chunk data is padded
// to an even length. Positions are 64-bit; a chunk that would outgrow the 32-bit size
// field is refused when it is left, never written with a wrapped size.
namespace clipwerk::mmio {

// Open flags.
inline constexpr uint32_t MMIO_READ = 0x0;
inline constexpr uint32_t MMIO_WRITE = 0x1;
inline constexpr uint32_t MMIO_READWRITE = 0x2;
inline constexpr uint32_t MMIO_CREATE = 0x1000;
inline constexpr uint32_t MMIO_ALLOCBUF = 0x10000;
// Chunk flags.
inline constexpr uint32_t MMIO_FINDCHUNK = 0x10;
inline constexpr uint32_t MMIO_FINDRIFF = 0x20;
inline constexpr uint32_t MMIO_FINDLIST = 0x40;
inline constexpr uint32_t MMIO_CREATERIFF = 0x20;
inline constexpr uint32_t MMIO_CREATELIST = 0x40;
inline constexpr uint32_t MMIO_DIRTY = 0x10000000; // size must be fixed up on ascend
inline constexpr uint32_t MMIO_EMPTYBUF = 0x10;
inline constexpr uint32_t MMIO_DISCARD = 0x100; // mmioClose: drop a created file, keep the name as it was

// Results: 0 on success, otherwise one of these.
inline constexpr uint32_t MMIOERR_CANNOTOPEN = 259;
inline constexpr uint32_t MMIOERR_CANNOTCLOSE = 260;
inline constexpr uint32_t MMIOERR_CANNOTREAD = 261;
inline constexpr uint32_t MMIOERR_CANNOTWRITE = 262;
inline constexpr uint32_t MMIOERR_CANNOTSEEK = 263;
inline constexpr uint32_t MMIOERR_CANNOTEXPAND = 264;
inline constexpr uint32_t MMIOERR_CHUNKNOTFOUND = 265;

enum class Origin { Set, Current, End };

struct MMCKINFO {
    uint32_t ckid = 0;
    uint32_t cksize = 0;       // data bytes, without the pad byte
    uint32_t fccType = 0;      // form type of "RIFF" and "LIST" chunks
    int64_t dwDataOffset = 0;  // file position of the data (of the form type for RIFF/LIST)
    uint32_t dwFlags = 0;
};

class CMmioFile;
struct CMmioFileDelete {
    void operator()(CMmioFile* file) const;
};
using HMMIO = std::unique_ptr<CMmioFile, CMmioFileDelete>;

// MMIO_READ opens an existing file read-only. MMIO_CREATE (with MMIO_WRITE or
// MMIO_READWRITE) starts a new file (see mmioClose); it can be read back as it is written.
// Writes are buffered in either case, so MMIO_ALLOCBUF is accepted and changes nothing.
// Null when the file cannot be opened.
HMMIO mmioOpen(const std::wstring& path, uint32_t flags);
// Bytes read or written at the position, which advances by them; -1 on failure.
int64_t mmioRead(CMmioFile& file, void* data, int64_t size);
int64_t mmioWrite(CMmioFile& file, const void* data, int64_t size);
// The new position, or -1 when it would be negative.
int64_t mmioSeek(CMmioFile& file, int64_t offset, Origin origin);
// Writes a chunk header at the position, marks the chunk dirty and leaves the position
// at its data (after the form type for MMIO_CREATERIFF and MMIO_CREATELIST).
uint32_t mmioCreateChunk(CMmioFile& file, MMCKINFO& chunk, uint32_t flags);
// Leaves a chunk: a dirty chunk gets its size (position − data offset) written into its
// header and a pad byte when odd; the position moves past the chunk and its pad byte.
uint32_t mmioAscend(CMmioFile& file, MMCKINFO& chunk, uint32_t flags);
// Finds a chunk from the position on, inside parent when given: MMIO_FINDCHUNK by id,
// MMIO_FINDRIFF / MMIO_FINDLIST by form type, no flag: the chunk at the position. The
// position is left at the found chunk's data (after a form type).
uint32_t mmioDescend(CMmioFile& file, MMCKINFO& chunk, const MMCKINFO* parent, uint32_t flags);
uint32_t mmioFlush(CMmioFile& file, uint32_t flags);
// Flushes and closes; the handle is reset. A created file reaches its name only now (it
// is written beside it until then). 0, or MMIOERR_CANNOTWRITE when any write of the
// file's life failed or it could not be put in place. With MMIO_DISCARD a created file is
// dropped instead and the name keeps what it had.
uint32_t mmioClose(HMMIO& file, uint32_t flags);

} // namespace clipwerk::mmio
