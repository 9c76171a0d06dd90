#include "RiffParse.h"

#include "BlockReader.h"
#include "io/Endian.h"
#include "KeyFrames.h"
#include "Palette.h"

#include <algorithm>
#include <set>

// AVI reading: the first RIFF "AVI " holds hdrl (avih, one strl per stream), a movi list and
// usually idx1; OpenDML files continue in RIFF "AVIX" extents, each with its own movi list,
// and index every stream through an indx super index pointing at ix## chunk indexes.
namespace clipwerk::avifile {

using io::FourCC;
using io::GetLE16;
using io::GetLE32;
using io::GetLE64;

AviResult ParseMediaFile(const io::CFileReader& file, ParsedFile& out)
{
    uint8_t head[12];
    if (file.Size() < 12 || !file.ReadAt(0, head, sizeof head)) {
        return AVIERR_BADFORMAT;
    }
    const uint32_t riff = GetLE32(head);
    const uint32_t form = GetLE32(head + 8);
    if (riff == FourCC("RIFF") && form == FourCC("AVI ")) {
        return ParseAviFile(file, out);
    }
    // WAV files past 4 GiB are RF64 (EBU) or BW64 (ITU) files.
    if ((riff == FourCC("RIFF") || riff == FourCC("RF64") || riff == FourCC("BW64")) && form == FourCC("WAVE")) {
        return ParseWavFile(file, out);
    }
    return AVIERR_BADFORMAT;
}

namespace {

constexpr uint32_t kLIST = FourCC("LIST");
constexpr uint32_t kRIFF = FourCC("RIFF");
constexpr size_t kMaxStreams = 100;
constexpr size_t kPcmWaveFormatSize = 16; // chunk ids carry the stream number as two decimal digits
constexpr uint32_t kIndexOfIndexes = 0x00;
constexpr uint32_t kIndexOfChunks = 0x01;
constexpr uint32_t kIndexSubField = 0x01; // two-field index: three longs an entry
constexpr size_t kIdx1Probes = 32;        // idx1 entries checked against their chunks
// At 16 bytes an entry, 2 GiB of index: days of video. A file that claims more (a few GiB of
// empty chunks) is refused rather than allowed to exhaust the memory.
constexpr size_t kMaxIndexEntries = size_t{1} << 27;

// Stream number of a data chunk id ("01wb" → 1), or -1 for anything else (lists, JUNK,
// ix## indexes, palette changes "##pc").
int StreamOfChunk(uint32_t id)
{
    const auto c0 = static_cast<char>(id & 0xFF);
    const auto c1 = static_cast<char>((id >> 8) & 0xFF);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') {
        return -1;
    }
    const auto c2 = static_cast<char>((id >> 16) & 0xFF);
    const auto c3 = static_cast<char>((id >> 24) & 0xFF);
    if ((c2 == 'p' && c3 == 'c') || (c2 == 'i' && c3 == 'x')) {
        return -1;
    }
    return (c0 - '0') * 10 + (c1 - '0');
}

// Stream number of a palette change chunk id ("00pc" → 0), or -1.
int StreamOfPaletteChunk(uint32_t id)
{
    const auto c0 = static_cast<char>(id & 0xFF);
    const auto c1 = static_cast<char>((id >> 8) & 0xFF);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9' || ((id >> 16) & 0xFF) != 'p' || ((id >> 24) & 0xFF) != 'c') {
        return -1;
    }
    return (c0 - '0') * 10 + (c1 - '0');
}

// Walks the chunks of an in-memory list. A chunk that claims more than the list holds ends
// the walk: what came before it is kept (a stream without its strh is still refused).
template <typename F>
void ForEachChunk(const uint8_t* data, size_t size, F&& visit)
{
    size_t p = 0;
    while (p + 8 <= size) {
        const uint32_t id = GetLE32(data + p);
        const size_t chunk = GetLE32(data + p + 4);
        if (chunk > size - p - 8) {
            return;
        }
        visit(id, data + p + 8, chunk);
        p += 8 + chunk + (chunk & 1);
    }
}

struct MoviRange {
    int64_t begin; // first chunk header
    int64_t end;
};

