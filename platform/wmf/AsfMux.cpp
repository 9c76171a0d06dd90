#include "AsfMux.h"

#include "AsfGuids.h"
#include "io/Endian.h"
#include "WmfStrings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

namespace clipwerk::wmf {

namespace {

using namespace asf;

// Every packet: error correction (flags 0x82: present, two bytes of data), length type
// flags, property flags, padding length (word), send time, duration, payload flags.
constexpr size_t kPacketHeader = 3 + 1 + 1 + 2 + 4 + 2 + 1;
static_assert(kPacketHeader == CAsfMuxer::kPacketHeaderBytes);
// Length type flags 0x11: multiple payloads, padding length as a word, no packet length
// (every packet has the size given in the file properties), no sequence.
constexpr uint8_t kLengthTypeFlags = 0x11;
// Property flags 0x5D: replicated data length a byte, offset into media object a dword,
// media object number a byte, stream number a byte.
constexpr uint8_t kPropertyFlags = 0x5D;
// Each payload: stream number, object number, offset (4), replicated length, replicated
// data (object size and presentation time, 4 + 4), payload length (word, the payload
// flags' length type 2).
constexpr size_t kPayloadHeader = 1 + 1 + 4 + 1 + 8 + 2;
static_assert(kPayloadHeader == CAsfMuxer::kPayloadHeaderBytes);
constexpr uint64_t kMsUnits = 10'000;
// Finished packets are collected into blocks of at least this size and written with one
// call each, which the file writer passes on without copying them into its own buffer.
constexpr size_t kBlockBytes = 256u << 10;

// Little-endian byte builder for header objects.
class CBytes {
public:
    std::vector<uint8_t> b;

