#include "EncMP4.h"

#include "Mp4Bytes.h"
#include "Mp4Errors.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>

namespace clipwerk::mp4 {

namespace {

// At most about half a second of one track in a chunk, and the tracks at most two seconds
// apart in the file: players read them in step.
constexpr int64_t kChunkMilliseconds = 500;
constexpr int64_t kMaxDrift = 2;   // seconds
constexpr size_t kCopyBytes = 8 << 20;
// Runs at least this long skip the buffer: the kernel copies them file to file.
constexpr int64_t kKernelCopyBytes = 16 << 10;
constexpr uint32_t kUnity = 0x10000;

// One chunk of the output: a run of one track's samples, stored back to back.
struct CChunk {
    uint32_t track = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

// The input file a track's samples come from, asked for samples in their order (a join of a
// thousand parts asks for every sample: no search each time), and the first sample taken
// from it there: where the track's part of the join starts.
class CSourceCursor {
public:
    explicit CSourceCursor(const COutTrack& track) : m_sources(&track.sources) {}
    uint32_t FileOf(size_t sample)
    {
        while (m_next < m_sources->size() && (*m_sources)[m_next].first <= sample) {
            m_first = (*m_sources)[m_next].first;
            m_file = (*m_sources)[m_next++].second;
        }
        return m_file;
    }
    size_t PartFirst() const { return m_first; }

private:
    const std::vector<std::pair<size_t, uint32_t>>* m_sources;
    size_t m_next = 0;
    size_t m_first = 0;
    uint32_t m_file = 0;
};

std::vector<CSourceCursor> Cursors(const COutMovie& movie)
{
    std::vector<CSourceCursor> cursors;
    for (const COutTrack& track : movie.tracks) {
        cursors.emplace_back(track);
    }
    return cursors;
}

// Where the layout is in each track: its next sample, the file that sample comes from and
// the decode time its part starts at.
class CMerge {
public:
    explicit CMerge(const COutMovie& movie) : m_movie(movie), m_cursors(Cursors(movie))
    {
        const size_t n = movie.tracks.size();
        m_next.assign(n, 0);
        m_file.assign(n, 0);
        m_partStart.assign(n, 0);
        m_lastFile.assign(n, 0);
        for (size_t t = 0; t < n; ++t) {
            for (const auto& source : movie.tracks[t].sources) {
                m_lastFile[t] = std::max(m_lastFile[t], source.second);
            }
            Update(t);
        }
    }
    bool Left(size_t t) const { return m_next[t] < m_movie.tracks[t].samples.size(); }
    size_t Next(size_t t) const { return m_next[t]; }
    void Take(size_t t)
    {
        ++m_next[t];
        Update(t);
    }

    // Whether track a's next sample goes before track b's. Samples of one file keep that
    // file's order, so that an interleaved input's samples stay back to back in the output
    // and are copied in long runs, unless they lie more than kMaxDrift apart in time from
    // their part's start (an input that stores one track after the other). In a join the
    // parts follow one another: every track's samples of a part go before the next part's.
    // Otherwise (tracks of different files, as in a union, or stored apart) they go by
    // decode time, so the output is interleaved whatever the input is.
    bool GoesBefore(size_t a, size_t b) const { return Compare(a, b).aFirst; }
    // Whether a's next sample goes before b's because it comes before it in the input's
    // order (not by time).
    bool FirstInFile(size_t a, size_t b) const
    {
        const COrder order = Compare(a, b);
        return order.byFile && order.aFirst;
    }

private:
    struct COrder {
        bool byFile;
        bool aFirst;
    };
    COrder Compare(size_t a, size_t b) const
    {
        const COutTrack& ta = m_movie.tracks[a];
        const COutTrack& tb = m_movie.tracks[b];
        const CMp4Sample& sa = ta.samples[m_next[a]];
        const CMp4Sample& sb = tb.samples[m_next[b]];
        const bool sameFile = m_file[a] == m_file[b];
        if (!sameFile && m_file[a] < m_file[b] && m_lastFile[a] >= m_file[b]) {
            return {true, true};
        }
        if (!sameFile && m_file[b] < m_file[a] && m_lastFile[b] >= m_file[a]) {
            return {true, false};
        }
        // dts_a / scale_a against dts_b / scale_b, without division; within a file from the
        // start of the part, as a join's tracks may have drifted apart over the parts before.
        const int64_t da = sameFile ? sa.dts - m_partStart[a] : sa.dts;
        const int64_t db = sameFile ? sb.dts - m_partStart[b] : sb.dts;
        const __int128 timeA = static_cast<__int128>(da) * tb.header->timescale;
        const __int128 timeB = static_cast<__int128>(db) * ta.header->timescale;
        const __int128 drift = static_cast<__int128>(kMaxDrift) * ta.header->timescale * tb.header->timescale;
        const __int128 apart = timeA > timeB ? timeA - timeB : timeB - timeA;
        if (sameFile && apart <= drift) {
            return {true, sa.offset < sb.offset};
        }
        return {false, timeA < timeB};
    }

