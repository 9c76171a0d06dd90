/*
 * Writes an AVI file front to back, then goes back to fill in the sizes and headers that are known
 * only at the end. Streams and formats are set first; the first chunk, or Finish if there is none,
 * makes WriteHeaders emit zeroed headers and freezes the stream set. Stream chunks then pass
 * through MakeRoomFor, which may end the current RIFF and open another, while per-stream entry
 * lists collect what the indexes need. CloseSegment turns those lists into indexes, and
 * PatchHeaders fills in the headers. A failed write sets m_failed for good, and Finish then skips
 * indexes and headers.
 */
#include "MediaWriter.h"

#include "io/Endian.h"
#include "io/FileIo.h"

#include <algorithm>
#include <cstdio>

// AVI writing. Layout:
//   RIFF "AVI " { LIST hdrl { avih, LIST strl { strh, strf, [strn], JUNK→indx }…, JUNK→LIST odml },
//                 LIST movi { chunks…, [ix## per stream] }, idx1 }
//   RIFF "AVIX" { LIST movi { chunks…, ix## per stream } }…
// The JUNK chunks reserve room for the OpenDML super indexes and dmlh; they become indx and
// LIST odml only when the file grows past its first RIFF. A file that fits stays AVI 1.0.
namespace clipwerk::avifile {

using io::FourCC;
using io::PutLE16;
using io::PutLE32;
using io::PutLE64;

namespace {

// Each writer copies this into m_limit when it is constructed, so a change affects only writers
// created later.
int64_t g_riffLimit = kDefaultRiffLimit;

constexpr uint32_t kSuperIndexEntries = 512; // 512 extents of up to 1 GiB each
// 24 bytes of index header plus 16 per entry: 24 + 16 * 512 = 8216 bytes, reserved for each stream
// whether or not the file grows past one RIFF.
constexpr uint32_t kSuperIndexBytes = 24 + 16 * kSuperIndexEntries;
constexpr uint32_t kDmlhBytes = 248;
constexpr uint32_t kOdmlBytes = 4 + 8 + kDmlhBytes; // LIST payload: "odml" + dmlh chunk
constexpr uint32_t kMaxChunk = 0x7FFFFFFFu;        // ix## entries keep the key flag in bit 31
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
// A file counts as interleaved when no stream's data lies further than this from the data
// of the other streams for the same time (players read ahead about as much).
constexpr double kInterleaveSlackSeconds = 1.0;

// One chunk already placed in the file. pos is an absolute file position, and size leaves out the
// 8 header bytes and any pad byte, as the chunk's own size field does.
struct Entry {
    int64_t pos; // chunk header
    uint32_t size;
    // 1 for a key frame, 0 otherwise; palette changes store 0.
    uint32_t key;
};

// Describes one ix## chunk for the super index: its absolute file position, its size including the
// 8 header bytes, and the stream time it covers in samples.
struct SuperEntry {
    int64_t offset;
    uint32_t size;
    uint32_t duration;
};

// What the writer tracks for a stream beyond its WriteStream. m_state runs parallel to m_streams,
// so one index serves both.
struct StreamState {
    uint32_t chunkId = 0;
    std::vector<Entry> entries;
    std::vector<Entry> palette;       // palette changes, for idx1
    // Entry k is also where RIFF k-1 ends: {0, 900} means entries 0 to 899 lie in the first RIFF
    // and the second starts at 900.
    std::vector<size_t> segmentStart; // first entry of each RIFF
    std::vector<SuperEntry> super;
    int64_t strhPos = 0;
    int64_t indxPos = 0;
    double writtenUntil = 0; // end time of the data written so far, in seconds
    bool lagging = false;    // another stream's data went more than the slack past writtenUntil
};

void Put4cc(uint8_t* p, uint32_t id) { PutLE32(p, id); }

// "NNpc" for the stream whose chunks are "NNdc" or "NNdb".
uint32_t PaletteChunkId(uint32_t chunkId) { return (chunkId & 0x0000FFFFu) | (uint32_t{'p'} << 16) | (uint32_t{'c'} << 24); }

class CAviWriter final : public CMediaWriter {
public:
    CAviWriter() : m_limit(g_riffLimit) {}
    // A writer dropped while its file is still open is finished as usual, but the result is lost.
    // Callers that need the result must call Finish themselves.
    ~CAviWriter() override
    {
        if (m_out.IsOpen()) {
            Finish();
        }
    }

    AviResult Create(const std::wstring& path) override
    {
        if (m_out.Create(path) != 0) {
            return AVIERR_FILEOPEN;
        }
        m_path = path;
        return AVIERR_OK;
    }

