#include "MmioApi.h"

#include "io/Endian.h"
#include "io/FileIo.h"

#include <algorithm>
#include <vector>

namespace clipwerk::mmio {

class CMmioFile {
public:
    bool OpenRead(const std::wstring& path) { return m_reader.Open(path) == 0; }
    bool Create(const std::wstring& path)
    {
        if (m_writer.Create(path) != 0) {
            return false;
        }
        m_writing = true;
        m_path = path;
        return true;
    }

    int64_t Size() const { return m_writing ? m_writer.Position() : m_reader.Size(); }
    int64_t Position() const { return m_pos; }
    void SetPosition(int64_t pos) { m_pos = pos; }

    int64_t Read(void* data, int64_t size)
    {
        if (size < 0) {
            return -1;
        }
        // Written bytes are read back from the output being written, not from its name.
        const int64_t n = m_writing ? m_writer.ReadBackAt(m_pos, data, static_cast<size_t>(size))
                                    : m_reader.ReadSomeAt(m_pos, data, static_cast<size_t>(size));
        if (n > 0) {
            m_pos += n;
        }
        return n;
    }

    int64_t Write(const void* data, int64_t size)
    {
        if (!m_writing || size < 0) {
            return -1;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        int64_t end = m_writer.Position();
        if (m_pos > end) {
            // Writing past the end fills the gap with zeros, as a seek past the end implies.
            const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(m_pos - end, 1 << 16)), 0);
            while (end < m_pos) {
                const auto n = static_cast<size_t>(std::min<int64_t>(m_pos - end, static_cast<int64_t>(zeros.size())));
                if (!m_writer.Write(zeros.data(), n)) {
                    return -1;
                }
                end += static_cast<int64_t>(n);
            }
        }
        const int64_t overlap = std::min(size, end - m_pos);
        if (overlap > 0 && !m_writer.WriteAt(m_pos, bytes, static_cast<size_t>(overlap))) {
            return -1;
        }
        if (size > overlap && !m_writer.Write(bytes + overlap, static_cast<size_t>(size - overlap))) {
            return -1;
        }
        m_pos += size;
        return size;
    }

    bool Flush() { return m_writing ? m_writer.Flush() : true; }
    bool Close()
    {
        m_reader.Close();
        return m_writing ? m_writer.Close() == 0 : true;
    }
    void Discard()
    {
        m_reader.Close();
        m_writer.Discard();
    }

private:
    io::CFileReader m_reader;
    io::CFileWriter m_writer;
    std::wstring m_path;
    bool m_writing = false;
    int64_t m_pos = 0;
};

namespace {

constexpr uint32_t kRiff = io::FourCC("RIFF");
constexpr uint32_t kList = io::FourCC("LIST");

bool ReadAt(CMmioFile& file, int64_t pos, uint8_t* out, int64_t size)
{
    file.SetPosition(pos);
    return file.Read(out, size) == size;
}

} // namespace

void CMmioFileDelete::operator()(CMmioFile* file) const { delete file; }

HMMIO mmioOpen(const std::wstring& path, uint32_t flags)
{
    HMMIO file(new CMmioFile);
    if ((flags & MMIO_CREATE) != 0) {
        if ((flags & (MMIO_WRITE | MMIO_READWRITE)) == 0 || !file->Create(path)) {
            return nullptr;
        }
        return file;
    }
    // Existing files are only ever read; an input is never opened for writing.
    if ((flags & (MMIO_WRITE | MMIO_READWRITE)) != 0 || !file->OpenRead(path)) {
        return nullptr;
    }
    return file;
}

int64_t mmioRead(CMmioFile& file, void* data, int64_t size) { return file.Read(data, size); }

int64_t mmioWrite(CMmioFile& file, const void* data, int64_t size) { return file.Write(data, size); }

int64_t mmioSeek(CMmioFile& file, int64_t offset, Origin origin)
{
    const int64_t base = origin == Origin::Set ? 0 : origin == Origin::Current ? file.Position() : file.Size();
    const int64_t pos = base + offset;
    if (pos < 0) {
        return -1;
    }
    file.SetPosition(pos);
    return pos;
}