    void Update(size_t t)
    {
        if (Left(t)) {
            m_file[t] = m_cursors[t].FileOf(m_next[t]);
            m_partStart[t] = m_movie.tracks[t].samples[m_cursors[t].PartFirst()].dts;
        }
    }

    const COutMovie& m_movie;
    std::vector<CSourceCursor> m_cursors;
    std::vector<size_t> m_next;
    std::vector<uint32_t> m_file;
    std::vector<int64_t> m_partStart;
    std::vector<uint32_t> m_lastFile;   // the last file a track's samples come from
};

// Chunks in file order: the samples in the order CMerge::GoesBefore gives, each chunk a run
// of one track's samples, at most about half a second long, that ends where another track's
// sample comes first in the input. So where the input interleaves its tracks, a chunk holds
// samples that lie back to back in the input; tracks taken by time take turns by the half
// second.
std::vector<CChunk> LayOutChunks(const COutMovie& movie)
{
    std::vector<CChunk> chunks;
    CMerge merge(movie);
    const size_t n = movie.tracks.size();
    // Whether another track's next sample comes before track t's in the input.
    const auto anotherFirst = [&](size_t t) {
        for (size_t o = 0; o < n; ++o) {
            if (o != t && merge.Left(o) && merge.FirstInFile(o, t)) {
                return true;
            }
        }
        return false;
    };
    for (;;) {
        int best = -1;
        for (size_t t = 0; t < n; ++t) {
            if (merge.Left(t) && (best < 0 || merge.GoesBefore(t, static_cast<size_t>(best)))) {
                best = static_cast<int>(t);
            }
        }
        if (best < 0) {
            break;
        }
        const auto t = static_cast<size_t>(best);
        const COutTrack& track = movie.tracks[t];
        const int64_t limit = std::max<int64_t>(1, int64_t{track.header->timescale} * kChunkMilliseconds / 1000);
        const int64_t start = track.samples[merge.Next(t)].dts;
        CChunk chunk{static_cast<uint32_t>(t), static_cast<uint32_t>(merge.Next(t)), 0};
        do {
            merge.Take(t);
            ++chunk.count;
        } while (merge.Left(t) && track.samples[merge.Next(t)].dts - start < limit && !anotherFirst(t));
        chunks.push_back(chunk);
    }
    return chunks;
}

int64_t PayloadBytes(const COutMovie& movie)
{
    int64_t total = 0;
    for (const COutTrack& track : movie.tracks) {
        for (const CMp4Sample& s : track.samples) {
            total += s.Size();
        }
    }
    return total;
}

void PutMatrix(CBoxBuilder& b)
{
    const uint32_t matrix[9] = {kUnity, 0, 0, 0, kUnity, 0, 0, 0, 0x40000000};
    for (uint32_t v : matrix) {
        b.Put32(v);
    }
}

bool Fits32(int64_t v) { return v >= 0 && v <= UINT32_MAX; }

// The track's boxes other than tkhd, edts and mdia, without references to tracks the output
// does not hold.
void PutExtraBoxes(CBoxBuilder& b, const std::vector<uint8_t>& boxes, const std::set<uint32_t>& ids)
{
    size_t pos = 0;
    while (pos + 8 <= boxes.size()) {
        const uint32_t size = GetBE32(boxes.data() + pos);
        const uint32_t type = GetBE32(boxes.data() + pos + 4);
        if (size < 8 || size > boxes.size() - pos) {
            return;
        }
        if (type == BoxType("tref")) {
            // Each reference box holds track ids; keep those whose tracks are all here.
            std::vector<uint8_t> kept;
            size_t ref = pos + 8;
            while (ref + 8 <= pos + size) {
                const uint32_t refSize = GetBE32(boxes.data() + ref);
                if (refSize < 8 || refSize > pos + size - ref) {
                    break;
                }
                bool all = true;
                for (size_t k = ref + 8; k + 4 <= ref + refSize; k += 4) {
                    all = all && ids.count(GetBE32(boxes.data() + k)) != 0;
                }
                if (all) {
                    kept.insert(kept.end(), boxes.begin() + static_cast<std::ptrdiff_t>(ref),
                                boxes.begin() + static_cast<std::ptrdiff_t>(ref + refSize));
                }
                ref += refSize;
            }
            if (!kept.empty()) {
                b.Begin(BoxType("tref"));
                b.PutBytes(kept);
                b.End();
            }
        } else {
            b.PutBytes(boxes.data() + pos, size);
        }
        pos += size;
    }
}

// tkhd as the input had it (flags, layer, volume, matrix, picture size), with the output's
// track id and duration.
void PutTrackHeader(CBoxBuilder& b, const COutTrack& track, int64_t duration)
{
    const std::vector<uint8_t>& in = track.header->tkhd;
    const uint8_t version = in.size() > 8 ? in[8] : 0;
    const size_t tailAt = version == 1 ? 8 + 36 : 8 + 24;   // after the duration
    const uint32_t flags = in.size() >= 12 ? (GetBE32(in.data() + 8) & 0xFFFFFF) : 7;
    const bool wide = !Fits32(duration);
    b.BeginFull(BoxType("tkhd"), wide ? 1 : 0, flags);
    if (wide) {
        b.Put64(0);
        b.Put64(0);
    } else {
        b.Put32(0);
        b.Put32(0);
    }
    b.Put32(track.trackId);
    b.Put32(0);
    if (wide) {
        b.Put64(static_cast<uint64_t>(duration));
    } else {
        b.Put32(static_cast<uint32_t>(duration));
    }
    if (in.size() >= tailAt + 60) {
        b.PutBytes(in.data() + tailAt, 60);   // reserved, layer, group, volume, matrix, size
    } else {
        b.PutZeros(8);
        b.Put16(0);
        b.Put16(0);
        b.Put16(track.header->kind == TrackKind::Sound ? 0x100 : 0);
        b.Put16(0);
        PutMatrix(b);
        b.Put32(uint32_t{track.header->width} << 16);
        b.Put32(uint32_t{track.header->height} << 16);
    }
    b.End();
}

void PutEdits(CBoxBuilder& b, const std::vector<CMp4Edit>& edits)
{
    if (edits.empty()) {
        return;
    }
    bool wide = false;
    for (const CMp4Edit& e : edits) {
        wide = wide || !Fits32(e.duration) || e.mediaTime > INT32_MAX;
    }
    b.Begin(BoxType("edts"));
    b.BeginFull(BoxType("elst"), wide ? 1 : 0, 0);
    b.Put32(static_cast<uint32_t>(edits.size()));
    for (const CMp4Edit& e : edits) {
        if (wide) {
            b.Put64(static_cast<uint64_t>(e.duration));
            b.Put64(static_cast<uint64_t>(e.mediaTime));
        } else {
            b.Put32(static_cast<uint32_t>(e.duration));
            b.Put32(static_cast<uint32_t>(e.mediaTime));
        }
        b.Put32(static_cast<uint32_t>(e.rate));
    }
    b.End();
    b.End();
}

// The sample tables of the first `count` samples of a track, in the chunks given.
void PutSampleTables(CBoxBuilder& b, const COutTrack& track, size_t count,
                     const std::vector<std::pair<int64_t, uint32_t>>& chunks, bool co64)
{
    const auto& s = track.samples;
    b.Begin(BoxType("stbl"));
    b.PutBytes(track.header->stsd);

    // stts: runs of equal durations.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (size_t i = 0; i < count; ++i) {
        const int64_t d = i + 1 < count ? s[i + 1].dts - s[i].dts
                          : count == s.size() ? track.lastDuration
                                              : s[i + 1].dts - s[i].dts;
        const auto delta = static_cast<uint32_t>(std::clamp<int64_t>(d, 0, UINT32_MAX));
        if (!runs.empty() && runs.back().second == delta) {
            ++runs.back().first;
        } else {
            runs.emplace_back(1, delta);
        }
    }
    b.BeginFull(BoxType("stts"), 0, 0);
    b.Put32(static_cast<uint32_t>(runs.size()));
    for (const auto& [n, delta] : runs) {
        b.Put32(n);
        b.Put32(delta);
    }
    b.End();