    AviResult AddStream(const AVISTREAMINFO& info, int& index) override
    {
        // Chunk ids carry the stream number as two decimal digits, so 0 to 99 is the full range.
        // Once the headers are out there is no room to insert another stream.
        if (m_headerWritten || m_streams.size() >= 100) {
            return AVIERR_UNSUPPORTED;
        }
        WriteStream s;
        s.info = info;
        m_streams.push_back(s);
        m_state.emplace_back();
        // Starting from the stream's own start time rather than zero keeps a stream that begins
        // late from counting as lagging before its first chunk.
        m_state.back().writtenUntil = SecondsAt(info, 0);
        index = static_cast<int>(m_streams.size()) - 1;
        return AVIERR_OK;
    }

    AviResult SetFormat(int stream, const uint8_t* data, size_t size) override
    {
        // The strf chunk is written at its exact size in WriteHeaders, so the format can't change
        // after that. stream must be an index that AddStream returned.
        if (m_headerWritten) {
            return AVIERR_UNSUPPORTED;
        }
        if (size > (1u << 20)) {
            return AVIERR_BADSIZE;
        }
        WriteStream& s = m_streams[static_cast<size_t>(stream)];
        s.format.assign(data, data + size);
        s.formatSet = true;
        return AVIERR_OK;
    }

    // Appends one chunk and records it for the indexes. The samples reported are the growth in the
    // stream's length, which may be zero for a stream with a sample size.
    AviResult Write(int stream, const uint8_t* data, size_t size, bool key, int64_t& samplesWritten) override
    {
        samplesWritten = 0;
        if (m_failed || !m_out.IsOpen()) {
            return AVIERR_FILEWRITE;
        }
        if (size > kMaxChunk) {
            return AVIERR_BADSIZE;
        }
        if (!m_headerWritten) {
            WriteHeaders();
        }
        // Must come before the position is taken below: it may write indexes and open a new RIFF,
        // which moves the place where this chunk lands.
        MakeRoomFor(size);
        StreamState& st = m_state[static_cast<size_t>(stream)];
        uint8_t head[8];
        Put4cc(head, st.chunkId);
        PutLE32(head + 4, static_cast<uint32_t>(size));
        // Recorded before the write succeeds, which does no harm: a failure sets m_failed, and
        // Finish then builds no index from these entries.
        st.entries.push_back({m_out.Position(), static_cast<uint32_t>(size), key ? 1u : 0u});
        static const uint8_t pad = 0;
        // Chunks start on even offsets, so odd data gets a zero byte after it. The size field in
        // head still holds the unpadded size.
        if (!m_out.Write(head, 8) || (size != 0 && !m_out.Write(data, size)) || ((size & 1) != 0 && !m_out.Write(&pad, 1))) {
            m_failed = true;
            return AVIERR_FILEWRITE;
        }
        WriteStream& s = m_streams[static_cast<size_t>(stream)];
        const int64_t before = s.length;
        s.bytes += static_cast<int64_t>(size);
        // With a sample size, the length is the running byte total rounded up, so chunks that
        // split a sample don't add up rounding errors. With 4-byte samples, 10 bytes give length
        // 3; 2 more bytes make 12, still 3, and that call reports 0 samples. Without a sample size
        // each chunk is one sample, even an empty one.
        s.length = s.info.dwSampleSize != 0 ? (s.bytes + s.info.dwSampleSize - 1) / s.info.dwSampleSize : s.length + 1;
        s.largest = std::max(s.largest, static_cast<uint32_t>(size));
        samplesWritten = s.length - before;
        NoteInterleave(static_cast<size_t>(stream), before);
        // WriteHeaders and MakeRoomFor report trouble only through m_failed, so it is checked
        // again here.
        return m_failed ? AVIERR_FILEWRITE : AVIERR_OK;
    }