struct StreamHeaders {
    ReadStream stream;
    bool haveHeader = false;
    std::vector<uint8_t> indx; // payload of the stream's indx chunk, if any
};

class CAviParser {
public:
    CAviParser(const io::CFileReader& file, ParsedFile& out)
        : m_file(file), m_blocks(file), m_size(file.Size()), m_out(out)
    {
    }

    AviResult Run()
    {
        AviResult r = WalkTopLevel();
        if (m_blocks.Stopped()) {
            return AVIERR_USERABORT;
        }
        if (r != AVIERR_OK) {
            return r;
        }
        if (!m_haveHdrl) {
            return AVIERR_BADFORMAT;
        }
        for (StreamHeaders& s : m_streams) {
            if (!s.haveHeader || !FormatLongEnough(s.stream)) {
                return AVIERR_BADFORMAT;
            }
        }
        r = BuildIndex();
        if (m_blocks.Stopped()) {
            return AVIERR_USERABORT;
        }
        if (r != AVIERR_OK) {
            return r;
        }
        Publish();
        return AVIERR_OK;
    }

private:
    // A video format is at least a BITMAPINFOHEADER; a sound format at least the 16 bytes
    // of a PCMWAVEFORMAT (what PCM streams store; the others add cbSize and more). A stream
    // without them cannot be read, nor copied into a file that could.
    static bool FormatLongEnough(const ReadStream& s)
    {
        if (s.info.fccType == streamtypeVIDEO) {
            return s.format.size() >= kBitmapInfoHeaderSize;
        }
        if (s.info.fccType == streamtypeAUDIO) {
            return s.format.size() >= kPcmWaveFormatSize;
        }
        return true;
    }

    // ---- RIFF structure -------------------------------------------------------------------
    AviResult WalkTopLevel()
    {
        int64_t pos = 0;
        bool first = true;
        while (pos + 12 <= m_size) {
            const uint8_t* head = m_blocks.Peek(pos, 12);
            if (head == nullptr) {
                return AVIERR_FILEREAD;
            }
            const uint32_t size = GetLE32(head + 4);
            if (GetLE32(head) != kRIFF || GetLE32(head + 8) != (first ? FourCC("AVI ") : FourCC("AVIX"))) {
                if (first) {
                    return AVIERR_BADFORMAT;
                }
                break; // trailing bytes after the last extent
            }
            // Streaming writers leave 0 or all bits set; a truncated file ends early.
            int64_t end = pos + 8 + static_cast<int64_t>(size);
            if (size == 0 || size == 0xFFFFFFFFu || end > m_size) {
                end = m_size;
            }
            const AviResult r = WalkRiff(pos + 12, end, first);
            if (r != AVIERR_OK) {
                return r;
            }
            if (!first) {
                m_hasExtents = true;
            }
            first = false;
            pos = end + (end & 1);
        }
        return AVIERR_OK;
    }

    AviResult WalkRiff(int64_t pos, int64_t end, bool first)
    {
        while (pos + 8 <= end) {
            const size_t want = pos + 12 <= end ? 12 : 8;
            const uint8_t* head = m_blocks.Peek(pos, want);
            if (head == nullptr) {
                return AVIERR_FILEREAD;
            }
            const uint32_t id = GetLE32(head);
            const uint32_t size = GetLE32(head + 4);
            if (id == 0 && size == 0) {
                pos = m_blocks.SkipZeros(pos, end); // preallocated space or a hole
                continue;
            }
            const int64_t payloadEnd = pos + 8 + static_cast<int64_t>(size);
            const bool truncated = payloadEnd > end;
            if (id == kLIST && want == 12 && size >= 4) {
                const uint32_t type = GetLE32(head + 8);
                if (type == FourCC("hdrl") && first && !m_haveHdrl) {
                    if (truncated) {
                        return AVIERR_BADFORMAT;
                    }
                    const AviResult r = ReadHeaderList(pos + 12, size - 4);
                    if (r != AVIERR_OK) {
                        return r;
                    }
                } else if (type == FourCC("movi")) {
                    if (first && m_moviBase < 0) {
                        m_moviBase = pos + 8;
                    }
                    m_movi.push_back({pos + 12, std::min(payloadEnd, end)});
                }
            } else if (id == FourCC("idx1") && first && !truncated && m_idx1Pos < 0) {
                m_idx1Pos = pos + 8;
                m_idx1Size = size;
            }
            if (truncated) {
                break;
            }
            pos = payloadEnd + (size & 1);
        }
        return AVIERR_OK;
    }