    // ctts only where presentation differs from decode order; version 1 for negative offsets.
    bool anyOffset = false;
    bool negative = false;
    for (size_t i = 0; i < count; ++i) {
        anyOffset = anyOffset || s[i].cts != 0;
        negative = negative || s[i].cts < 0;
    }
    if (anyOffset) {
        runs.clear();
        for (size_t i = 0; i < count; ++i) {
            const auto offset = static_cast<uint32_t>(s[i].cts);
            if (!runs.empty() && runs.back().second == offset) {
                ++runs.back().first;
            } else {
                runs.emplace_back(1, offset);
            }
        }
        b.BeginFull(BoxType("ctts"), negative ? 1 : 0, 0);
        b.Put32(static_cast<uint32_t>(runs.size()));
        for (const auto& [n, offset] : runs) {
            b.Put32(n);
            b.Put32(offset);
        }
        b.End();
    }

    // stss only when some sample is not a sync sample.
    size_t keys = 0;
    for (size_t i = 0; i < count; ++i) {
        keys += s[i].Key() ? 1 : 0;
    }
    if (keys != count) {
        b.BeginFull(BoxType("stss"), 0, 0);
        b.Put32(static_cast<uint32_t>(keys));
        for (size_t i = 0; i < count; ++i) {
            if (s[i].Key()) {
                b.Put32(static_cast<uint32_t>(i + 1));
            }
        }
        b.End();
    }