    // Appends a palette chunk beside the stream's frames. It leaves the stream's length, byte
    // total and largest chunk alone, because it is not a frame and takes up no time.
    AviResult WritePaletteChange(int stream, const uint8_t* data, size_t size) override
    {
        if (m_failed || !m_out.IsOpen()) {
            return AVIERR_FILEWRITE;
        }
        WriteStream& s = m_streams[static_cast<size_t>(stream)];
        if (s.info.fccType != streamtypeVIDEO) {
            return AVIERR_BADPARAM;
        }
        // strh tells players that the palette changes (it is written again at the end).
        s.info.dwFlags |= AVISTREAMINFO_FORMATCHANGES;
        if (!m_headerWritten) {
            WriteHeaders();
        }
        MakeRoomFor(size, true);
        StreamState& st = m_state[static_cast<size_t>(stream)];
        uint8_t head[8];
        Put4cc(head, PaletteChunkId(st.chunkId));
        PutLE32(head + 4, static_cast<uint32_t>(size));
        // Only the first RIFF has an idx1 to list it in.
        if (m_riffPos.size() == 1) {
            st.palette.push_back({m_out.Position(), static_cast<uint32_t>(size), 0});
        }
        static const uint8_t pad = 0;
        if (!m_out.Write(head, 8) || !m_out.Write(data, size) || ((size & 1) != 0 && !m_out.Write(&pad, 1))) {
            m_failed = true;
            return AVIERR_FILEWRITE;
        }
        return AVIERR_OK;
    }

    // Completes the file and closes it. Later calls find the file closed and return the stored
    // result, so calling it twice, or again from the destructor, is harmless.
    AviResult Finish() override
    {
        if (!m_out.IsOpen()) {
            return m_finishResult;
        }
        if (!m_failed) {
            if (!m_headerWritten) {
                // A file with no chunks still gets its headers and an empty movi list;
                // CloseSegment and PatchHeaders need the positions recorded there.
                WriteHeaders();
            }
            // More than one RIFF means the first was already closed with its ix## chunks, so the
            // last one needs them too and the super indexes must be filled in.
            const bool openDml = m_riffPos.size() > 1;
            CloseSegment(openDml);
            PatchHeaders(openDml);
        }
        // m_failed is read only now because closing the segment and patching the headers can set
        // it as well.
        m_finishResult = CloseOrDiscard(m_out, m_failed);
        return m_finishResult;
    }

    // Marking the writer as failed first makes Finish skip the indexes and headers and pass the
    // failure on to CloseOrDiscard.
    void Abandon() override
    {
        m_failed = true;
        Finish();
    }

private:
    // Closes the RIFF and starts the next one when a chunk of size bytes would take the
    // RIFF past its limit. A palette change in the first RIFF adds its idx1 entry; a frame's
    // entries are in PendingIndexBytes' reckoning already.
    void MakeRoomFor(size_t size, bool palette = false)
    {
        // Header, data and pad byte: 5 bytes of data take 8 + 5 + 1 = 14.
        const int64_t chunkBytes = 8 + static_cast<int64_t>(size) + static_cast<int64_t>(size & 1);
        const int64_t entry = palette && m_riffPos.size() == 1 ? 16 : 0;
        // A RIFF with no stream data yet is never closed here, so a chunk larger than the limit
        // still goes in instead of leaving an empty RIFF behind it.
        if (SegmentHasData() && RiffSizeSoFar() + chunkBytes + entry + PendingIndexBytes() > m_limit) {
            CloseSegment(true);
            OpenExtent();
        }
    }

    // ---- interleave ---------------------------------------------------------------------
    static bool Timed(const AVISTREAMINFO& info) { return info.dwRate != 0 && info.dwScale != 0; }

    // Start time of a sample in seconds, counted from the stream's dwStart. With rate 30000, scale
    // 1001 and dwStart 0, sample 30 is at 30 * 1001 / 30000 = 1.001 s. A stream without a usable
    // rate gives 0 and takes no part in the interleave check.
    static double SecondsAt(const AVISTREAMINFO& info, int64_t sample)
    {
        return Timed(info) ? static_cast<double>(info.dwStart + sample) * info.dwScale / info.dwRate : 0.0;
    }

    // A chunk of stream i starting at sample `from` was written. When another stream has
    // not yet reached its start time by more than the slack, that stream is lagging; if a
    // lagging stream is written to again, its data sits far from the data of its time and
    // the file is not interleaved. (A stream that has ended lags harmlessly.)
    void NoteInterleave(size_t i, int64_t from)
    {
        const AVISTREAMINFO& info = m_streams[i].info;
        if (!Timed(info)) {
            return;
        }
        StreamState& self = m_state[i];
        // Say sound has been written up to 1.2 s when a frame starting at 2.5 s arrives: 1.2 + 1.0
        // < 2.5, so the sound stream is marked lagging. The next sound chunk then clears
        // m_interleaved, and nothing sets it again.
        if (self.lagging) {
            m_interleaved = false;
        }
        const double start = SecondsAt(info, from);
        for (size_t o = 0; o < m_state.size(); ++o) {
            if (o != i && Timed(m_streams[o].info) && m_state[o].writtenUntil + kInterleaveSlackSeconds < start) {
                m_state[o].lagging = true;
            }
        }
        self.writtenUntil = std::max(self.writtenUntil, SecondsAt(info, m_streams[i].length));
    }