    AviResult ReadHeaderList(int64_t pos, uint32_t size)
    {
        if (size > kMaxHeaderBytes) {
            return AVIERR_BADFORMAT;
        }
        std::vector<uint8_t> hdrl(size);
        if (!m_file.ReadAt(pos, hdrl.data(), hdrl.size())) {
            return AVIERR_FILEREAD;
        }
        m_haveHdrl = true;
        AviResult result = AVIERR_OK;
        ForEachChunk(hdrl.data(), hdrl.size(), [&](uint32_t id, const uint8_t* p, size_t n) {
            if (id == FourCC("avih") && n >= 40) {
                m_out.info.dwMaxBytesPerSec = GetLE32(p + 4);
                m_out.info.dwFlags = GetLE32(p + 12);
                m_out.info.dwWidth = GetLE32(p + 32);
                m_out.info.dwHeight = GetLE32(p + 36);
            } else if (id == kLIST && n >= 4 && GetLE32(p) == FourCC("strl")) {
                if (m_streams.size() >= kMaxStreams) {
                    result = AVIERR_BADFORMAT;
                    return;
                }
                m_streams.emplace_back();
                ReadStreamList(p + 4, n - 4, m_streams.back());
            }
        });
        return result;
    }

    static void ReadStreamList(const uint8_t* data, size_t size, StreamHeaders& s)
    {
        ForEachChunk(data, size, [&](uint32_t id, const uint8_t* p, size_t n) {
            AVISTREAMINFO& info = s.stream.info;
            if (id == FourCC("strh") && n >= 48 && !s.haveHeader) {
                s.haveHeader = true;
                info.fccType = GetLE32(p);
                info.fccHandler = GetLE32(p + 4);
                info.dwFlags = GetLE32(p + 8);
                info.wPriority = GetLE16(p + 12);
                info.wLanguage = GetLE16(p + 14);
                info.dwInitialFrames = GetLE32(p + 16);
                info.dwScale = GetLE32(p + 20);
                info.dwRate = GetLE32(p + 24);
                info.dwStart = GetLE32(p + 28);
                info.dwLength = GetLE32(p + 32);
                info.dwSuggestedBufferSize = GetLE32(p + 36);
                info.dwQuality = GetLE32(p + 40);
                info.dwSampleSize = GetLE32(p + 44);
                if (n >= 56) { // rcFrame as four signed 16-bit values
                    info.rcFrame.left = static_cast<int16_t>(GetLE16(p + 48));
                    info.rcFrame.top = static_cast<int16_t>(GetLE16(p + 50));
                    info.rcFrame.right = static_cast<int16_t>(GetLE16(p + 52));
                    info.rcFrame.bottom = static_cast<int16_t>(GetLE16(p + 54));
                }
            } else if (id == FourCC("strf") && s.stream.format.empty()) {
                s.stream.format.assign(p, p + n);
            } else if (id == FourCC("strn")) {
                info.szName.clear();
                for (size_t i = 0; i < n && p[i] != 0; ++i) {
                    info.szName += static_cast<wchar_t>(p[i]); // stored as 8-bit text
                }
            } else if (id == FourCC("indx") && s.indx.empty()) {
                s.indx.assign(p, p + n);
            }
        });
    }

    // ---- index ----------------------------------------------------------------------------
    AviResult BuildIndex()
    {
        if (m_streams.empty()) {
            m_out.indexSource = IndexSource::None;
            return AVIERR_OK;
        }
        if (ReadOpenDmlIndexes()) {
            m_out.indexSource = IndexSource::OpenDml;
            return FindUnindexedPaletteChanges();
        }
        ClearIndexes();
        if (!m_hasExtents && ReadIdx1()) {
            m_out.indexSource = IndexSource::Idx1;
            return FindUnindexedPaletteChanges();
        }
        ClearIndexes();
        const AviResult r = ScanMovi();
        m_out.indexSource = IndexSource::Scan;
        return r;
    }