    // stsc: runs of chunks with the same number of samples.
    runs.clear();
    std::vector<std::pair<uint32_t, uint32_t>> firstAndCount;
    for (size_t c = 0; c < chunks.size(); ++c) {
        if (firstAndCount.empty() || firstAndCount.back().second != chunks[c].second) {
            firstAndCount.emplace_back(static_cast<uint32_t>(c + 1), chunks[c].second);
        }
    }
    b.BeginFull(BoxType("stsc"), 0, 0);
    b.Put32(static_cast<uint32_t>(firstAndCount.size()));
    for (const auto& [first, n] : firstAndCount) {
        b.Put32(first);
        b.Put32(n);
        b.Put32(1);
    }
    b.End();

    // stsz: one size for all when every sample has it (sound in PCM), else each.
    bool constant = count > 0;
    for (size_t i = 1; i < count && constant; ++i) {
        constant = s[i].Size() == s[0].Size();
    }
    b.BeginFull(BoxType("stsz"), 0, 0);
    b.Put32(constant ? s[0].Size() : 0);
    b.Put32(static_cast<uint32_t>(count));
    if (!constant) {
        for (size_t i = 0; i < count; ++i) {
            b.Put32(s[i].Size());
        }
    }
    b.End();

    b.BeginFull(BoxType(co64 ? "co64" : "stco"), 0, 0);
    b.Put32(static_cast<uint32_t>(chunks.size()));
    for (const auto& chunk : chunks) {
        if (co64) {
            b.Put64(static_cast<uint64_t>(chunk.first));
        } else {
            b.Put32(static_cast<uint32_t>(chunk.first));
        }
    }
    b.End();
    b.End();
}

// The whole moov for the first `written` chunks: offsets start at payloadStart.
std::vector<uint8_t> BuildMoov(const COutMovie& movie, const std::vector<CChunk>& chunks, size_t written,
                               int64_t payloadStart, bool co64, bool whole)
{
    // Per track: (offset, samples) of each of its chunks, and how many samples they hold.
    std::vector<std::vector<std::pair<int64_t, uint32_t>>> trackChunks(movie.tracks.size());
    std::vector<size_t> counts(movie.tracks.size(), 0);
    int64_t pos = payloadStart;
    for (size_t c = 0; c < written; ++c) {
        const CChunk& chunk = chunks[c];
        const COutTrack& track = movie.tracks[chunk.track];
        trackChunks[chunk.track].emplace_back(pos, chunk.count);
        counts[chunk.track] += chunk.count;
        for (uint32_t k = 0; k < chunk.count; ++k) {
            pos += track.samples[chunk.first + k].Size();
        }
    }
    std::set<uint32_t> ids;
    uint32_t nextId = 1;
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        if (counts[t] > 0) {
            ids.insert(movie.tracks[t].trackId);
            nextId = std::max(nextId, movie.tracks[t].trackId + 1);
        }
    }