    // ---- layout ---------------------------------------------------------------------------
    void Emit(const void* data, size_t size)
    {
        if (!m_out.Write(data, size)) {
            m_failed = true;
        }
    }

    void EmitChunkHeader(uint32_t id, uint32_t size)
    {
        uint8_t head[8];
        Put4cc(head, id);
        PutLE32(head + 4, size);
        Emit(head, 8);
    }

    void EmitListHeader(uint32_t id, uint32_t size, uint32_t type)
    {
        uint8_t head[12];
        Put4cc(head, id);
        PutLE32(head + 4, size);
        Put4cc(head + 8, type);
        Emit(head, 12);
    }

    void EmitZeros(size_t size)
    {
        static const uint8_t zeros[4096] = {};
        while (size > 0) {
            const size_t n = std::min(size, sizeof zeros);
            Emit(zeros, n);
            size -= n;
        }
    }

    // Room a chunk's data takes in its parent list, where the pad byte counts: 5 becomes 6. The
    // chunk's own size field uses the unpadded size.
    static uint32_t Padded(size_t n) { return static_cast<uint32_t>(n + (n & 1)); }

    // Builds the stream's chunk id, for example "07dc" for video stream 7, "07wb" for audio and
    // "07tx" for text. Other stream types keep "dc". It reads the stream format, so it runs only
    // once the formats are frozen.
    uint32_t ChunkIdOf(size_t stream) const
    {
        const WriteStream& s = m_streams[stream];
        char id[5] = {static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10), 'd', 'c', 0};
        if (s.info.fccType == streamtypeAUDIO) {
            id[2] = 'w';
            id[3] = 'b';
        } else if (s.info.fccType == streamtypeTEXT) {
            id[2] = 't';
            id[3] = 'x';
        } else if (s.info.fccType == streamtypeVIDEO) {
            BITMAPINFOHEADER bih;
            if (ParseBitmapInfoHeader(s.format.data(), s.format.size(), bih) && bih.biCompression == 0) {
                id[3] = 'b'; // uncompressed frames
            }
        }
        return FourCC(id);
    }

    // Narrows the name to one byte per character; characters from 0x100 up become '?'.
    std::string NameOf(size_t stream) const
    {
        std::string name;
        for (wchar_t c : m_streams[stream].info.szName) {
            name += c < 0x100 ? static_cast<char>(c) : '?';
        }
        return name;
    }

    // Emits everything up to the first movi list. Sizes and contents not known yet are written as
    // zeros, and their positions are kept for Patch32 and PatchBytes.
    void WriteHeaders()
    {
        m_headerWritten = true;
        // The list sizes are worked out before anything is emitted, so these sums must match the
        // emit calls below byte for byte, or a reader would look for the next chunk in the wrong
        // place. One unnamed stream with a 40-byte format adds 12 + 64 + 48 + 8224 = 8348, which
        // makes hdrl 68 + 8348 + 268 = 8684.
        uint32_t hdrl = 4 + 8 + 56;
        for (size_t i = 0; i < m_streams.size(); ++i) {
            const std::string name = NameOf(i);
            hdrl += 12 + 8 + 56 + 8 + Padded(m_streams[i].format.size()) + 8 + kSuperIndexBytes;
            if (!name.empty()) {
                hdrl += 8 + Padded(name.size() + 1);
            }
        }
        hdrl += 8 + kOdmlBytes;

        m_riffPos.push_back(m_out.Position());
        EmitListHeader(FourCC("RIFF"), 0, FourCC("AVI "));
        EmitListHeader(FourCC("LIST"), hdrl, FourCC("hdrl"));
        m_avihPos = m_out.Position();
        EmitChunkHeader(FourCC("avih"), 56);
        EmitZeros(56);
        for (size_t i = 0; i < m_streams.size(); ++i) {
            StreamState& st = m_state[i];
            const WriteStream& s = m_streams[i];
            st.chunkId = ChunkIdOf(i);
            const std::string name = NameOf(i);
            // The same sum as in hdrl, less the 8 bytes of the list's own id and size fields: 8340
            // for a 40-byte format and no name.
            uint32_t strl = 4 + 8 + 56 + 8 + Padded(s.format.size()) + 8 + kSuperIndexBytes;
            if (!name.empty()) {
                strl += 8 + Padded(name.size() + 1);
            }
            EmitListHeader(FourCC("LIST"), strl, FourCC("strl"));
            st.strhPos = m_out.Position();
            EmitChunkHeader(FourCC("strh"), 56);
            EmitZeros(56);
            EmitChunkHeader(FourCC("strf"), static_cast<uint32_t>(s.format.size()));
            Emit(s.format.data(), s.format.size());
            EmitZeros(s.format.size() & 1);
            if (!name.empty()) {
                // The stored name includes its terminating zero, hence the + 1 here and in the
                // size sums.
                EmitChunkHeader(FourCC("strn"), static_cast<uint32_t>(name.size() + 1));
                Emit(name.c_str(), name.size() + 1);
                EmitZeros((name.size() + 1) & 1);
            }
            st.indxPos = m_out.Position();
            EmitChunkHeader(FourCC("JUNK"), kSuperIndexBytes);
            EmitZeros(kSuperIndexBytes);
        }
        m_odmlPos = m_out.Position();
        EmitChunkHeader(FourCC("JUNK"), kOdmlBytes);
        EmitZeros(kOdmlBytes);
        OpenMovi();
    }