    size_t Size() const { return b.size(); }
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) { Append(v, 2); }
    void U32(uint32_t v) { Append(v, 4); }
    void U64(uint64_t v) { Append(v, 8); }
    void Guid(const GUID& g)
    {
        uint8_t bytes[16];
        GuidToBytes(g, bytes);
        b.insert(b.end(), bytes, bytes + 16);
    }
    void Raw(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
    void Raw(const CBytes& v) { Raw(v.b); }
    void PatchU64(size_t at, uint64_t v) { clipwerk::io::PutLE64(b.data() + at, v); }

private:
    void Append(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i) {
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
};

// A string value as handed over, with the terminator guaranteed.
std::vector<uint8_t> TerminatedString(std::vector<uint8_t> v)
{
    if (v.size() % 2 != 0) {
        v.push_back(0);
    }
    if (v.size() < 2 || v[v.size() - 1] != 0 || v[v.size() - 2] != 0) {
        v.push_back(0);
        v.push_back(0);
    }
    return v;
}

// Starts an object: identifier and a size field to be set by EndObject.
size_t BeginObject(CBytes& out, const GUID& id)
{
    const size_t at = out.Size();
    out.Guid(id);
    out.U64(0);
    return at;
}
void EndObject(CBytes& out, size_t at) { out.PatchU64(at + 16, out.Size() - at); }

// Title, Author, Copyright, Description and Rating texts live in the content description.
bool InContentDescription(const AsfAttribute& a)
{
    const std::wstring& n = a.name;
    return a.stream == 0 && a.type == AsfValueType::String &&
           (n == L"Title" || n == L"Author" || n == L"Copyright" || n == L"Description" || n == L"Rating");
}

uint16_t BlockAlignOf(const std::vector<uint8_t>& waveFormat)
{
    return waveFormat.size() >= 14 ? clipwerk::io::GetLE16(waveFormat.data() + 12) : 0;
}

// A value as stored: BOOL is a word in metadata records and a dword in content descriptors.
std::vector<uint8_t> StoredValue(const AsfAttribute& a, bool metadataRecord)
{
    if (a.type == AsfValueType::Bool) {
        const bool set = std::any_of(a.value.begin(), a.value.end(), [](uint8_t x) { return x != 0; });
        std::vector<uint8_t> v(metadataRecord ? 2 : 4, 0);
        v[0] = set ? 1 : 0;
        return v;
    }
    return a.type == AsfValueType::String ? TerminatedString(a.value) : a.value;
}

// File-level attributes that the extended content description can hold.
bool InExtendedContent(const AsfAttribute& a)
{
    return a.stream == 0 && !InContentDescription(a) && a.type != AsfValueType::Guid &&
           StoredValue(a, false).size() <= 0xFFFF;
}

// ---- the header objects, one writer each; false: a value too long for its length field ---

bool WriteMutualExclusion(CBytes& h, const AsfMutualExclusion& e)
{
    if (e.streams.size() > 0xFFFF) {
        return false;
    }
    const size_t at = BeginObject(h, kBitrateMutualExclusionObject);
    h.Guid(e.type);
    h.U16(static_cast<uint16_t>(e.streams.size()));
    for (const uint16_t number : e.streams) {
        h.U16(number);
    }
    EndObject(h, at);
    return true;
}

// Markers in time order. Their byte offsets into the data are not known when the header is
// written: 0, readers find the place by the presentation time (which includes the preroll).
bool WriteMarkers(CBytes& h, const std::vector<AsfMarker>& given, uint32_t prerollMs)
{
    if (given.size() > 0xFFFF) {
        return false;
    }
    std::vector<AsfMarker> markers = given;
    std::stable_sort(markers.begin(), markers.end(), [](const AsfMarker& a, const AsfMarker& b) { return a.time < b.time; });
    const size_t at = BeginObject(h, kMarkerObject);
    h.Guid(kMarkerReserved);
    h.U32(static_cast<uint32_t>(markers.size()));
    h.U16(0);   // reserved
    h.U16(0);   // name of the marker object: none
    for (const AsfMarker& m : markers) {
        const std::vector<uint8_t> name = WideToUtf16Le(m.name);   // terminator included
        const uint64_t ms = m.time / kMsUnits + prerollMs;
        if (name.size() / 2 > 0xFFFFFFFFu || ms > 0xFFFFFFFFu || 18 + name.size() > 0xFFFF) {
            return false;
        }
        h.U64(0);                       // offset into the data
        h.U64(m.time + uint64_t{prerollMs} * kMsUnits);   // presentation time
        h.U16(static_cast<uint16_t>(18 + name.size()));   // entry length: from the send time on
        h.U32(static_cast<uint32_t>(ms)); // send time
        h.U32(0);                       // flags
        h.U32(static_cast<uint32_t>(name.size() / 2));
        h.Raw(name);
    }
    EndObject(h, at);
    return true;
}

void WriteFileProperties(CBytes& h, const GUID& fileId, uint32_t prerollMs, uint32_t packetSize, AsfHeaderPatches& patches)
{
    const size_t at = BeginObject(h, kFilePropertiesObject);
    h.Guid(fileId);
    patches.fileSize = static_cast<int64_t>(h.Size());
    h.U64(0);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    h.U64((static_cast<uint64_t>(secs) + 11'644'473'600ULL) * 10'000'000ULL); // 100-ns since 1601
    patches.packetCount = static_cast<int64_t>(h.Size());
    h.U64(0);
    patches.playDuration = static_cast<int64_t>(h.Size());
    h.U64(0);
    patches.sendDuration = static_cast<int64_t>(h.Size());
    h.U64(0);
    h.U64(prerollMs);
    h.U32(2); // seekable, not broadcast
    h.U32(packetSize);
    h.U32(packetSize);
    patches.maxBitrate = static_cast<int64_t>(h.Size());
    h.U32(0);
    EndObject(h, at);
}

void WriteStreamProperties(CBytes& h, const AsfStreamDesc& s)
{
    // Audio gets the spread error correction players expect, with a span of one: the
    // payload bytes stay in order, nothing is scrambled.
    CBytes ec;
    const uint16_t blockAlign = s.streamType == kAudioMedia ? BlockAlignOf(s.typeSpecific) : 0;
    if (blockAlign != 0) {
        ec.U8(1);          // span
        ec.U16(blockAlign); // virtual packet length
        ec.U16(blockAlign); // virtual chunk length
        ec.U16(1);          // silence data length
        ec.U8(0);           // silence data
    }
    const size_t at = BeginObject(h, kStreamPropertiesObject);
    h.Guid(s.streamType);
    h.Guid(blockAlign != 0 ? kAudioSpread : kNoErrorCorrection);
    h.U64(0); // time offset
    h.U32(static_cast<uint32_t>(s.typeSpecific.size()));
    h.U32(static_cast<uint32_t>(ec.Size()));
    h.U16(s.number);
    h.U32(0);
    h.Raw(s.typeSpecific);
    h.Raw(ec);
    EndObject(h, at);
}

void WriteExtendedStreamProperties(CBytes& h, const AsfStreamDesc& s, AsfHeaderPatches& patches)
{
    const size_t e = BeginObject(h, kExtendedStreamPropertiesObject);
    h.U64(0); // start time
    h.U64(0); // end time: unknown when the header is written
    patches.extBitrate.push_back(static_cast<int64_t>(h.Size()));
    h.U32(s.bitrate); // when 0, measured and set by End
    h.U32(s.bufferWindow);
    h.U32(s.bufferWindow); // initial buffer fullness
    patches.extAltBitrate.push_back(static_cast<int64_t>(h.Size()));
    h.U32(s.bitrate);      // alternate leaky bucket: the same
    h.U32(s.bufferWindow);
    h.U32(s.bufferWindow);
    patches.extMaxObject.push_back(static_cast<int64_t>(h.Size()));
    h.U32(0); // maximum object size, set by End
    const bool command = s.streamType == kCommandMedia;
    h.U32(command ? 0x3 : 0x2); // seekable; commands also reliable
    h.U16(s.number);
    h.U16(0); // language
    patches.extTimePerFrame.push_back(static_cast<int64_t>(h.Size()));
    h.U64(s.avgTimePerFrame); // video: when 0, measured and set by End
    h.U16(0); // stream names
    h.U16(0); // payload extension systems
    EndObject(h, e);
}

// Stream-level attributes go to the metadata object; GUIDs and large values (also at file
// level) only fit the metadata library.
bool WriteMetadata(CBytes& h, const std::vector<AsfAttribute>& attributes)
{
    CBytes meta;
    CBytes library;
    uint16_t metaCount = 0;
    uint16_t libraryCount = 0;
    for (const AsfAttribute& a : attributes) {
        const std::vector<uint8_t> name = WideToUtf16Le(a.name);
        const std::vector<uint8_t> value = StoredValue(a, true);
        if (name.size() > 0xFFFF || value.size() > 0xFFFFFFFFu) {
            return false;
        }
        if (InContentDescription(a) || InExtendedContent(a)) {
            continue;
        }
        const bool fitsMetadata = a.stream != 0 && a.type != AsfValueType::Guid && value.size() <= 0xFFFF;
        CBytes& out = fitsMetadata ? meta : library;
        (fitsMetadata ? metaCount : libraryCount)++;
        out.U16(0); // reserved / language
        out.U16(a.stream);
        out.U16(static_cast<uint16_t>(name.size()));
        out.U16(static_cast<uint16_t>(a.type));
        out.U32(static_cast<uint32_t>(value.size()));
        out.Raw(name);
        out.Raw(value);
    }
    if (metaCount > 0) {
        const size_t m = BeginObject(h, kMetadataObject);
        h.U16(metaCount);
        h.Raw(meta);
        EndObject(h, m);
    }
    if (libraryCount > 0) {
        const size_t m = BeginObject(h, kMetadataLibraryObject);
        h.U16(libraryCount);
        h.Raw(library);
        EndObject(h, m);
    }
    return true;
}

// The header extension: extended stream properties of every stream, then the metadata.
bool WriteHeaderExtension(CBytes& h, const AsfFileDesc& desc, AsfHeaderPatches& patches)
{
    const size_t at = BeginObject(h, kHeaderExtensionObject);
    h.Guid(kHeaderExtensionReserved1);
    h.U16(6);
    const size_t sizeAt = h.Size();
    h.U32(0);
    const size_t dataStart = h.Size();
    for (const AsfStreamDesc& s : desc.streams) {
        WriteExtendedStreamProperties(h, s, patches);
    }
    if (!WriteMetadata(h, desc.attributes)) {
        return false;
    }
    clipwerk::io::PutLE32(h.b.data() + sizeAt, static_cast<uint32_t>(h.Size() - dataStart));
    EndObject(h, at);
    return true;
}

bool WriteCodecList(CBytes& h, const std::vector<AsfCodecEntry>& codecs)
{
    const size_t at = BeginObject(h, kCodecListObject);
    h.Guid(kCodecListReserved);
    h.U32(static_cast<uint32_t>(codecs.size()));
    for (const AsfCodecEntry& c : codecs) {
        const std::vector<uint8_t> name = WideToUtf16Le(c.name);
        const std::vector<uint8_t> text = WideToUtf16Le(c.description);
        if (name.size() / 2 > 0xFFFF || text.size() / 2 > 0xFFFF || c.info.size() > 0xFFFF) {
            return false;
        }
        h.U16(c.type);
        h.U16(static_cast<uint16_t>(name.size() / 2)); // characters, terminator included
        h.Raw(name);
        h.U16(static_cast<uint16_t>(text.size() / 2));
        h.Raw(text);
        h.U16(static_cast<uint16_t>(c.info.size()));
        h.Raw(c.info);
    }
    EndObject(h, at);
    return true;
}

void WriteStreamBitrates(CBytes& h, const std::vector<AsfStreamDesc>& streams, AsfHeaderPatches& patches)
{
    const size_t at = BeginObject(h, kStreamBitratePropertiesObject);
    h.U16(static_cast<uint16_t>(streams.size()));
    for (const AsfStreamDesc& s : streams) {
        h.U16(s.number);
        patches.bitrate.push_back(static_cast<int64_t>(h.Size()));
        h.U32(0); // average bit rate, set by End
    }
    EndObject(h, at);
}

// The five fixed texts, in this order; written only when one is given.
bool WriteContentDescription(CBytes& h, const std::vector<AsfAttribute>& attributes, bool& written)
{
    const wchar_t* names[5] = {L"Title", L"Author", L"Copyright", L"Description", L"Rating"};
    std::vector<uint8_t> texts[5];
    written = false;
    for (int i = 0; i < 5; ++i) {
        for (const AsfAttribute& a : attributes) {
            if (InContentDescription(a) && a.name == names[i]) {
                texts[i] = TerminatedString(a.value);
                written = true;
            }
        }
        if (texts[i].size() > 0xFFFF) {
            return false;
        }
    }
    if (written) {
        const size_t at = BeginObject(h, kContentDescriptionObject);
        for (const auto& t : texts) {
            h.U16(static_cast<uint16_t>(t.size()));
        }
        for (const auto& t : texts) {
            h.Raw(t);
        }
        EndObject(h, at);
    }
    return true;
}

// File-level attributes beside the content description's; written only when there are any.
void WriteExtendedContentDescription(CBytes& h, const std::vector<AsfAttribute>& attributes, bool& written)
{
    CBytes list;
    uint16_t count = 0;
    for (const AsfAttribute& a : attributes) {
        if (!InExtendedContent(a)) {
            continue;
        }
        const std::vector<uint8_t> value = StoredValue(a, false);
        const std::vector<uint8_t> name = WideToUtf16Le(a.name);
        list.U16(static_cast<uint16_t>(name.size()));
        list.Raw(name);
        list.U16(static_cast<uint16_t>(a.type));
        list.U16(static_cast<uint16_t>(value.size()));
        list.Raw(value);
        ++count;
    }
    written = count > 0;
    if (written) {
        const size_t at = BeginObject(h, kExtendedContentDescriptionObject);
        h.U16(count);
        h.Raw(list);
        EndObject(h, at);
    }
}

bool WriteScriptCommands(CBytes& h, const std::vector<AsfScript>& given)
{
    if (given.size() > 0xFFFF) {
        return false;
    }
    std::vector<AsfScript> scripts = given;
    std::stable_sort(scripts.begin(), scripts.end(), [](const AsfScript& a, const AsfScript& b) { return a.time < b.time; });
    std::vector<std::wstring> types;
    for (const AsfScript& s : scripts) {
        if (std::find(types.begin(), types.end(), s.type) == types.end()) {
            types.push_back(s.type);
        }
    }
    const size_t at = BeginObject(h, kScriptCommandObject);
    h.Guid(kScriptCommandReserved);
    h.U16(static_cast<uint16_t>(scripts.size()));
    h.U16(static_cast<uint16_t>(types.size()));
    for (const std::wstring& t : types) {
        const std::vector<uint8_t> name = WideToUtf16Le(t);
        if (name.size() / 2 > 0xFFFF) {
            return false;
        }
        h.U16(static_cast<uint16_t>(name.size() / 2));
        h.Raw(name);
    }
    for (const AsfScript& s : scripts) {
        const std::vector<uint8_t> name = WideToUtf16Le(s.command);
        // The command's time exactly as handed over (reading gives it back unchanged), so
        // that copying a file's scripts never shifts them.
        const uint64_t ms = s.time / kMsUnits;
        if (name.size() / 2 > 0xFFFF || ms > 0xFFFFFFFFu) {
            return false;
        }
        h.U32(static_cast<uint32_t>(ms));
        h.U16(static_cast<uint16_t>(std::find(types.begin(), types.end(), s.type) - types.begin()));
        h.U16(static_cast<uint16_t>(name.size() / 2));
        h.Raw(name);
    }
    EndObject(h, at);
    return true;
}

// The data object's fixed part: identifier, size, file ID, packet count, reserved.
constexpr uint64_t kDataObjectFixed = 16 + 8 + 16 + 8 + 2;

// Whether Begin can store the description's streams and packets.
bool Storable(const AsfFileDesc& desc)
{
    if (desc.streams.empty() || desc.streams.size() > 127 || desc.packetSize < kPacketHeader + kPayloadHeader + 1 ||
        desc.packetSize > 0xFFFF || desc.indexInterval == 0 || desc.prerollMs > 0xFFFFFFFFLL) {
        return false;
    }
    bool used[128] = {};
    for (const AsfStreamDesc& s : desc.streams) {
        if (s.number == 0 || s.number > 127 || used[s.number]) {
            return false;
        }
        used[s.number] = true;
    }
    return true;
}

} // namespace

uint32_t CAsfMuxer::PrerollOf(const AsfFileDesc& desc)
{
    if (desc.prerollMs >= 0) {
        return static_cast<uint32_t>(desc.prerollMs);
    }
    uint32_t largestWindow = 0;
    for (const AsfStreamDesc& s : desc.streams) {
        largestWindow = std::max(largestWindow, s.bufferWindow);
    }
    return largestWindow;
}

uint64_t CAsfMuxer::HeaderBytes(const AsfFileDesc& desc)
{
    if (!Storable(desc)) {
        return 0;
    }
    CAsfMuxer probe;
    probe.m_packetSize = desc.packetSize;
    probe.m_prerollMs = PrerollOf(desc);
    Patches patches;
    const std::vector<uint8_t> header = probe.BuildHeader(desc, patches);
    return header.empty() ? 0 : header.size() + kDataObjectFixed;
}

uint64_t CAsfMuxer::IndexEntries(uint64_t playDuration, uint64_t interval)
{
    // Entry i answers for i × interval, through the entry at or before the end.
    return playDuration / interval + 1;
}

CAsfMuxer::~CAsfMuxer() { Abort(); }

int CAsfMuxer::Begin(const std::wstring& path, const AsfFileDesc& desc)
{
    Abort();
    if (!Storable(desc)) {
        return EINVAL;
    }
    m_streams.clear();
    for (const AsfStreamDesc& s : desc.streams) {
        StreamState st;
        st.desc = s;
        st.isVideo = s.streamType == kVideoMedia;
        m_streams.push_back(std::move(st));
    }
    m_packetSize = desc.packetSize;
    m_indexInterval = desc.indexInterval;
    m_prerollMs = PrerollOf(desc);
    std::random_device rd;
    m_fileId = MakeGuid(rd(), static_cast<uint16_t>(rd()), static_cast<uint16_t>(rd()), static_cast<uint8_t>(rd()),
                        static_cast<uint8_t>(rd()), static_cast<uint8_t>(rd()), static_cast<uint8_t>(rd()),
                        static_cast<uint8_t>(rd()), static_cast<uint8_t>(rd()), static_cast<uint8_t>(rd()),
                        static_cast<uint8_t>(rd()));

    m_patches = Patches{};
    std::vector<uint8_t> header = BuildHeader(desc, m_patches);
    if (header.empty()) {
        return EINVAL;
    }
    const int created = m_file.Create(path);
    if (created != 0) {
        return created;
    }
    m_error = 0;
    // The data object's fixed part; size and packet count are set by End.
    CBytes data;
    m_patches.dataSize = static_cast<int64_t>(header.size()) + 16;
    m_patches.dataPackets = static_cast<int64_t>(header.size()) + 16 + 8 + 16;
    data.Guid(kDataObject);
    data.U64(0);
    data.Guid(m_fileId);
    data.U64(0);
    data.U8(1); // reserved, 0x0101
    data.U8(1);
    if (!m_file.Write(header.data(), header.size()) || !m_file.Write(data.b.data(), data.Size())) {
        const int error = Fail();
        Abort();
        return error;
    }
    m_blockPackets = std::max<size_t>(1, (kBlockBytes + m_packetSize - 1) / m_packetSize);
    m_block.assign(m_blockPackets * m_packetSize, 0);
    m_blockFilled = 0;
    m_packet = m_block.data();
    m_packetUsed = kPacketHeader;
    m_payloadCount = 0;
    m_packetSendMs = 0;
    m_lastSendMs = 0;
    m_packetCount = 0;
    m_endTime = 0;
    return 0;
}

int CAsfMuxer::WriteSample(uint16_t stream, uint64_t time, uint64_t duration, bool keyFrame, const uint8_t* data,
                           size_t size)
{
    if (!m_file.IsOpen()) {
        return EINVAL;
    }
    if (m_error != 0) {
        return m_error;
    }
    StreamState* s = FindStream(stream);
    if (s == nullptr || (data == nullptr && size > 0)) {
        return EINVAL;
    }
    const uint64_t presMs = time / kMsUnits + m_prerollMs;
    if (presMs > 0xFFFFFFFFu || size > 0xFFFFFFFFu || time > UINT64_MAX / 2 || duration > UINT64_MAX / 2) {
        return EOVERFLOW;
    }
    const auto sendMs = static_cast<uint32_t>(time / kMsUnits);
    uint32_t firstPacket = 0;
    size_t offset = 0;
    do {
        if (NeedsNewPacket(m_packetUsed, m_payloadCount, size - offset, m_packetSize)) {
            if (!FlushPacket()) {
                return Fail();
            }
        }
        if (offset == 0) {
            firstPacket = static_cast<uint32_t>(std::min<uint64_t>(m_packetCount, 0xFFFFFFFFu));
        }
        if (m_payloadCount == 0) {
            // Send times never go backwards, even when streams arrive slightly out of order.
            m_packetSendMs = std::max(m_lastSendMs, sendMs);
        }
        const size_t chunk = PayloadBytes(m_packetUsed, size - offset, m_packetSize);
        AddPayload(*s, static_cast<uint32_t>(size), static_cast<uint32_t>(offset), static_cast<uint32_t>(presMs),
                   keyFrame, data + offset, chunk);
        offset += chunk;
    } while (offset < size);
    const auto lastPacket = static_cast<uint32_t>(std::min<uint64_t>(m_packetCount, 0xFFFFFFFFu));

    if (s->isVideo && keyFrame) {
        NoteKeyFrame(*s, time + m_prerollMs * kMsUnits, firstPacket, lastPacket);
    }
    ++s->objectNumber; // wraps at 256, as the byte field does
    s->bytes += size;
    s->maxObjectSize = std::max(s->maxObjectSize, static_cast<uint32_t>(size));
    ++s->samples;
    s->durations = duration > UINT64_MAX - s->durations ? UINT64_MAX : s->durations + duration;
    m_endTime = std::max(m_endTime, time + duration);
    return 0;
}

int CAsfMuxer::End()
{
    if (!m_file.IsOpen()) {
        return EINVAL;
    }
    if (m_error != 0 || !FlushPacket() || !WriteBlock() || !WriteIndexes() || !m_file.Flush()) {
        const int error = Fail();
        Abort();
        return error;
    }
    const uint64_t playDuration = m_endTime + m_prerollMs * kMsUnits;
    const auto fileSize = static_cast<uint64_t>(m_file.Position());
    const uint64_t dataSize = 50 + m_packetCount * m_packetSize;
    uint64_t maxBitrate = 0;
    std::vector<uint32_t> bitrates;
    for (const StreamState& s : m_streams) {
        uint64_t rate = s.desc.bitrate;
        if (rate == 0 && m_endTime > 0) { // not given: the measured average, bits per second
            rate = static_cast<uint64_t>(static_cast<double>(s.bytes) * 8 * 1e7 / static_cast<double>(m_endTime));
        }
        rate = std::min<uint64_t>(rate, 0xFFFFFFFFu);
        bitrates.push_back(static_cast<uint32_t>(rate));
        maxBitrate += rate;
    }

    bool ok = true;
    auto put64 = [&](int64_t at, uint64_t v) {
        uint8_t b[8];
        clipwerk::io::PutLE64(b, v);
        ok = ok && m_file.WriteAt(at, b, 8);
    };
    auto put32 = [&](int64_t at, uint32_t v) {
        uint8_t b[4];
        clipwerk::io::PutLE32(b, v);
        ok = ok && m_file.WriteAt(at, b, 4);
    };
    put64(m_patches.fileSize, fileSize);
    put64(m_patches.packetCount, m_packetCount);
    put64(m_patches.playDuration, playDuration);
    put64(m_patches.sendDuration, m_endTime);
    put32(m_patches.maxBitrate, static_cast<uint32_t>(std::min<uint64_t>(maxBitrate, 0xFFFFFFFFu)));
    put64(m_patches.dataSize, dataSize);
    put64(m_patches.dataPackets, m_packetCount);
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const StreamState& s = m_streams[i];
        put32(m_patches.extMaxObject[i], s.maxObjectSize);
        put32(m_patches.bitrate[i], bitrates[i]);
        put32(m_patches.extBitrate[i], bitrates[i]);
        put32(m_patches.extAltBitrate[i], bitrates[i]);
        if (s.isVideo && s.desc.avgTimePerFrame == 0 && s.samples > 0) {
            put64(m_patches.extTimePerFrame[i], s.durations / s.samples);
        }
    }
    // Last: only now does the file announce itself as ASF.
    uint8_t id[16];
    GuidToBytes(kHeaderObject, id);
    ok = ok && m_file.Flush() && m_file.WriteAt(0, id, sizeof id);
    if (!ok) {
        const int error = Fail();
        Abort();
        return error;
    }
    // Only a complete file reaches the output name; a failed close or move leaves none.
    const int closed = m_file.Close();
    Abort(); // releases the stream state; the file is already closed
    return closed;
}

void CAsfMuxer::Abort()
{
    // An unfinished file never reaches the output name; what was there stays as it was.
    m_file.Discard();
    m_streams.clear();
    m_block.clear();
    m_block.shrink_to_fit();
    m_packet = nullptr;
    m_blockFilled = 0;
}

std::vector<uint8_t> CAsfMuxer::BuildHeader(const AsfFileDesc& desc, Patches& patches) const
{
    CBytes h;
    h.Guid(GUID_NULL); // the identifier is written by End
    h.U64(0);
    h.U32(0); // object count, set below
    h.U8(1);  // reserved
    h.U8(2);
    uint32_t objects = 0;

    WriteFileProperties(h, m_fileId, m_prerollMs, m_packetSize, patches);
    ++objects;
    for (const AsfStreamDesc& s : desc.streams) {
        WriteStreamProperties(h, s);
        ++objects;
    }
    if (!WriteHeaderExtension(h, desc, patches)) {
        return {};
    }
    ++objects;
    if (!desc.codecs.empty()) {
        if (!WriteCodecList(h, desc.codecs)) {
            return {};
        }
        ++objects;
    }
    WriteStreamBitrates(h, desc.streams, patches);
    ++objects;
    for (const AsfMutualExclusion& e : desc.exclusions) {
        if (!WriteMutualExclusion(h, e)) {
            return {};
        }
        ++objects;
    }
    bool written = false;
    if (!WriteContentDescription(h, desc.attributes, written)) {
        return {};
    }
    objects += written ? 1 : 0;
    WriteExtendedContentDescription(h, desc.attributes, written);
    objects += written ? 1 : 0;
    if (!desc.scripts.empty()) {
        if (!WriteScriptCommands(h, desc.scripts)) {
            return {};
        }
        ++objects;
    }
    if (!desc.markers.empty()) {
        if (!WriteMarkers(h, desc.markers, m_prerollMs)) {
            return {};
        }
        ++objects;
    }

    h.PatchU64(16, h.Size());
    clipwerk::io::PutLE32(h.b.data() + 24, objects);
    return h.b;
}

CAsfMuxer::StreamState* CAsfMuxer::FindStream(uint16_t number)
{
    for (StreamState& s : m_streams) {
        if (s.desc.number == number) {
            return &s;
        }
    }
    return nullptr;
}

void CAsfMuxer::AddPayload(StreamState& s, uint32_t objectSize, uint32_t offset, uint32_t presMs, bool key,
                           const uint8_t* data, size_t size)
{
    uint8_t* p = m_packet + m_packetUsed;
    p[0] = static_cast<uint8_t>(s.desc.number | (key ? 0x80 : 0));
    p[1] = s.objectNumber;
    clipwerk::io::PutLE32(p + 2, offset);
    p[6] = 8;
    clipwerk::io::PutLE32(p + 7, objectSize);
    clipwerk::io::PutLE32(p + 11, presMs);
    clipwerk::io::PutLE16(p + 15, static_cast<uint16_t>(size));
    if (size > 0) {
        std::copy(data, data + size, p + kPayloadHeader);
    }
    m_packetUsed += kPayloadHeader + size;
    ++m_payloadCount;
}

bool CAsfMuxer::FlushPacket()
{
    if (m_payloadCount == 0) {
        return true;
    }
    uint8_t* p = m_packet;
    const size_t padding = m_packetSize - m_packetUsed;
    p[0] = 0x82;
    p[1] = 0;
    p[2] = 0;
    p[3] = kLengthTypeFlags;
    p[4] = kPropertyFlags;
    clipwerk::io::PutLE16(p + 5, static_cast<uint16_t>(padding));
    clipwerk::io::PutLE32(p + 7, m_packetSendMs);
    clipwerk::io::PutLE16(p + 11, 0); // duration
    p[13] = static_cast<uint8_t>(0x80 | m_payloadCount);
    std::fill(p + m_packetUsed, p + m_packetSize, 0);
    ++m_blockFilled;
    ++m_packetCount;
    m_lastSendMs = m_packetSendMs;
    m_packetUsed = kPacketHeader;
    m_payloadCount = 0;
    if (m_blockFilled == m_blockPackets && !WriteBlock()) {
        return false;
    }
    m_packet = m_block.data() + m_blockFilled * m_packetSize;
    return true;
}

bool CAsfMuxer::WriteBlock()
{
    if (m_blockFilled == 0) {
        return true;
    }
    const size_t bytes = m_blockFilled * m_packetSize;
    m_blockFilled = 0;
    m_packet = m_block.data();
    return m_file.Write(m_block.data(), bytes);
}

void CAsfMuxer::NoteKeyFrame(StreamState& s, uint64_t presTime, uint32_t firstPacket, uint32_t lastPacket)
{
    const IndexEntry entry{firstPacket, static_cast<uint16_t>(std::min<uint32_t>(lastPacket - firstPacket + 1, 0xFFFF))};
    if (!s.hasKey) {
        // Times before the first key frame can only start at the first key frame.
        s.lastKey = entry;
        s.hasKey = true;
    }
    FillIndex(s, presTime);
    s.lastKey = entry;
    s.lastKeyTime = presTime;
}

void CAsfMuxer::FillIndex(StreamState& s, uint64_t upToTime)
{
    // Entry i answers "where is the closest key frame at or before i × interval".
    while (static_cast<uint64_t>(s.index.size()) * m_indexInterval < upToTime) {
        s.index.push_back(s.lastKey);
    }
}

bool CAsfMuxer::WriteIndexes()
{
    std::vector<StreamState*> video;
    for (StreamState& s : m_streams) {
        if (s.isVideo && s.hasKey) {
            video.push_back(&s);
        }
    }
    std::sort(video.begin(), video.end(),
              [](const StreamState* a, const StreamState* b) { return a->desc.number < b->desc.number; });
    const uint64_t playDuration = m_endTime + m_prerollMs * kMsUnits;
    for (StreamState* s : video) {
        FillIndex(*s, playDuration + 1); // through the entry at or before the end
        if (s->index.size() > 0xFFFFFFFFu) {
            return false;
        }
        uint16_t maxCount = 0;
        for (const IndexEntry& e : s->index) {
            maxCount = std::max(maxCount, e.count);
        }
        CBytes out;
        out.Guid(kSimpleIndexObject);
        out.U64(56 + 6 * static_cast<uint64_t>(s->index.size()));
        out.Guid(m_fileId);
        out.U64(m_indexInterval);
        out.U32(maxCount);
        out.U32(static_cast<uint32_t>(s->index.size()));
        if (!m_file.Write(out.b.data(), out.Size())) {
            return false;
        }
        // Entries go out in blocks so that a long file does not need a second copy in memory.
        std::vector<uint8_t> block;
        block.reserve(6 * 4096);
        for (size_t i = 0; i < s->index.size(); ++i) {
            uint8_t e[6];
            clipwerk::io::PutLE32(e, s->index[i].packet);
            clipwerk::io::PutLE16(e + 4, s->index[i].count);
            block.insert(block.end(), e, e + 6);
            if (block.size() >= 6 * 4096 || i + 1 == s->index.size()) {
                if (!m_file.Write(block.data(), block.size())) {
                    return false;
                }
                block.clear();
            }
        }
    }
    return true;
}

int CAsfMuxer::Fail()
{
    if (m_error == 0) {
        m_error = m_file.LastError() != 0 ? m_file.LastError() : EIO;
    }
    return m_error;
}

// ---- size plan ---------------------------------------------------------------------------

int CAsfSizePlan::Begin(const AsfFileDesc& desc)
{
    *this = CAsfSizePlan{};
    m_header = CAsfMuxer::HeaderBytes(desc);
    if (m_header == 0) {
        return EINVAL;
    }
    m_packetSize = desc.packetSize;
    m_indexInterval = desc.indexInterval;
    m_prerollMs = CAsfMuxer::PrerollOf(desc);
    for (const AsfStreamDesc& s : desc.streams) {
        if (s.streamType == kVideoMedia) {
            m_video.push_back(s.number);
        }
    }
    m_used = kPacketHeader;
    return 0;
}

void CAsfSizePlan::AddSample(uint16_t stream, uint64_t time, uint64_t duration, bool keyFrame, size_t size)
{
    size_t offset = 0;
    do {
        if (CAsfMuxer::NeedsNewPacket(m_used, m_payloads, size - offset, m_packetSize) && m_payloads > 0) {
            ++m_packets;
            m_used = kPacketHeader;
            m_payloads = 0;
        }
        const size_t chunk = CAsfMuxer::PayloadBytes(m_used, size - offset, m_packetSize);
        m_used += kPayloadHeader + chunk;
        ++m_payloads;
        offset += chunk;
    } while (offset < size);
    const bool video = std::find(m_video.begin(), m_video.end(), stream) != m_video.end();
    if (video && keyFrame && std::find(m_videoWithKey.begin(), m_videoWithKey.end(), stream) == m_videoWithKey.end()) {
        m_videoWithKey.push_back(stream);
    }
    m_endTime = std::max(m_endTime, time + duration);
}

int64_t CAsfSizePlan::Bytes() const
{
    const uint64_t packets = m_packets + (m_payloads > 0 ? 1 : 0);
    const uint64_t playDuration = m_endTime + uint64_t{m_prerollMs} * kMsUnits;
    const uint64_t index = 56 + 6 * CAsfMuxer::IndexEntries(playDuration, m_indexInterval);
    return static_cast<int64_t>(m_header + packets * m_packetSize + index * m_videoWithKey.size());
}

} // namespace clipwerk::wmf