    // Durations: an output stopped early shows what it holds.
    std::vector<std::vector<CMp4Edit>> edits(movie.tracks.size());
    std::vector<int64_t> shown(movie.tracks.size(), 0);
    int64_t movieDuration = 0;
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        const COutTrack& track = movie.tracks[t];
        if (counts[t] == 0) {
            continue;
        }
        edits[t] = track.edits;
        if (!whole && !track.edits.empty()) {
            int64_t mediaStart = 0;
            for (const CMp4Edit& e : track.edits) {
                if (e.mediaTime >= 0) {
                    mediaStart = e.mediaTime;
                    break;
                }
            }
            const int64_t end = track.samples[counts[t] - 1].dts;
            edits[t] = {{Rescale(std::max<int64_t>(0, end - mediaStart), movie.timescale, track.header->timescale),
                         mediaStart, static_cast<int32_t>(kUnity)}};
        }
        COutTrack view;
        view.header = track.header;
        view.edits = edits[t];
        shown[t] = edits[t].empty() ? Rescale(whole ? track.MediaEnd() : track.samples[counts[t] - 1].dts,
                                              movie.timescale, track.header->timescale)
                                    : OutShownDuration(view, movie.timescale);
        movieDuration = std::max(movieDuration, shown[t]);
    }

    CBoxBuilder b;
    b.Begin(BoxType("moov"));
    const bool wide = !Fits32(movieDuration);
    b.BeginFull(BoxType("mvhd"), wide ? 1 : 0, 0);
    if (wide) {
        b.Put64(0);
        b.Put64(0);
        b.Put32(movie.timescale);
        b.Put64(static_cast<uint64_t>(movieDuration));
    } else {
        b.Put32(0);
        b.Put32(0);
        b.Put32(movie.timescale);
        b.Put32(static_cast<uint32_t>(movieDuration));
    }
    b.Put32(kUnity);   // rate 1.0
    b.Put16(0x100);    // volume 1.0
    b.PutZeros(10);
    PutMatrix(b);
    b.PutZeros(24);
    b.Put32(nextId);
    b.End();

    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        if (counts[t] == 0) {
            continue;
        }
        const COutTrack& track = movie.tracks[t];
        const CMp4Track& in = *track.header;
        b.Begin(BoxType("trak"));
        PutTrackHeader(b, track, shown[t]);
        PutEdits(b, edits[t]);
        b.Begin(BoxType("mdia"));
        const int64_t mediaDuration = whole ? track.MediaEnd() : track.samples[counts[t] - 1].dts;
        const bool wideMedia = !Fits32(mediaDuration);
        b.BeginFull(BoxType("mdhd"), wideMedia ? 1 : 0, 0);
        if (wideMedia) {
            b.Put64(0);
            b.Put64(0);
            b.Put32(in.timescale);
            b.Put64(static_cast<uint64_t>(mediaDuration));
        } else {
            b.Put32(0);
            b.Put32(0);
            b.Put32(in.timescale);
            b.Put32(static_cast<uint32_t>(mediaDuration));
        }
        b.Put16(in.language);
        b.Put16(0);
        b.End();
        b.PutBytes(in.hdlr);
        b.Begin(BoxType("minf"));
        if (!in.mediaHeader.empty()) {
            b.PutBytes(in.mediaHeader);
        } else {
            b.BeginFull(BoxType("nmhd"), 0, 0);
            b.End();
        }
        // The media is in this file: one self-reference.
        b.Begin(BoxType("dinf"));
        b.BeginFull(BoxType("dref"), 0, 0);
        b.Put32(1);
        b.BeginFull(BoxType("url "), 0, 1);
        b.End();
        b.End();
        b.End();
        PutSampleTables(b, track, counts[t], trackChunks[t], co64);
        b.End();   // minf
        b.End();   // mdia
        PutExtraBoxes(b, in.extraBoxes, ids);
        b.End();   // trak
    }
    b.PutBytes(movie.udta);
    b.PutBytes(movie.meta);
    b.End();
    return std::move(b.Bytes());
}