    void ClearIndexes()
    {
        for (StreamHeaders& s : m_streams) {
            s.stream.index.Clear();
            s.stream.palette.clear();
        }
        m_entries = 0;
    }

    bool PayloadInFile(int64_t offset, uint32_t size) const
    {
        return offset >= 8 && offset <= m_size && static_cast<int64_t>(size) <= m_size - offset;
    }

    // Every stream must carry a usable indx; one broken link sends us to idx1 or the scan.
    // The ix## chunks are read entry by entry through the block, each entry checked as it
    // is read, so the memory held is that of the entries found, whatever a count claims.
    bool ReadOpenDmlIndexes()
    {
        for (const StreamHeaders& s : m_streams) {
            if (s.indx.size() < 24) {
                return false;
            }
        }
        std::set<int64_t> seen; // an ix## chunk counted twice would duplicate its samples
        for (StreamHeaders& s : m_streams) {
            const uint8_t* p = s.indx.data();
            const uint16_t longsPerEntry = GetLE16(p);
            const uint8_t type = p[3];
            const uint32_t inUse = GetLE32(p + 4);
            if (type == kIndexOfChunks) {
                const auto inMemory = [&](size_t at, size_t n) { return at + n <= s.indx.size() ? p + at : nullptr; };
                if (!ReadChunkIndex(p, s.indx.size(), inMemory, s.stream.index)) {
                    return false;
                }
                continue;
            }
            if (type != kIndexOfIndexes || longsPerEntry != 4 || inUse > (s.indx.size() - 24) / 16) {
                return false;
            }
            for (uint32_t i = 0; i < inUse; ++i) {
                const uint8_t* e = p + 24 + 16 * static_cast<size_t>(i);
                const auto offset = static_cast<int64_t>(GetLE64(e));
                if (offset == 0) {
                    continue; // reserved entry
                }
                if (offset < 0 || offset > m_size - 8 || !seen.insert(offset).second) {
                    return false;
                }
                const uint8_t* head = m_blocks.Peek(offset, 8);
                if (head == nullptr) {
                    return false;
                }
                const uint32_t size = GetLE32(head + 4);
                if (size < 24 || !PayloadInFile(offset + 8, size)) {
                    return false;
                }
                const uint8_t* h = m_blocks.Peek(offset + 8, 24);
                if (h == nullptr) {
                    return false;
                }
                uint8_t header[24];
                std::copy(h, h + 24, header);
                const auto inFile = [&](size_t at, size_t n) { return m_blocks.Peek(offset + 8 + static_cast<int64_t>(at), n); };
                if (!ReadChunkIndex(header, size, inFile, s.stream.index)) {
                    return false;
                }
            }
        }
        return true;
    }

    // header: the 24 bytes that open a chunk index of size bytes; entryAt(at, n): the n
    // bytes at offset at of the index, or null.
    template <typename EntryAt>
    bool ReadChunkIndex(const uint8_t* header, size_t size, EntryAt&& entryAt, CSampleIndex& index)
    {
        const uint16_t longsPerEntry = GetLE16(header);
        const uint8_t subType = header[2];
        const uint8_t type = header[3];
        const uint32_t inUse = GetLE32(header + 4);
        const size_t wantLongs = subType == kIndexSubField ? 3 : 2;
        const size_t stride = 4 * wantLongs;
        if (type != kIndexOfChunks || longsPerEntry != wantLongs || inUse > (size - 24) / stride) {
            return false;
        }
        const auto base = static_cast<int64_t>(GetLE64(header + 12));
        if (base < 0 || base > m_size) {
            return false;
        }
        for (uint32_t i = 0; i < inUse; ++i) {
            const uint8_t* e = entryAt(24 + stride * static_cast<size_t>(i), stride);
            if (e == nullptr || ++m_entries > kMaxIndexEntries) {
                return false;
            }
            const int64_t offset = base + GetLE32(e);
            const uint32_t rawSize = GetLE32(e + 4);
            const uint32_t bytes = rawSize & 0x7FFFFFFFu;
            // Every entry points past its chunk's header; zeros are space that was never
            // filled in, however many entries the count claims.
            if (GetLE32(e) == 0 || !PayloadInFile(offset, bytes)) {
                return false;
            }
            index.Add(offset, bytes, (rawSize & 0x80000000u) == 0); // top bit set: not a key frame
        }
        return true;
    }