    // Starts a movi list and marks where each stream's entries for this RIFF begin. m_moviPos,
    // m_riffPos and each segmentStart grow in step, so one segment number indexes them all.
    void OpenMovi()
    {
        m_moviPos.push_back(m_out.Position());
        EmitListHeader(FourCC("LIST"), 0, FourCC("movi"));
        for (StreamState& st : m_state) {
            st.segmentStart.push_back(st.entries.size());
        }
    }

    void OpenExtent()
    {
        m_riffPos.push_back(m_out.Position());
        EmitListHeader(FourCC("RIFF"), 0, FourCC("AVIX"));
        OpenMovi();
    }

    // Palette changes don't count; only entries recorded by Write do.
    bool SegmentHasData() const
    {
        for (const StreamState& st : m_state) {
            if (st.entries.size() > st.segmentStart.back()) {
                return true;
            }
        }
        return false;
    }

    // Leaves out the RIFF's id and size fields, just as the size stored in its header does.
    int64_t RiffSizeSoFar() const { return m_out.Position() - m_riffPos.back() - 8; }

    // What closing the current RIFF would still add: its ix## chunks and, in the first, idx1.
    int64_t PendingIndexBytes() const
    {
        int64_t bytes = 0;
        int64_t entries = 0;
        for (const StreamState& st : m_state) {
            // The + 1 below allows for the chunk about to be written, whichever stream it belongs
            // to, so the result errs on the high side. Two streams with 10 entries each in the
            // first RIFF give 2 * (32 + 88) = 240 for ix## and 8 + 16 * 22 = 360 for idx1, 600 in
            // all.
            const auto n = static_cast<int64_t>(st.entries.size() - st.segmentStart.back());
            bytes += 8 + 24 + 8 * (n + 1);
            entries += n + 1;
        }
        if (m_riffPos.size() == 1) {
            for (const StreamState& st : m_state) {
                entries += static_cast<int64_t>(st.palette.size());
            }
            bytes += 8 + 16 * entries;
        }
        return bytes;
    }

    // Ends the current RIFF: its ix## chunks (OpenDML files), the movi size, idx1 after the
    // first movi, and the RIFF size.
    void CloseSegment(bool withChunkIndexes)
    {
        const size_t segment = m_riffPos.size() - 1;
        if (withChunkIndexes) {
            for (size_t i = 0; i < m_state.size(); ++i) {
                WriteChunkIndex(i, segment);
            }
        }
        Patch32(m_moviPos[segment] + 4, static_cast<uint32_t>(m_out.Position() - m_moviPos[segment] - 8));
        if (segment == 0) {
            WriteIdx1();
        }
        Patch32(m_riffPos[segment] + 4, static_cast<uint32_t>(m_out.Position() - m_riffPos[segment] - 8));
    }