// Copies byte ranges of the inputs to the output, joining ranges that follow one another in
// the same input into one read of up to kCopyBytes.
class CCopier {
public:
    CCopier(const std::vector<const io::CFileReader*>& files, io::CFileWriter& writer) : m_files(files), m_writer(writer) {}

    bool Add(uint32_t file, int64_t offset, uint32_t size)
    {
        if (m_bytes > 0 && file == m_file && offset == m_from + m_bytes &&
            m_bytes + size <= static_cast<int64_t>(kCopyBytes)) {
            m_bytes += size;
            return true;
        }
        if (!Flush()) {
            return false;
        }
        m_file = file;
        m_from = offset;
        m_bytes = size;
        return true;
    }
    bool Flush()
    {
        if (m_bytes == 0) {
            return m_failed == 0;
        }
        if (m_file >= m_files.size()) {
            m_failed = kMp4ReadFailed;
        } else if (m_bytes >= kKernelCopyBytes) {
            // Long runs are copied by the kernel, file to file.
            WriterDid(m_writer.CopyFrom(*m_files[m_file], m_from, m_bytes));
        } else {
            m_buffer.resize(static_cast<size_t>(m_bytes));
            if (!m_files[m_file]->ReadAt(m_from, m_buffer.data(), m_buffer.size())) {
                m_failed = kMp4ReadFailed;
            } else {
                WriterDid(m_writer.Write(m_buffer.data(), m_buffer.size()));
            }
        }
        m_bytes = 0;
        return m_failed == 0;
    }
    // Everything handed to the writer is in the file (the writer joins copies until then).
    bool Settle() { return Flush() && WriterDid(m_writer.Flush()); }
    int Failed() const { return m_failed; }

private:
    // A writer's call may also make the copies it joined before: without a write error, what
    // failed is the reading of their input.
    bool WriterDid(bool ok)
    {
        if (!ok) {
            m_failed = m_writer.LastError() != 0 ? kMp4WriteFailed : kMp4ReadFailed;
        }
        return ok;
    }

    const std::vector<const io::CFileReader*>& m_files;
    io::CFileWriter& m_writer;
    std::vector<uint8_t> m_buffer;
    uint32_t m_file = 0;
    int64_t m_from = 0;
    int64_t m_bytes = 0;
    int m_failed = 0;
};

// The layout's fixed parts: where the payload starts and whether offsets need 64 bits.
struct CLayout {
    std::vector<CChunk> chunks;
    int64_t payload = 0;
    bool co64 = false;
    bool largeMdat = false;
    std::vector<uint8_t> moov;
    int64_t PayloadStart(const COutMovie& movie) const
    {
        return static_cast<int64_t>(movie.ftyp.size() + moov.size()) + (largeMdat ? 16 : 8);
    }
};

CLayout PlanLayout(const COutMovie& movie)
{
    CLayout layout;
    layout.chunks = LayOutChunks(movie);
    layout.payload = PayloadBytes(movie);
    layout.largeMdat = layout.payload + 8 > UINT32_MAX;
    // The moov's size depends only on the offset width, not on the offsets themselves.
    layout.moov = BuildMoov(movie, layout.chunks, layout.chunks.size(), 0, false, true);
    if (layout.PayloadStart(movie) + layout.payload > UINT32_MAX) {
        layout.co64 = true;
        layout.moov = BuildMoov(movie, layout.chunks, layout.chunks.size(), 0, true, true);
    }
    layout.moov = BuildMoov(movie, layout.chunks, layout.chunks.size(), layout.PayloadStart(movie), layout.co64, true);
    return layout;
}

void PutMdatHeader(std::vector<uint8_t>& out, int64_t payload, bool large)
{
    CBoxBuilder b;
    if (large) {
        b.Put32(1);
        b.Put32(BoxType("mdat"));
        b.Put64(static_cast<uint64_t>(payload + 16));
    } else {
        b.Put32(static_cast<uint32_t>(payload + 8));
        b.Put32(BoxType("mdat"));
    }
    out = std::move(b.Bytes());
}