    // Visits the first count idx1 entries, read through the block; runs of zeros
    // (never an entry) are passed without a visit. visit(i, entry) returns false to end the
    // walk; so does a failed read, which makes the result false.
    template <typename Visit>
    bool ForEachIdx1Entry(size_t count, Visit&& visit)
    {
        const int64_t end = m_idx1Pos + 16 * static_cast<int64_t>(count);
        size_t i = 0;
        while (i < count) {
            const int64_t at = m_idx1Pos + 16 * static_cast<int64_t>(i);
            const uint8_t* e = m_blocks.Peek(at, 16);
            if (e == nullptr) {
                return false;
            }
            if (std::all_of(e, e + 16, [](uint8_t b) { return b == 0; })) {
                const int64_t next = m_blocks.SkipZeros(at, end);
                i = std::max(i + 1, static_cast<size_t>((next - m_idx1Pos) / 16));
                continue;
            }
            if (!visit(i, e)) {
                return true;
            }
            ++i;
        }
        return !m_blocks.Stopped();
    }

    // idx1 offsets count from the "movi" FOURCC in most files and from the file start in
    // some; the first and the last entry decide which, by pointing at their chunk headers.
    // Every entry must lie inside the file; otherwise the index counts as damaged. The
    // index is read twice through the block (where its entries are, then the entries), so
    // that only entries that are there take memory, never the size the chunk claims.
    bool ReadIdx1()
    {
        if (m_idx1Pos < 0 || m_moviBase < 0) {
            return false;
        }
        const size_t count = m_idx1Size / 16;
        size_t firstData = count;
        size_t lastData = count;
        size_t dataEntries = 0;
        std::vector<size_t> perStream(m_streams.size(), 0);
        const bool walked = ForEachIdx1Entry(count, [&](size_t i, const uint8_t* e) {
            if (IsDataEntry(e)) {
                if (firstData == count) {
                    firstData = i;
                }
                lastData = i;
                ++perStream[static_cast<size_t>(StreamOfChunk(GetLE32(e)))];
                ++dataEntries;
            }
            return dataEntries <= kMaxIndexEntries;
        });
        if (!walked || dataEntries > kMaxIndexEntries || firstData == count) {
            return false; // nothing indexed: let the scan decide
        }
        uint8_t first[16];
        uint8_t last[16];
        if (!m_file.ReadAt(m_idx1Pos + 16 * static_cast<int64_t>(firstData), first, 16) ||
            !m_file.ReadAt(m_idx1Pos + 16 * static_cast<int64_t>(lastData), last, 16)) {
            return false;
        }
        int64_t base = -1;
        for (int64_t candidate : {m_moviBase, int64_t{0}}) {
            if (EntryMatchesChunk(first, candidate) && EntryMatchesChunk(last, candidate)) {
                base = candidate;
                break;
            }
        }
        if (base < 0) {
            return false;
        }
        // A few more entries spread over the index must point at their chunks too; one that
        // does not shows an index damaged in the middle.
        const size_t span = lastData - firstData;
        for (size_t k = 1; k < kIdx1Probes; ++k) {
            const size_t i = firstData + span * k / kIdx1Probes;
            uint8_t e[16];
            if (!m_file.ReadAt(m_idx1Pos + 16 * static_cast<int64_t>(i), e, 16)) {
                return false;
            }
            if (IsDataEntry(e) && !EntryMatchesChunk(e, base)) {
                return false;
            }
        }
        m_out.idx1Absolute = base == 0;
        for (size_t n = 0; n < m_streams.size(); ++n) {
            m_streams[n].stream.index.Reserve(perStream[n]);
        }
        bool inFile = true;
        const bool read = ForEachIdx1Entry(count, [&](size_t, const uint8_t* e) {
            if (const int pal = StreamOfPaletteChunk(GetLE32(e)); pal >= 0) {
                // A palette change applies from the stream's next frame in the index.
                AddPaletteChange(pal, base + GetLE32(e + 8) + 8, GetLE32(e + 12));
                return m_entries <= kMaxIndexEntries;
            }
            if (!IsDataEntry(e)) {
                return true;
            }
            const int64_t payload = base + GetLE32(e + 8) + 8;
            const uint32_t size = GetLE32(e + 12);
            if (!PayloadInFile(payload, size)) {
                inFile = false;
                return false;
            }
            const int stream = StreamOfChunk(GetLE32(e));
            m_streams[static_cast<size_t>(stream)].stream.index.Add(payload, size, (GetLE32(e + 4) & AVIIF_KEYFRAME) != 0);
            return true;
        });
        return read && inFile && m_entries <= kMaxIndexEntries;
    }