uint32_t mmioCreateChunk(CMmioFile& file, MMCKINFO& chunk, uint32_t flags)
{
    uint8_t header[12];
    int64_t headerSize = 8;
    if ((flags & MMIO_CREATERIFF) != 0) {
        chunk.ckid = kRiff;
    } else if ((flags & MMIO_CREATELIST) != 0) {
        chunk.ckid = kList;
    }
    io::PutLE32(header, chunk.ckid);
    io::PutLE32(header + 4, chunk.cksize);
    if (chunk.ckid == kRiff || chunk.ckid == kList) {
        io::PutLE32(header + 8, chunk.fccType);
        headerSize = 12;
    }
    const int64_t start = file.Position();
    if (file.Write(header, headerSize) != headerSize) {
        return MMIOERR_CANNOTWRITE;
    }
    chunk.dwDataOffset = start + 8;
    chunk.dwFlags = MMIO_DIRTY;
    return 0;
}

uint32_t mmioAscend(CMmioFile& file, MMCKINFO& chunk, uint32_t /*flags*/)
{
    if ((chunk.dwFlags & MMIO_DIRTY) != 0) {
        const int64_t size = file.Position() - chunk.dwDataOffset;
        if (chunk.dwDataOffset < 8 || size < 0) {
            return MMIOERR_CANNOTSEEK;
        }
        if (size > 0xFFFFFFFFLL) {
            return MMIOERR_CANNOTEXPAND;
        }
        if ((size & 1) != 0) {
            const uint8_t pad = 0;
            if (file.Write(&pad, 1) != 1) {
                return MMIOERR_CANNOTWRITE;
            }
        }
        uint8_t field[4];
        io::PutLE32(field, static_cast<uint32_t>(size));
        file.SetPosition(chunk.dwDataOffset - 4);
        if (file.Write(field, 4) != 4) {
            return MMIOERR_CANNOTWRITE;
        }
        chunk.cksize = static_cast<uint32_t>(size);
        chunk.dwFlags &= ~MMIO_DIRTY;
    }
    file.SetPosition(chunk.dwDataOffset + chunk.cksize + (chunk.cksize & 1));
    return 0;
}

uint32_t mmioDescend(CMmioFile& file, MMCKINFO& chunk, const MMCKINFO* parent, uint32_t flags)
{
    const int64_t fileEnd = file.Size();
    int64_t end = fileEnd;
    if (parent != nullptr) {
        end = std::min(end, parent->dwDataOffset + static_cast<int64_t>(parent->cksize));
    }
    int64_t pos = file.Position();
    // Every step moves forward by at least one header, so the search ends at the limit.
    while (pos + 8 <= end) {
        uint8_t header[12];
        if (!ReadAt(file, pos, header, 8)) {
            return MMIOERR_CANNOTREAD;
        }
        MMCKINFO found;
        found.ckid = io::GetLE32(header);
        found.cksize = io::GetLE32(header + 4);
        found.dwDataOffset = pos + 8;
        const bool isForm = found.ckid == kRiff || found.ckid == kList;
        if (isForm) {
            if (pos + 12 > end || !ReadAt(file, pos + 8, header + 8, 4)) {
                return MMIOERR_CHUNKNOTFOUND;
            }
            found.fccType = io::GetLE32(header + 8);
        }
        bool match = false;
        if ((flags & MMIO_FINDCHUNK) != 0) {
            match = found.ckid == chunk.ckid;
        } else if ((flags & MMIO_FINDRIFF) != 0) {
            match = found.ckid == kRiff && found.fccType == chunk.fccType;
        } else if ((flags & MMIO_FINDLIST) != 0) {
            match = found.ckid == kList && found.fccType == chunk.fccType;
        } else {
            match = true;
        }
        if (match) {
            chunk = found;
            file.SetPosition(found.dwDataOffset + (isForm ? 4 : 0));
            return 0;
        }
        pos = found.dwDataOffset + static_cast<int64_t>(found.cksize) + (found.cksize & 1);
    }
    file.SetPosition(pos);
    return MMIOERR_CHUNKNOTFOUND;
}

uint32_t mmioFlush(CMmioFile& file, uint32_t /*flags*/) { return file.Flush() ? 0 : MMIOERR_CANNOTWRITE; }

uint32_t mmioClose(HMMIO& file, uint32_t flags)
{
    if (!file) {
        return 0;
    }
    if ((flags & MMIO_DISCARD) != 0) {
        file->Discard();
        file.reset();
        return 0;
    }
    const bool ok = file->Close();
    file.reset();
    return ok ? 0 : MMIOERR_CANNOTWRITE;
}

} // namespace clipwerk::mmio