    // Writes the ix## chunk for a stream's part of the current RIFF and adds it to the stream's
    // super index. A stream with no chunks in this RIFF gets neither.
    void WriteChunkIndex(size_t stream, size_t segment)
    {
        StreamState& st = m_state[stream];
        const WriteStream& s = m_streams[stream];
        const size_t first = st.segmentStart[segment];
        const size_t count = st.entries.size() - first;
        if (count == 0) {
            return;
        }
        // PatchSuperIndex has room for exactly this many entries, so a file needing more fails
        // here instead of running into the chunks that follow.
        if (st.super.size() >= kSuperIndexEntries) {
            m_failed = true;
            return;
        }
        const int64_t base = m_riffPos[segment];
        const uint32_t size = 24 + 8 * static_cast<uint32_t>(count);
        const int64_t at = m_out.Position();
        std::vector<uint8_t> ix(8 + size);
        const char id[5] = {'i', 'x', static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10), 0};
        Put4cc(ix.data(), FourCC(id));
        PutLE32(ix.data() + 4, size);
        uint8_t* p = ix.data() + 8;
        // Entry size in 32-bit words: an offset and a size.
        PutLE16(p, 2);
        p[2] = 0;
        p[3] = 1; // an index of chunks
        PutLE32(p + 4, static_cast<uint32_t>(count));
        Put4cc(p + 8, st.chunkId);
        PutLE64(p + 12, static_cast<uint64_t>(base));
        int64_t bytes = 0;
        for (size_t k = 0; k < count; ++k) {
            const Entry& e = st.entries[first + k];
            // Points at the chunk's data, past its 8-byte header, relative to the start of this
            // RIFF. Taking the RIFF as base keeps offsets within 32 bits however long the file
            // gets.
            const int64_t offset = e.pos + 8 - base;
            if (offset > UINT32_MAX) {
                m_failed = true;
                return;
            }
            PutLE32(p + 24 + 8 * k, static_cast<uint32_t>(offset));
            // Bit 31 set means not a key frame, which is why kMaxChunk keeps real sizes below it.
            PutLE32(p + 28 + 8 * k, e.size | (e.key != 0 ? 0u : 0x80000000u));
            bytes += e.size;
        }
        Emit(ix.data(), ix.size());
        // Counted in samples, like the stream length: bytes divided by the sample size, or one per
        // chunk when there is none.
        const int64_t duration = s.info.dwSampleSize != 0 ? bytes / s.info.dwSampleSize : static_cast<int64_t>(count);
        st.super.push_back({at, 8 + size, static_cast<uint32_t>(std::min<int64_t>(duration, UINT32_MAX))});
    }

    // idx1 lists the first RIFF's chunks in file order, offsets from the "movi" FOURCC:
    // every stream's frames or sound, and the palette changes flagged as taking no time.
    void WriteIdx1()
    {
        struct Lane {
            const std::vector<Entry>* entries;
            size_t next;
            size_t end;
            uint32_t id;
            bool palette;
        };
        // Each stream gives two lanes, both already in file order because entries are added as
        // chunks are written. Taking the lowest position among the lane heads merges them into
        // file order.
        std::vector<Lane> lanes;
        size_t total = 0;
        for (const StreamState& st : m_state) {
            const size_t end = st.segmentStart.size() > 1 ? st.segmentStart[1] : st.entries.size();
            lanes.push_back({&st.entries, 0, end, st.chunkId, false});
            lanes.push_back({&st.palette, 0, st.palette.size(), PaletteChunkId(st.chunkId), true});
            total += end + st.palette.size();
        }
        EmitChunkHeader(FourCC("idx1"), static_cast<uint32_t>(16 * total));
        // Position of the "movi" id itself, past the list's id and size. The first chunk follows
        // that id directly, so its offset is 4. Unlike ix## offsets, these point at the chunk
        // header.
        const int64_t base = m_moviPos[0] + 8;
        std::vector<uint8_t> block;
        block.reserve(16 * 4096);
        // total is the sum of all lane lengths, so some lane has an entry left on every pass and
        // pick is never null.
        for (size_t done = 0; done < total; ++done) {
            Lane* pick = nullptr;
            for (Lane& lane : lanes) {
                if (lane.next < lane.end && (pick == nullptr || (*lane.entries)[lane.next].pos < (*pick->entries)[pick->next].pos)) {
                    pick = &lane;
                }
            }
            const Entry& e = (*pick->entries)[pick->next++];
            uint8_t rec[16];
            Put4cc(rec, pick->id);
            PutLE32(rec + 4, pick->palette ? AVIIF_NO_TIME : e.key != 0 ? AVIIF_KEYFRAME : 0);
            PutLE32(rec + 8, static_cast<uint32_t>(e.pos - base));
            PutLE32(rec + 12, e.size);
            block.insert(block.end(), rec, rec + 16);
            // Records go out in blocks of 4096, or 64 KiB, to avoid a write for each one; the Emit
            // after the loop writes the remainder.
            if (block.size() >= 16 * 4096) {
                Emit(block.data(), block.size());
                block.clear();
            }
        }
        Emit(block.data(), block.size());
    }

    // Overwrites a size field written earlier as zero. CloseSegment goes on appending after a
    // patch, so WriteAt must not move the append position.
    void Patch32(int64_t pos, uint32_t value)
    {
        uint8_t b[4];
        PutLE32(b, value);
        if (!m_out.WriteAt(pos, b, 4)) {
            m_failed = true;
        }
    }