// After a stop: the moov rewritten in place for the chunks written, the bytes it no longer
// needs given to a free box, the mdat ending at the last byte written.
bool FinishStopped(io::CFileWriter& writer, const COutMovie& movie, const CLayout& layout, size_t written,
                   int64_t payloadWritten)
{
    const int64_t start = layout.PayloadStart(movie);
    for (size_t k = written + 1; k-- > 0;) {
        std::vector<uint8_t> moov = BuildMoov(movie, layout.chunks, k, start, layout.co64, false);
        const int64_t slack = static_cast<int64_t>(layout.moov.size()) - static_cast<int64_t>(moov.size());
        if (slack != 0 && slack < 8) {
            continue;   // no free box that small: one chunk fewer
        }
        if (slack > 0) {
            CBoxBuilder free;
            free.Put32(static_cast<uint32_t>(slack));
            free.Put32(BoxType("free"));
            free.PutZeros(static_cast<size_t>(slack - 8));
            moov.insert(moov.end(), free.Bytes().begin(), free.Bytes().end());
        }
        std::vector<uint8_t> mdat;
        PutMdatHeader(mdat, payloadWritten, layout.largeMdat);
        return writer.WriteAt(static_cast<int64_t>(movie.ftyp.size()), moov.data(), moov.size()) &&
               writer.WriteAt(start - static_cast<int64_t>(mdat.size()), mdat.data(), mdat.size());
    }
    return false;
}

} // namespace

int64_t OutShownDuration(const COutTrack& track, uint32_t movieTimescale)
{
    if (!track.edits.empty()) {
        int64_t total = 0;
        for (const CMp4Edit& e : track.edits) {
            total += e.duration;
        }
        return total;
    }
    return Rescale(track.MediaEnd(), movieTimescale, std::max<uint32_t>(1, track.header->timescale));
}

int64_t PredictedSize(const COutMovie& movie)
{
    const CLayout layout = PlanLayout(movie);
    return layout.PayloadStart(movie) + layout.payload;
}

CWriteResult WriteMovie(const COutMovie& movie, const std::vector<const io::CFileReader*>& files,
                        const std::wstring& path, CMp4Progress& progress)
{
    CWriteResult result;
    CLayout layout;
    try {
        layout = PlanLayout(movie);
    } catch (const std::bad_alloc&) {
        result.code = kMp4Unsupported;
        return result;
    }
    io::CFileWriter writer;
    if (const int error = writer.Create(path); error != 0) {
        result.code = kMp4CannotCreate;
        result.systemError = error;
        return result;
    }
    std::vector<uint8_t> mdat;
    PutMdatHeader(mdat, layout.payload, layout.largeMdat);
    if (!writer.Write(movie.ftyp.data(), movie.ftyp.size()) || !writer.Write(layout.moov.data(), layout.moov.size()) ||
        !writer.Write(mdat.data(), mdat.size())) {
        result.code = kMp4WriteFailed;
        result.systemError = writer.LastError();
        return result;
    }

    // The samples, chunk by chunk. Neighbours in the same input are read together, also
    // across chunks: the output is written front to back, so only the inputs' layout counts.
    CCopier copier(files, writer);
    std::vector<CSourceCursor> cursors = Cursors(movie);
    int64_t done = 0;
    for (size_t c = 0; c < layout.chunks.size(); ++c) {
        if (!progress.Continue(layout.payload > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(layout.payload) : 0)) {
            result.stopped = true;
            if (!copier.Settle() || !FinishStopped(writer, movie, layout, c, done)) {
                result.code = copier.Failed() != 0 ? copier.Failed() : kMp4WriteFailed;
                result.systemError = writer.LastError();
                return result;
            }
            break;
        }
        const CChunk& chunk = layout.chunks[c];
        const COutTrack& track = movie.tracks[chunk.track];
        for (uint32_t k = 0; k < chunk.count; ++k) {
            const size_t i = chunk.first + k;
            const uint32_t file = cursors[chunk.track].FileOf(i);
            if (!copier.Add(file, track.samples[i].offset, track.samples[i].Size())) {
                result.code = copier.Failed();
                result.systemError = writer.LastError();
                return result;
            }
            done += track.samples[i].Size();
        }
    }
    if (!copier.Settle()) {
        result.code = copier.Failed();
        result.systemError = writer.LastError();
        return result;
    }
    result.bytes = writer.Position();
    if (const int error = writer.Close(); error != 0) {
        result.code = kMp4WriteFailed;
        result.systemError = error;
    }
    return result;
}

} // namespace clipwerk::mp4