    bool IsDataEntry(const uint8_t* e) const
    {
        const int stream = StreamOfChunk(GetLE32(e));
        return stream >= 0 && static_cast<size_t>(stream) < m_streams.size() && (GetLE32(e + 4) & AVIIF_LIST) == 0;
    }

    bool EntryMatchesChunk(const uint8_t* e, int64_t base) const
    {
        const int64_t at = base + GetLE32(e + 8);
        uint8_t head[8];
        return at >= 0 && at <= m_size - 8 && m_file.ReadAt(at, head, 8) && GetLE32(head) == GetLE32(e) &&
               GetLE32(head + 4) == GetLE32(e + 12);
    }

    // A palette change of stream n whose payload lies at payload: kept when the stream is
    // video with a palette and the chunk holds an AVIPALCHANGE; it applies from the frame
    // after those the stream's index holds so far. Anything else is not a palette change a
    // decoder would take, and is passed over.
    void AddPaletteChange(int n, int64_t payload, uint32_t size)
    {
        if (n < 0 || static_cast<size_t>(n) >= m_streams.size()) {
            return;
        }
        ReadStream& s = m_streams[static_cast<size_t>(n)].stream;
        if (s.info.fccType != streamtypeVIDEO || !IsPalettised(s.format.data(), s.format.size()) ||
            size < kPaletteChangeHeaderBytes || size > kMaxPaletteChangeBytes || !PayloadInFile(payload, size)) {
            return;
        }
        ++m_entries;
        s.palette.push_back({payload, size, static_cast<int64_t>(s.index.EntryCount())});
    }

    // Visits the chunks of the movi lists in file order as visit(id, pos, size): rec lists
    // are entered, runs of zeros (space preallocated for a download that stopped) passed
    // over, and a chunk cut off by the end of its list ends that list's walk.
    template <typename Visit>
    AviResult WalkMovi(Visit&& visit)
    {
        for (const MoviRange& range : m_movi) {
            int64_t pos = range.begin;
            while (pos + 8 <= range.end) {
                const uint8_t* head = m_blocks.Peek(pos, 8);
                if (head == nullptr) {
                    return AVIERR_FILEREAD;
                }
                const uint32_t id = GetLE32(head);
                const uint32_t size = GetLE32(head + 4);
                if (id == 0 && size == 0) {
                    pos = NextChunkAfterHole(m_blocks.SkipZeros(pos, range.end), range.end);
                    continue;
                }
                if (id == kLIST) {
                    const uint8_t* type = pos + 12 <= range.end ? m_blocks.Peek(pos + 8, 4) : nullptr;
                    if (type != nullptr && GetLE32(type) == FourCC("rec ")) {
                        pos += 12; // its chunks follow in place
                        continue;
                    }
                }
                if (static_cast<int64_t>(size) > range.end - pos - 8) {
                    break;
                }
                if (const AviResult r = visit(id, pos, size); r != AVIERR_OK) {
                    return r;
                }
                pos += 8 + static_cast<int64_t>(size) + (size & 1);
            }
        }
        return AVIERR_OK;
    }