    void PatchBytes(int64_t pos, const std::vector<uint8_t>& bytes)
    {
        if (!m_out.WriteAt(pos, bytes.data(), bytes.size())) {
            m_failed = true;
        }
    }

    // ---- headers --------------------------------------------------------------------------
    int FirstVideo() const
    {
        for (size_t i = 0; i < m_streams.size(); ++i) {
            if (m_streams[i].info.fccType == streamtypeVIDEO) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Fills in the headers reserved by WriteHeaders. It must run after the last CloseSegment,
    // since the super indexes need every ix## chunk to be in place.
    void PatchHeaders(bool openDml)
    {
        const int video = FirstVideo();
        // The first video stream sets the file's duration; without video, stream 0 does.
        const int timeStream = video >= 0 ? video : (m_streams.empty() ? -1 : 0);
        BITMAPINFOHEADER bih;
        const bool haveBih = video >= 0 && ParseBitmapInfoHeader(m_streams[static_cast<size_t>(video)].format.data(),
                                                                 m_streams[static_cast<size_t>(video)].format.size(), bih);

        std::vector<uint8_t> avih(56, 0);
        int64_t totalBytes = 0;
        uint32_t largest = 0;
        for (const WriteStream& s : m_streams) {
            totalBytes += s.bytes;
            largest = std::max(largest, s.largest);
        }
        double seconds = 0;
        if (timeStream >= 0) {
            const AVISTREAMINFO& t = m_streams[static_cast<size_t>(timeStream)].info;
            if (t.dwRate != 0) {
                seconds = static_cast<double>(m_streams[static_cast<size_t>(timeStream)].length) * t.dwScale / t.dwRate;
                // Microseconds per frame, rounded to nearest: rate 30000 and scale 1001 give
                // 33366.67, stored as 33367.
                if (video >= 0) {
                    // A frame longer than the field holds (over an hour) gets the largest value.
                    PutLE32(avih.data(), static_cast<uint32_t>(std::min(1e6 * t.dwScale / t.dwRate + 0.5, 4294967295.0)));
                }
            }
        }
        // Average data rate over the whole file, or 0 when the duration is unknown or zero, which
        // also avoids dividing by zero.
        PutLE32(avih.data() + 4, seconds > 0 ? static_cast<uint32_t>(std::min(totalBytes / seconds, 4e9)) : 0);
        PutLE32(avih.data() + 12, kAvifHasIndex | (m_interleaved ? kAvifIsInterleaved : 0u));
        uint32_t firstRiffFrames = 0;
        if (video >= 0) {
            const StreamState& st = m_state[static_cast<size_t>(video)];
            // Counts only the frames in the first RIFF, which is all an AVI 1.0 reader sees; dmlh
            // below holds the count for the whole file.
            firstRiffFrames = static_cast<uint32_t>(st.segmentStart.size() > 1 ? st.segmentStart[1] : st.entries.size());
        }
        PutLE32(avih.data() + 16, firstRiffFrames);
        PutLE32(avih.data() + 24, static_cast<uint32_t>(m_streams.size()));
        // The largest chunk with its 8-byte header, as a buffer size hint for readers.
        PutLE32(avih.data() + 28, largest + 8);
        if (haveBih) {
            PutLE32(avih.data() + 32, static_cast<uint32_t>(bih.biWidth));
            // A negative height marks a top-down bitmap, and the header wants its magnitude.
            // Widening to 64 bits first keeps the negation of the lowest 32-bit value from
            // overflowing.
            PutLE32(avih.data() + 36, static_cast<uint32_t>(bih.biHeight < 0 ? -static_cast<int64_t>(bih.biHeight) : bih.biHeight));
        }
        PatchBytes(m_avihPos + 8, avih);

        for (size_t i = 0; i < m_streams.size(); ++i) {
            PatchStreamHeader(i, haveBih && static_cast<int>(i) == video ? &bih : nullptr);
            if (openDml) {
                PatchSuperIndex(i);
            }
        }
        if (openDml && video >= 0) {
            // Replaces the JUNK chunk, header included, with a list of the same size: 8 + 260 =
            // 268 bytes. Without video or a second RIFF it stays JUNK.
            std::vector<uint8_t> odml(8 + kOdmlBytes, 0);
            Put4cc(odml.data(), FourCC("LIST"));
            PutLE32(odml.data() + 4, kOdmlBytes);
            Put4cc(odml.data() + 8, FourCC("odml"));
            Put4cc(odml.data() + 12, FourCC("dmlh"));
            PutLE32(odml.data() + 16, kDmlhBytes);
            PutLE32(odml.data() + 20, static_cast<uint32_t>(std::min<int64_t>(m_streams[static_cast<size_t>(video)].length, UINT32_MAX)));
            PatchBytes(m_odmlPos, odml);
        }
    }

    // Fills in the stream's strh from its info and the final counts. bih is given only for the
    // first video stream, and only if its format could be parsed.
    void PatchStreamHeader(size_t i, const BITMAPINFOHEADER* bih)
    {
        const WriteStream& s = m_streams[i];
        const AVISTREAMINFO& info = s.info;
        std::vector<uint8_t> strh(56, 0);
        uint8_t* p = strh.data();
        Put4cc(p, info.fccType);
        Put4cc(p + 4, info.fccHandler);
        PutLE32(p + 8, info.dwFlags);
        PutLE16(p + 12, info.wPriority);
        PutLE16(p + 14, info.wLanguage);
        PutLE32(p + 16, info.dwInitialFrames);
        PutLE32(p + 20, info.dwScale);
        PutLE32(p + 24, info.dwRate);
        PutLE32(p + 28, info.dwStart);
        PutLE32(p + 32, static_cast<uint32_t>(std::min<int64_t>(s.length, UINT32_MAX)));
        PutLE32(p + 36, s.largest);
        PutLE32(p + 40, info.dwQuality);
        PutLE32(p + 44, info.dwSampleSize);
        RECT rc = info.rcFrame;
        // An empty frame rectangle falls back to the bitmap's full size; one set by the caller is
        // kept.
        if (bih != nullptr && rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0) {
            rc.right = bih->biWidth;
            rc.bottom = static_cast<int32_t>(bih->biHeight < 0 ? -static_cast<int64_t>(bih->biHeight) : bih->biHeight);
        }
        PutLE16(p + 48, static_cast<uint16_t>(rc.left));
        PutLE16(p + 50, static_cast<uint16_t>(rc.top));
        PutLE16(p + 52, static_cast<uint16_t>(rc.right));
        PutLE16(p + 54, static_cast<uint16_t>(rc.bottom));
        // The strh header was already written with its final id and size, so only the 56 bytes
        // after it are replaced.
        PatchBytes(m_state[i].strhPos + 8, strh);
    }

    // Turns the stream's reserved JUNK chunk into its super index. The size matches the
    // reservation exactly, and unused entries stay zero.
    void PatchSuperIndex(size_t i)
    {
        const StreamState& st = m_state[i];
        std::vector<uint8_t> indx(8 + kSuperIndexBytes, 0);
        Put4cc(indx.data(), FourCC("indx"));
        PutLE32(indx.data() + 4, kSuperIndexBytes);
        uint8_t* p = indx.data() + 8;
        // Four 32-bit words per entry: a 64-bit offset, a size and a duration. The offsets are
        // absolute file positions, unlike those in the ix## chunks.
        PutLE16(p, 4);
        p[2] = 0;
        p[3] = 0; // an index of indexes
        PutLE32(p + 4, static_cast<uint32_t>(st.super.size()));
        Put4cc(p + 8, st.chunkId);
        for (size_t k = 0; k < st.super.size(); ++k) {
            uint8_t* e = p + 24 + 16 * k;
            PutLE64(e, static_cast<uint64_t>(st.super[k].offset));
            PutLE32(e + 8, st.super[k].size);
            PutLE32(e + 12, st.super[k].duration);
        }
        PatchBytes(st.indxPos, indx);
    }

    io::CFileWriter m_out;
    std::wstring m_path;
    const int64_t m_limit;
    bool m_headerWritten = false;
    bool m_failed = false;
    bool m_interleaved = true;
    // What Finish returns if no file was ever opened.
    AviResult m_finishResult = AVIERR_FILEWRITE;
    std::vector<StreamState> m_state;
    std::vector<int64_t> m_riffPos;
    std::vector<int64_t> m_moviPos;
    int64_t m_avihPos = 0;
    int64_t m_odmlPos = 0;
};

} // namespace

std::unique_ptr<CMediaWriter> CreateAviWriter() { return std::make_unique<CAviWriter>(); }

// Zero or a negative value restores the default limit.
void SetRiffLimitForTesting(int64_t bytes) { g_riffLimit = bytes > 0 ? bytes : kDefaultRiffLimit; }
int64_t RiffLimit() { return g_riffLimit; }

} // namespace clipwerk::avifile
