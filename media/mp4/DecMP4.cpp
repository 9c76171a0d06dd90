#include "DecMP4.h"

#include "Mp4Bytes.h"
#include "Mp4Errors.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace clipwerk::mp4 {

namespace {

// The moov of a long recording holds a few bytes a sample; past this it is no movie we take.
constexpr int64_t kMaxHeaderBoxBytes = int64_t{1} << 30;
constexpr size_t kSamplesPerStopCheck = 1 << 16;

// A box inside a buffer: its type and the bytes after its header.
struct CBox {
    uint32_t type = 0;
    const uint8_t* data = nullptr;   // the whole box, header included
    const uint8_t* body = nullptr;
    size_t bodySize = 0;
    size_t Size() const { return static_cast<size_t>(body - data) + bodySize; }
    std::vector<uint8_t> Whole() const { return {data, data + Size()}; }
};

// The child boxes of a buffer; every size is checked against what holds it.
int Children(const uint8_t* data, size_t size, std::vector<CBox>& boxes)
{
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < 8) {
            // Some writers end a list with four zero bytes (the QuickTime terminator).
            return size - pos == 4 && GetBE32(data + pos) == 0 ? 0 : kMp4BoxDamaged;
        }
        uint64_t boxSize = GetBE32(data + pos);
        const uint32_t type = GetBE32(data + pos + 4);
        size_t header = 8;
        if (boxSize == 1) {
            if (size - pos < 16) {
                return kMp4BoxDamaged;
            }
            boxSize = GetBE64(data + pos + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        if (boxSize < header || boxSize > size - pos) {
            return kMp4BoxDamaged;
        }
        CBox box;
        box.type = type;
        box.data = data + pos;
        box.body = data + pos + header;
        box.bodySize = static_cast<size_t>(boxSize) - header;
        boxes.push_back(box);
        pos += static_cast<size_t>(boxSize);
    }
    return 0;
}

const CBox* Find(const std::vector<CBox>& boxes, uint32_t type)
{
    for (const CBox& box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// Reads fields of a box body front to back; any read past the end marks it damaged.
class CFields {
public:
    CFields(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit CFields(const CBox& box) : CFields(box.body, box.bodySize) {}
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_ok ? m_size - m_pos : 0; }
    bool Has(size_t n) const { return m_ok && m_size - m_pos >= n; }
    uint32_t U8() { return Take(1) ? m_data[m_pos - 1] : 0; }
    uint32_t U16() { return Take(2) ? GetBE16(m_data + m_pos - 2) : 0; }
    uint32_t U24() { return Take(3) ? (GetBE16(m_data + m_pos - 3) << 8) | m_data[m_pos - 1] : 0; }
    uint32_t U32() { return Take(4) ? GetBE32(m_data + m_pos - 4) : 0; }
    uint64_t U64() { return Take(8) ? GetBE64(m_data + m_pos - 8) : 0; }
    void Skip(size_t n) { Take(n); }

private:
    bool Take(size_t n)
    {
        if (!m_ok || m_size - m_pos < n) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

TrackKind KindOf(uint32_t handler)
{
    switch (handler) {
    case BoxType("vide"):
        return TrackKind::Video;
    case BoxType("soun"):
        return TrackKind::Sound;
    case BoxType("tmcd"):
        return TrackKind::Timecode;
    case BoxType("meta"):
    case BoxType("data"):
    case BoxType("camm"):
        return TrackKind::Data;
    case BoxType("text"):
    case BoxType("sbtl"):
    case BoxType("subt"):
    case BoxType("clcp"):
        return TrackKind::Text;
    default:
        return TrackKind::Other;
    }
}

// The defaults a fragmented file's mvex gives each track.
struct CTrackDefaults {
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

// A sample that does not start a group of pictures: bit 16 of the sample flags.
bool IsSyncFlags(uint32_t flags)
{
    return (flags & 0x00010000u) == 0;
}

class CParser {
public:
    CParser(const io::CFileReader& file, CMp4Movie& movie) : m_file(file), m_movie(movie) {}

    int Run();

private:
    int ReadTopLevel();
    int ReadWholeBox(int64_t pos, int64_t size, size_t header, std::vector<uint8_t>& bytes);
    int ParseMoov(const uint8_t* data, size_t size);
    int ParseTrak(const CBox& trak);
    int ParseStbl(const CBox& stbl, CMp4Track& track);
    int ParseEdits(const CBox& elst, CMp4Track& track);
    void ParseSampleEntry(CMp4Track& track);
    int ParseMoof(const uint8_t* data, size_t size, int64_t moofPos);
    int ParseTraf(const CBox& traf, int64_t moofPos, int64_t& dataEnd, bool first);
    int CheckSamples();
    CMp4Track* TrackById(uint32_t id);
    bool StopNow(size_t count) const { return count % kSamplesPerStopCheck == 0 && io::StopRequested(); }

    const io::CFileReader& m_file;
    CMp4Movie& m_movie;
    std::map<uint32_t, CTrackDefaults> m_defaults;
    bool m_sawMoov = false;
};

int CParser::Run()
{
    const int code = ReadTopLevel();
    if (code != 0) {
        return code;
    }
    if (!m_sawMoov) {
        return kMp4NotMovie;
    }
    // QuickTime files from before the file type box have none.
    if (m_movie.ftyp.empty()) {
        m_movie.quickTime = true;
    }
    return CheckSamples();
}

// Step 1: the top-level boxes in file order. A moof before the moov is kept until the
// moov's track defaults are known.
int CParser::ReadTopLevel()
{
    const int64_t fileSize = m_file.Size();
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> earlyFragments;
    int64_t pos = 0;
    bool first = true;
    while (pos < fileSize) {
        if (io::StopRequested()) {
            return kMp4Stopped;
        }
        uint8_t head[16];
        const int64_t left = fileSize - pos;
        if (left < 8) {
            // A few bytes of padding after the last box.
            break;
        }
        if (!m_file.ReadAt(pos, head, static_cast<size_t>(std::min<int64_t>(16, left)))) {
            return kMp4CannotOpen;
        }
        int64_t size = GetBE32(head);
        const uint32_t type = GetBE32(head + 4);
        size_t header = 8;
        if (size == 1) {
            if (left < 16) {
                return kMp4BoxDamaged;
            }
            size = static_cast<int64_t>(std::min<uint64_t>(GetBE64(head + 8), INT64_MAX));
            header = 16;
        } else if (size == 0) {
            size = left;
        }
        if (first) {
            // The first box names a known type, or this is no box layout at all.
            static const uint32_t kFirstTypes[] = {BoxType("ftyp"), BoxType("moov"), BoxType("mdat"),
                                                   BoxType("free"), BoxType("skip"), BoxType("wide"),
                                                   BoxType("pnot"), BoxType("styp"), BoxType("uuid")};
            if (std::find(std::begin(kFirstTypes), std::end(kFirstTypes), type) == std::end(kFirstTypes)) {
                return kMp4NotMovie;
            }
            first = false;
        }
        if (size < static_cast<int64_t>(header)) {
            return kMp4BoxDamaged;
        }
        if (size > left) {
            // A media box cut short: the sample check says which samples are lost. Any
            // other box cut short is a damaged or cut-off file.
            if (type == BoxType("mdat")) {
                break;
            }
            return type == BoxType("moov") || type == BoxType("moof") ? kMp4SamplesPastEnd : kMp4BoxDamaged;
        }
        if (type == BoxType("ftyp")) {
            std::vector<uint8_t> bytes;
            if (int code = ReadWholeBox(pos, size, header, bytes); code != 0) {
                return code;
            }
            m_movie.ftyp = bytes;
            m_movie.quickTime = bytes.size() >= 12 && GetBE32(bytes.data() + 8) == BoxType("qt  ");
        } else if (type == BoxType("moov")) {
            if (m_sawMoov) {
                return kMp4BoxDamaged;
            }
            std::vector<uint8_t> bytes;
            if (int code = ReadWholeBox(pos, size, header, bytes); code != 0) {
                return code;
            }
            m_sawMoov = true;
            if (int code = ParseMoov(bytes.data() + header, bytes.size() - header); code != 0) {
                return code;
            }
            for (auto& [moofPos, moof] : earlyFragments) {
                if (int code = ParseMoof(moof.data(), moof.size(), moofPos); code != 0) {
                    return code;
                }
            }
            earlyFragments.clear();
        } else if (type == BoxType("moof")) {
            std::vector<uint8_t> bytes;
            if (int code = ReadWholeBox(pos, size, header, bytes); code != 0) {
                return code;
            }
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header));
            if (m_sawMoov) {
                if (int code = ParseMoof(bytes.data(), bytes.size(), pos); code != 0) {
                    return code;
                }
            } else {
                earlyFragments.emplace_back(pos, std::move(bytes));
            }
        }
        pos += size;
    }
    return 0;
}

int CParser::ReadWholeBox(int64_t pos, int64_t size, size_t header, std::vector<uint8_t>& bytes)
{
    if (size > kMaxHeaderBoxBytes) {
        return kMp4Unsupported;
    }
    (void)header;
    bytes.resize(static_cast<size_t>(size));
    return m_file.ReadAt(pos, bytes.data(), bytes.size()) ? 0 : kMp4CannotOpen;
}

int CParser::ParseMoov(const uint8_t* data, size_t size)
{
    std::vector<CBox> boxes;
    if (int code = Children(data, size, boxes); code != 0) {
        return code;
    }
    const CBox* mvhd = Find(boxes, BoxType("mvhd"));
    if (mvhd == nullptr) {
        return kMp4NotMovie;
    }
    CFields f(*mvhd);
    const uint32_t version = f.U8();
    f.Skip(3);
    if (version == 1) {
        f.Skip(16);
        m_movie.timescale = f.U32();
        m_movie.duration = static_cast<int64_t>(std::min<uint64_t>(f.U64(), INT64_MAX));
    } else {
        f.Skip(8);
        m_movie.timescale = f.U32();
        m_movie.duration = f.U32();
    }
    if (!f.Ok() || m_movie.timescale == 0) {
        return kMp4BoxDamaged;
    }
    for (const CBox& box : boxes) {
        if (box.type == BoxType("mvex")) {
            m_movie.fragmented = true;
            std::vector<CBox> children;
            if (int code = Children(box.body, box.bodySize, children); code != 0) {
                return code;
            }
            for (const CBox& child : children) {
                if (child.type != BoxType("trex")) {
                    continue;
                }
                CFields t(child);
                t.Skip(4);
                const uint32_t id = t.U32();
                t.Skip(4);
                CTrackDefaults defaults;
                defaults.duration = t.U32();
                defaults.size = t.U32();
                defaults.flags = t.U32();
                if (!t.Ok()) {
                    return kMp4BoxDamaged;
                }
                m_defaults[id] = defaults;
            }
        } else if (box.type == BoxType("udta")) {
            m_movie.udta = box.Whole();
        } else if (box.type == BoxType("meta")) {
            m_movie.meta = box.Whole();
        }
    }
    for (const CBox& box : boxes) {
        if (box.type == BoxType("trak")) {
            if (int code = ParseTrak(box); code != 0) {
                return code;
            }
        }
    }
    return 0;
}

int CParser::ParseTrak(const CBox& trak)
{
    std::vector<CBox> boxes;
    if (int code = Children(trak.body, trak.bodySize, boxes); code != 0) {
        return code;
    }
    CMp4Track track;
    const CBox* tkhd = Find(boxes, BoxType("tkhd"));
    const CBox* mdia = Find(boxes, BoxType("mdia"));
    if (tkhd == nullptr || mdia == nullptr) {
        return kMp4BoxDamaged;
    }
    track.tkhd = tkhd->Whole();
    {
        CFields f(*tkhd);
        const uint32_t version = f.U8();
        f.Skip(3 + (version == 1 ? 16 : 8));
        track.trackId = f.U32();
        if (!f.Ok()) {
            return kMp4BoxDamaged;
        }
    }
    for (const CBox& box : boxes) {
        if (box.type == BoxType("edts")) {
            std::vector<CBox> children;
            if (int code = Children(box.body, box.bodySize, children); code != 0) {
                return code;
            }
            if (const CBox* elst = Find(children, BoxType("elst"))) {
                if (int code = ParseEdits(*elst, track); code != 0) {
                    return code;
                }
            }
        } else if (box.type != BoxType("tkhd") && box.type != BoxType("mdia")) {
            track.extraBoxes.insert(track.extraBoxes.end(), box.data, box.data + box.Size());
        }
    }

    std::vector<CBox> media;
    if (int code = Children(mdia->body, mdia->bodySize, media); code != 0) {
        return code;
    }
    const CBox* mdhd = Find(media, BoxType("mdhd"));
    const CBox* hdlr = Find(media, BoxType("hdlr"));
    const CBox* minf = Find(media, BoxType("minf"));
    if (mdhd == nullptr || hdlr == nullptr || minf == nullptr) {
        return kMp4BoxDamaged;
    }
    {
        CFields f(*mdhd);
        const uint32_t version = f.U8();
        f.Skip(3 + (version == 1 ? 16 : 8));
        track.timescale = f.U32();
        f.Skip(version == 1 ? 8 : 4);
        track.language = static_cast<uint16_t>(f.U16());
        if (!f.Ok() || track.timescale == 0) {
            return kMp4BoxDamaged;
        }
    }
    track.hdlr = hdlr->Whole();
    {
        CFields f(*hdlr);
        f.Skip(8);
        track.handler = f.U32();
        if (!f.Ok()) {
            return kMp4BoxDamaged;
        }
    }
    track.kind = KindOf(track.handler);

    std::vector<CBox> info;
    if (int code = Children(minf->body, minf->bodySize, info); code != 0) {
        return code;
    }
    for (const CBox& box : info) {
        switch (box.type) {
        case BoxType("vmhd"):
        case BoxType("smhd"):
        case BoxType("gmhd"):
        case BoxType("nmhd"):
        case BoxType("sthd"):
        case BoxType("hmhd"):
            track.mediaHeader = box.Whole();
            break;
        default:
            break;
        }
    }
    const CBox* stbl = Find(info, BoxType("stbl"));
    if (stbl == nullptr) {
        return kMp4BoxDamaged;
    }
    if (int code = ParseStbl(*stbl, track); code != 0) {
        return code;
    }
    m_movie.tracks.push_back(std::move(track));
    return 0;
}

int CParser::ParseEdits(const CBox& elst, CMp4Track& track)
{
    CFields f(elst);
    const uint32_t version = f.U8();
    f.Skip(3);
    const uint32_t count = f.U32();
    const size_t entryBytes = version == 1 ? 20 : 12;
    if (!f.Ok() || count > f.Left() / entryBytes) {
        return kMp4BoxDamaged;
    }
    for (uint32_t i = 0; i < count; ++i) {
        CMp4Edit edit;
        if (version == 1) {
            edit.duration = static_cast<int64_t>(std::min<uint64_t>(f.U64(), INT64_MAX));
            edit.mediaTime = static_cast<int64_t>(f.U64());
        } else {
            edit.duration = f.U32();
            edit.mediaTime = static_cast<int32_t>(f.U32());
        }
        edit.rate = static_cast<int32_t>(f.U32());
        if (edit.mediaTime < -1) {
            return kMp4BoxDamaged;
        }
        track.edits.push_back(edit);
    }
    return 0;
}

// Picture size, sound rate and channels from the first sample description; the rest of
// the description is copied as it is.
void CParser::ParseSampleEntry(CMp4Track& track)
{
    CFields f(track.stsd.data(), track.stsd.size());
    f.Skip(16);   // stsd header, version/flags, entry count
    const uint32_t entrySize = f.U32();
    track.codec = f.U32();
    if (!f.Ok() || entrySize < 16 || entrySize - 8 > f.Left()) {
        return;
    }
    f.Skip(8);   // reserved, data reference index
    if (track.kind == TrackKind::Video && entrySize >= 36) {
        f.Skip(16);
        track.width = static_cast<uint16_t>(f.U16());
        track.height = static_cast<uint16_t>(f.U16());
    } else if (track.kind == TrackKind::Sound && entrySize >= 36) {
        const uint32_t version = f.U16();
        f.Skip(6);
        track.channels = static_cast<uint16_t>(f.U16());
        f.Skip(6);
        track.sampleRate = f.U32() >> 16;
        // Sound description version 2 keeps the true rate (a 64-bit float) and channels after.
        if (version == 2 && entrySize >= 72) {
            f.Skip(4);
            const uint64_t bits = f.U64();
            double rate = 0;
            std::memcpy(&rate, &bits, sizeof rate);
            track.channels = static_cast<uint16_t>(f.U32());
            if (rate > 0 && rate < 1e7) {
                track.sampleRate = static_cast<uint32_t>(rate);
            }
        }
    }
}

int CParser::ParseStbl(const CBox& stbl, CMp4Track& track)
{
    std::vector<CBox> boxes;
    if (int code = Children(stbl.body, stbl.bodySize, boxes); code != 0) {
        return code;
    }
    const CBox* stsd = Find(boxes, BoxType("stsd"));
    if (stsd == nullptr) {
        return kMp4BoxDamaged;
    }
    track.stsd = stsd->Whole();
    ParseSampleEntry(track);

    // Sizes: stsz (one size for all, or 32 bits each) or stz2 (4, 8 or 16 bits each).
    const CBox* stsz = Find(boxes, BoxType("stsz"));
    const CBox* stz2 = Find(boxes, BoxType("stz2"));
    uint32_t constantSize = 0;
    uint32_t fieldBits = 32;
    uint32_t count = 0;
    const uint8_t* sizes = nullptr;
    if (stsz != nullptr) {
        CFields f(*stsz);
        f.Skip(4);
        constantSize = f.U32();
        count = f.U32();
        if (!f.Ok() || (constantSize == 0 && count > f.Left() / 4)) {
            return kMp4TablesDamaged;
        }
        sizes = stsz->body + 12;
    } else if (stz2 != nullptr) {
        CFields f(*stz2);
        f.Skip(7);
        fieldBits = f.U8();
        count = f.U32();
        if (!f.Ok() || (fieldBits != 4 && fieldBits != 8 && fieldBits != 16) ||
            (static_cast<uint64_t>(count) * fieldBits + 7) / 8 > f.Left()) {
            return kMp4TablesDamaged;
        }
        sizes = stz2->body + 12;
    }
    if (count == 0) {
        return 0;   // no samples here: a fragmented file's track, or an empty one
    }
    // Samples of one constant size must fit in the file; a table's count is bounded by its box.
    if (constantSize != 0 && static_cast<uint64_t>(count) * constantSize > static_cast<uint64_t>(m_file.Size())) {
        return kMp4SamplesPastEnd;
    }
    auto sizeOf = [&](uint32_t i) -> uint32_t {
        if (constantSize != 0) {
            return constantSize;
        }
        switch (fieldBits) {
        case 4:
            return (i % 2 == 0) ? sizes[i / 2] >> 4 : sizes[i / 2] & 0x0F;
        case 8:
            return sizes[i];
        case 16:
            return GetBE16(sizes + 2 * size_t{i});
        default:
            return GetBE32(sizes + 4 * size_t{i});
        }
    };

    // Chunk offsets: stco (32 bits) or co64.
    const CBox* stco = Find(boxes, BoxType("stco"));
    const CBox* co64 = Find(boxes, BoxType("co64"));
    const CBox* offsets = stco != nullptr ? stco : co64;
    const size_t offsetBytes = stco != nullptr ? 4 : 8;
    const CBox* stsc = Find(boxes, BoxType("stsc"));
    const CBox* stts = Find(boxes, BoxType("stts"));
    if (offsets == nullptr || stsc == nullptr || stts == nullptr) {
        return kMp4TablesDamaged;
    }
    CFields co(*offsets);
    co.Skip(4);
    const uint32_t chunkCount = co.U32();
    CFields sc(*stsc);
    sc.Skip(4);
    const uint32_t scCount = sc.U32();
    CFields ts(*stts);
    ts.Skip(4);
    const uint32_t tsCount = ts.U32();
    if (!co.Ok() || chunkCount > co.Left() / offsetBytes || !sc.Ok() || scCount > sc.Left() / 12 || !ts.Ok() ||
        tsCount > ts.Left() / 8) {
        return kMp4TablesDamaged;
    }

    track.samples.resize(count);
    // Offsets through the chunks: stsc runs give the samples of each chunk.
    uint32_t sample = 0;
    uint32_t run = 0;
    uint32_t firstChunk = sc.U32();
    uint32_t perChunk = sc.U32();
    sc.Skip(4);
    if (scCount == 0 || firstChunk != 1) {
        return kMp4TablesDamaged;
    }
    uint32_t nextFirst = scCount > 1 ? GetBE32(stsc->body + 8 + 12) : UINT32_MAX;
    for (uint32_t chunk = 1; chunk <= chunkCount && sample < count; ++chunk) {
        while (chunk >= nextFirst) {
            ++run;
            perChunk = GetBE32(stsc->body + 8 + 12 * size_t{run} + 4);
            const uint32_t following = run + 1 < scCount ? GetBE32(stsc->body + 8 + 12 * size_t{run + 1}) : UINT32_MAX;
            if (following <= nextFirst) {
                return kMp4TablesDamaged;
            }
            nextFirst = following;
        }
        const uint8_t* entry = offsets->body + 8 + offsetBytes * (chunk - 1);
        int64_t pos = offsetBytes == 4 ? int64_t{GetBE32(entry)} : static_cast<int64_t>(GetBE64(entry));
        for (uint32_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
            const uint32_t size = sizeOf(sample);
            if (size > CMp4Sample::kMaxSize || pos < 0) {
                return kMp4Unsupported;
            }
            track.samples[sample].offset = pos;
            track.samples[sample].sizeKey = size;
            pos += size;
        }
        if (StopNow(chunk)) {
            return kMp4Stopped;
        }
    }
    if (sample < count) {
        return kMp4TablesDamaged;
    }

    // Decode times: stts runs of equal durations.
    int64_t dts = 0;
    uint32_t delta = 0;
    sample = 0;
    for (uint32_t i = 0; i < tsCount && sample < count; ++i) {
        const uint32_t n = ts.U32();
        delta = ts.U32();
        for (uint32_t k = 0; k < n && sample < count; ++k, ++sample) {
            track.samples[sample].dts = dts;
            dts += delta;
        }
    }
    // A table that ends early (seen in some writers' last entry) gives the rest its last duration.
    for (; sample < count; ++sample) {
        track.samples[sample].dts = dts;
        dts += delta;
    }
    track.lastDuration = delta;

    // Composition offsets: ctts, version 0 unsigned in theory but written signed in practice.
    if (const CBox* ctts = Find(boxes, BoxType("ctts"))) {
        CFields f(*ctts);
        f.Skip(4);
        const uint32_t n = f.U32();
        if (!f.Ok() || n > f.Left() / 8) {
            return kMp4TablesDamaged;
        }
        sample = 0;
        for (uint32_t i = 0; i < n && sample < count; ++i) {
            const uint32_t repeat = f.U32();
            const auto offset = static_cast<int32_t>(f.U32());
            for (uint32_t k = 0; k < repeat && sample < count; ++k, ++sample) {
                track.samples[sample].cts = offset;
            }
        }
    }

    // Sync samples: stss lists them (1-based); without it every sample is one.
    if (const CBox* stss = Find(boxes, BoxType("stss"))) {
        CFields f(*stss);
        f.Skip(4);
        const uint32_t n = f.U32();
        if (!f.Ok() || n > f.Left() / 4) {
            return kMp4TablesDamaged;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t index = f.U32();
            if (index >= 1 && index <= count) {
                track.samples[index - 1].sizeKey |= CMp4Sample::kKeyBit;
            }
        }
    } else {
        for (CMp4Sample& s : track.samples) {
            s.sizeKey |= CMp4Sample::kKeyBit;
        }
    }
    return 0;
}

CMp4Track* CParser::TrackById(uint32_t id)
{
    for (CMp4Track& track : m_movie.tracks) {
        if (track.trackId == id) {
            return &track;
        }
    }
    return nullptr;
}

int CParser::ParseMoof(const uint8_t* data, size_t size, int64_t moofPos)
{
    std::vector<CBox> boxes;
    if (int code = Children(data, size, boxes); code != 0) {
        return code;
    }
    int64_t dataEnd = moofPos;
    bool first = true;
    for (const CBox& box : boxes) {
        if (box.type == BoxType("traf")) {
            if (int code = ParseTraf(box, moofPos, dataEnd, first); code != 0) {
                return code;
            }
            first = false;
        }
    }
    return 0;
}

// One track fragment: tfhd's defaults, tfdt's start time, the runs of samples.
int CParser::ParseTraf(const CBox& traf, int64_t moofPos, int64_t& dataEnd, bool first)
{
    std::vector<CBox> boxes;
    if (int code = Children(traf.body, traf.bodySize, boxes); code != 0) {
        return code;
    }
    const CBox* tfhd = Find(boxes, BoxType("tfhd"));
    if (tfhd == nullptr) {
        return kMp4BoxDamaged;
    }
    CFields h(*tfhd);
    const uint32_t flags = h.U8() << 24 | h.U24();
    CMp4Track* track = TrackById(h.U32());
    if (!h.Ok() || track == nullptr) {
        return kMp4TablesDamaged;
    }
    CTrackDefaults defaults = m_defaults[track->trackId];
    int64_t base = first || (flags & 0x20000u) != 0 ? moofPos : dataEnd;
    if (flags & 0x1u) {
        base = static_cast<int64_t>(h.U64());
    }
    if (flags & 0x2u) {
        h.U32();
    }
    if (flags & 0x8u) {
        defaults.duration = h.U32();
    }
    if (flags & 0x10u) {
        defaults.size = h.U32();
    }
    if (flags & 0x20u) {
        defaults.flags = h.U32();
    }
    if (!h.Ok()) {
        return kMp4BoxDamaged;
    }
    int64_t dts = track->MediaEnd();
    if (const CBox* tfdt = Find(boxes, BoxType("tfdt"))) {
        CFields t(*tfdt);
        const uint32_t version = t.U8();
        t.Skip(3);
        dts = version == 1 ? static_cast<int64_t>(t.U64() & INT64_MAX) : int64_t{t.U32()};
        if (!t.Ok()) {
            return kMp4BoxDamaged;
        }
    }
    int64_t pos = base;
    for (const CBox& box : boxes) {
        if (box.type != BoxType("trun")) {
            continue;
        }
        CFields r(box);
        const uint32_t version = r.U8();
        const uint32_t runFlags = r.U24();
        const uint32_t count = r.U32();
        if (runFlags & 0x1u) {
            pos = base + static_cast<int32_t>(r.U32());
        }
        const uint32_t firstFlags = (runFlags & 0x4u) ? r.U32() : defaults.flags;
        size_t perSample = 0;
        for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u}) {
            perSample += (runFlags & bit) ? 4 : 0;
        }
        // Without per-sample fields a run's count is bounded by the file it must fit in.
        if (!r.Ok() || (perSample != 0 && count > r.Left() / perSample) ||
            (perSample == 0 && count > static_cast<uint64_t>(m_file.Size()))) {
            return kMp4TablesDamaged;
        }
        if (track->samples.size() + count > static_cast<uint64_t>(m_file.Size()) + 1) {
            return kMp4TablesDamaged;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t duration = (runFlags & 0x100u) ? r.U32() : defaults.duration;
            const uint32_t size = (runFlags & 0x200u) ? r.U32() : defaults.size;
            uint32_t sampleFlags = (runFlags & 0x400u) ? r.U32() : (i == 0 ? firstFlags : defaults.flags);
            if (i == 0 && (runFlags & 0x4u)) {
                sampleFlags = firstFlags;
            }
            int32_t cts = 0;
            if (runFlags & 0x800u) {
                const uint32_t raw = r.U32();
                cts = version == 0 ? static_cast<int32_t>(std::min<uint32_t>(raw, INT32_MAX)) : static_cast<int32_t>(raw);
            }
            if (size > CMp4Sample::kMaxSize || pos < 0) {
                return kMp4Unsupported;
            }
            CMp4Sample s;
            s.offset = pos;
            s.dts = dts;
            s.sizeKey = size | (IsSyncFlags(sampleFlags) ? CMp4Sample::kKeyBit : 0);
            s.cts = cts;
            track->samples.push_back(s);
            track->lastDuration = duration;
            pos += size;
            dts += duration;
            if (StopNow(track->samples.size())) {
                return kMp4Stopped;
            }
        }
    }
    dataEnd = pos;
    return 0;
}

// Step 3: every sample lies in the file. A file cut off (a download, a camera without
// power) has tables that point past its end, and is refused as such.
int CParser::CheckSamples()
{
    const int64_t fileSize = m_file.Size();
    bool any = false;
    for (CMp4Track& track : m_movie.tracks) {
        for (const CMp4Sample& s : track.samples) {
            if (s.offset > fileSize || s.Size() > fileSize - s.offset) {
                return kMp4SamplesPastEnd;
            }
        }
        // Times must not run backwards; a decoder-time table that does is damaged.
        for (size_t i = 1; i < track.samples.size(); ++i) {
            if (track.samples[i].dts < track.samples[i - 1].dts) {
                return kMp4TablesDamaged;
            }
        }
        any = any || !track.samples.empty();
        track.samples.shrink_to_fit();
    }
    return any ? 0 : kMp4NoTracks;
}

} // namespace

int CDecMP4::Open(const std::wstring& path)
{
    Close();
    if (m_file.Open(path) != 0) {
        return kMp4CannotOpen;
    }
    m_path = path;
    CParser parser(m_file, m_movie);
    int code = 0;
    try {
        code = parser.Run();
    } catch (const std::bad_alloc&) {
        // Tables that promise more samples than this machine can index.
        code = kMp4Unsupported;
    }
    if (code != 0) {
        Close();
    }
    return code;
}

void CDecMP4::Close()
{
    m_file.Close();
    m_movie = CMp4Movie{};
    m_path.clear();
}

} // namespace clipwerk::mp4