    // Rebuilds the index from the chunks themselves, as players do for files whose
    // recording stopped before the index was written. The chunks carry no key-frame
    // flags: for the video codecs KeyFrames knows they are read from the frame headers,
    // otherwise (and when that finds no key frame at all) every sample counts as a key
    // frame. Palette changes are taken where they stand among the frames.
    AviResult ScanMovi()
    {
        std::vector<KeyRule> rules;
        for (const StreamHeaders& s : m_streams) {
            rules.push_back(s.stream.info.fccType == streamtypeVIDEO ? KeyRuleFor(s.stream.info.fccHandler, s.stream.format)
                                                                      : KeyRule::AllKey);
        }
        std::vector<size_t> keys(m_streams.size(), 0);
        const AviResult r = WalkMovi([&](uint32_t id, int64_t pos, uint32_t size) {
            const int stream = StreamOfChunk(id);
            if (stream < 0 || static_cast<size_t>(stream) >= m_streams.size()) {
                AddPaletteChange(StreamOfPaletteChunk(id), pos + 8, size);
                return m_entries > kMaxIndexEntries ? AVIERR_MEMORY : AVIERR_OK;
            }
            const auto n = static_cast<size_t>(stream);
            bool key = true;
            if (rules[n] != KeyRule::AllKey) {
                const size_t want = std::min<size_t>(size, kKeyPeekBytes);
                const uint8_t* payload = want != 0 ? m_blocks.Peek(pos + 8, want) : nullptr;
                key = payload != nullptr && IsKeyPayload(rules[n], payload, want);
            }
            if (++m_entries > kMaxIndexEntries) {
                return AVIERR_MEMORY;
            }
            keys[n] += key ? 1 : 0;
            m_streams[n].stream.index.Add(pos + 8, size, key);
            return AVIERR_OK;
        });
        if (r != AVIERR_OK) {
            return r;
        }
        for (size_t n = 0; n < m_streams.size(); ++n) {
            if (keys[n] == 0) {
                m_streams[n].stream.index.MarkAllKey();
            }
        }
        return AVIERR_OK;
    }

    // An OpenDML index lists one kind of chunk a stream, so it has no place for palette
    // changes (one writer lists them there as if they were frames), and some writers leave
    // them out of idx1 too. A stream whose header says its palette changes, and that no
    // idx1 entry showed a change of, has them looked for in the movi lists; each applies
    // from the frame after the frames stored before it, and an index entry pointing at one
    // is not a frame. Other streams are not walked: that would read every chunk header of
    // every file.
    AviResult FindUnindexedPaletteChanges()
    {
        std::vector<bool> wanted(m_streams.size(), false);
        bool any = false;
        for (size_t n = 0; n < m_streams.size(); ++n) {
            const ReadStream& s = m_streams[n].stream;
            wanted[n] = (s.info.dwFlags & AVISTREAMINFO_FORMATCHANGES) != 0 && s.palette.empty() &&
                        s.info.fccType == streamtypeVIDEO && IsPalettised(s.format.data(), s.format.size()) &&
                        s.index.InFileOrder();
            any = any || wanted[n];
        }
        if (!any) {
            return AVIERR_OK;
        }
        const AviResult r = WalkMovi([&](uint32_t id, int64_t pos, uint32_t size) {
            const int n = StreamOfPaletteChunk(id);
            if (n >= 0 && static_cast<size_t>(n) < m_streams.size() && wanted[static_cast<size_t>(n)]) {
                AddPaletteChange(n, pos + 8, size);
            }
            return m_entries > kMaxIndexEntries ? AVIERR_MEMORY : AVIERR_OK;
        });
        if (r != AVIERR_OK) {
            return r;
        }
        for (size_t n = 0; n < m_streams.size(); ++n) {
            ReadStream& s = m_streams[n].stream;
            if (!wanted[n] || s.palette.empty()) {
                continue;
            }
            std::vector<int64_t> offsets;
            for (const PaletteChangeEntry& p : s.palette) {
                offsets.push_back(p.offset);
            }
            s.index.DropEntriesAt(offsets); // walked in file order: already sorted
            for (PaletteChangeEntry& p : s.palette) {
                p.sample = static_cast<int64_t>(s.index.EntriesBefore(p.offset));
            }
        }
        return AVIERR_OK;
    }

    // Where the chunks go on after a run of zeros. A file downloaded in pieces has its holes
    // anywhere, so the bytes after one may be the middle of a chunk: the walk resumes at the
    // first even position that holds a data chunk of one of our streams that fits, followed
    // by another such header or by the end of the list (two in a row are not chance bytes
    // of compressed data).
    int64_t NextChunkAfterHole(int64_t pos, int64_t end)
    {
        for (; pos + 8 <= end; pos += 2) {
            const int64_t next = DataChunkEnd(pos, end);
            if (next >= 0 && (next + 8 > end || DataChunkEnd(next, end) >= 0)) {
                return pos;
            }
            if (m_blocks.Stopped()) {
                break;
            }
        }
        return end;
    }

    // The end (with padding) of the data chunk whose header is at pos, or -1 when pos holds
    // no header of a data chunk of our streams that fits before end.
    int64_t DataChunkEnd(int64_t pos, int64_t end)
    {
        const uint8_t* head = m_blocks.Peek(pos, 8);
        if (head == nullptr) {
            return -1;
        }
        const uint32_t id = GetLE32(head);
        const uint32_t size = GetLE32(head + 4);
        const int stream = StreamOfChunk(id);
        const auto c2 = static_cast<char>((id >> 16) & 0xFF);
        const auto c3 = static_cast<char>((id >> 24) & 0xFF);
        const bool dataType = (c2 == 'd' && (c3 == 'c' || c3 == 'b')) || (c2 == 'w' && c3 == 'b');
        if (stream < 0 || static_cast<size_t>(stream) >= m_streams.size() || !dataType ||
            static_cast<int64_t>(size) > end - pos - 8) {
            return -1;
        }
        return pos + 8 + static_cast<int64_t>(size) + (size & 1);
    }

    // ---- result ---------------------------------------------------------------------------
    void Publish()
    {
        AVIFILEINFO& file = m_out.info;
        file.dwCaps = AVIFILECAPS_CANREAD;
        file.dwStreams = static_cast<uint32_t>(m_streams.size());
        file.szFileType = L"AVI";
        bool haveTimeBase = false;
        for (StreamHeaders& s : m_streams) {
            AVISTREAMINFO& info = s.stream.info;
            const bool video = info.fccType == streamtypeVIDEO;
            if (video) {
                info.dwSampleSize = 0; // a frame is a chunk, whatever the header says
            }
            s.stream.index.Finish(info.dwSampleSize, !video);
            info.dwLength = static_cast<uint32_t>(std::min<int64_t>(s.stream.index.Length(), UINT32_MAX));
            if (info.fccType == streamtypeAUDIO && info.dwRate != 0) {
                // The stream's own time base says how long its bytes play.
                SetMissingByteRate(s.stream.format, s.stream.index.TotalBytes(),
                                   static_cast<double>(s.stream.index.Length()) * info.dwScale / info.dwRate);
            }
            info.dwSuggestedBufferSize = s.stream.index.LargestChunk();
            file.dwSuggestedBufferSize = std::max(file.dwSuggestedBufferSize, info.dwSuggestedBufferSize);
            if (video && !haveTimeBase) {
                haveTimeBase = true;
                file.dwScale = info.dwScale;
                file.dwRate = info.dwRate;
                file.dwLength = info.dwLength;
            }
            m_out.streams.push_back(std::move(s.stream));
        }
    }

    const io::CFileReader& m_file;
    CBlockReader m_blocks;
    const int64_t m_size;
    ParsedFile& m_out;
    bool m_haveHdrl = false;
    bool m_hasExtents = false;
    std::vector<StreamHeaders> m_streams;
    std::vector<MoviRange> m_movi;
    int64_t m_moviBase = -1; // position of the first "movi" FOURCC
    int64_t m_idx1Pos = -1;
    uint32_t m_idx1Size = 0;
    size_t m_entries = 0; // index entries held, over all streams
};

} // namespace

AviResult ParseAviFile(const io::CFileReader& file, ParsedFile& out)
{
    out = ParsedFile{};
    CAviParser parser(file, out);
    const AviResult r = parser.Run();
    if (r != AVIERR_OK) {
        out = ParsedFile{};
    }
    return r;
}

} // namespace clipwerk::avifile
