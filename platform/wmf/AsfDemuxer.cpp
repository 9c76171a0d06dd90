#include "AsfDemuxer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "AsfGuids.h"
#include "AsfStreamFormat.h"
#include "io/Endian.h"
#include "WmfStrings.h"

namespace clipwerk::wmf::asf {

namespace {

using io::GetLE16;
using io::GetLE32;
using io::GetLE64;

constexpr uint64_t kMaxHeaderSize = 256ull << 20;   // larger headers are not plausible
// Read-ahead over the data packets: small enough to stay in the processor's cache between
// the read and the parsing of its packets; a larger packet gets a window of its own size.
constexpr size_t kWindowSize = 256u << 10;
constexpr size_t kMaxVariablePacket = 4u << 20;     // larger packets are refused
constexpr WORD kMaxStreamNumber = 127;
constexpr size_t kMaxObjectReserve = 16u << 20;    // larger objects grow as their data comes
constexpr size_t kMaxSpareBuffers = 4;             // samples in flight at once are few
constexpr uint64_t kHnsPerMs = 10000;
constexpr uint64_t kMaxPrerollMs = 0xFFFFFFFFu;
// A video sample's duration comes from the stream's next sample; the look-ahead for it
// holds at most this much of the other streams (then the frame duration serves).
constexpr size_t kMaxLookAheadBytes = 16u << 20;
constexpr size_t kMaxLookAheadSamples = 8192;
// Packets whose send times are compared with their objects' times before a start near a time.
constexpr uint64_t kTimingProbePackets = 32;
// A stream whose times lie this far (100-ns units, an hour) from the others' is stamped by
// another clock, not meant to start that much later.
constexpr uint64_t kFarHns = 3600ull * 10'000'000;
constexpr int64_t kFarProbeBytes = 16ll << 20;

// Bounded little-endian reading: any access beyond the end clears ok and yields zeros.
class CCursor {
public:
    CCursor(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_ok ? m_n - m_pos : 0; }
    size_t Pos() const { return m_pos; }
    const uint8_t* Take(size_t n)
    {
        if (!m_ok || n > m_n - m_pos) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* r = m_p + m_pos;
        m_pos += n;
        return r;
    }
    void Skip(size_t n) { Take(n); }
    uint8_t U8()
    {
        const uint8_t* q = Take(1);
        return q != nullptr ? q[0] : 0;
    }
    uint16_t U16()
    {
        const uint8_t* q = Take(2);
        return q != nullptr ? GetLE16(q) : 0;
    }
    uint32_t U32()
    {
        const uint8_t* q = Take(4);
        return q != nullptr ? GetLE32(q) : 0;
    }
    uint64_t U64()
    {
        const uint8_t* q = Take(8);
        return q != nullptr ? GetLE64(q) : 0;
    }
    GUID Guid()
    {
        const uint8_t* q = Take(16);
        return q != nullptr ? GuidFromBytes(q) : GUID_NULL;
    }
    // A field whose width is given by a two-bit length type: none, 8, 16 or 32 bits.
    uint32_t Var(unsigned type)
    {
        switch (type & 3) {
        case 0:
            return 0;
        case 1:
            return U8();
        case 2:
            return U16();
        default:
            return U32();
        }
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
    bool m_ok = true;
};

// UTF-16LE text bytes as an attribute value: always ends in a 0 character.
std::vector<uint8_t> StringValue(const uint8_t* p, size_t n)
{
    return WideToUtf16Le(Utf16LeToWide(p, n));
}

std::vector<uint8_t> Le(uint64_t v, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return out;
}

CWMAttribute MakeAttribute(WORD stream, const wchar_t* name, WMT_ATTR_DATATYPE type, std::vector<uint8_t> value)
{
    CWMAttribute a;
    a.stream = stream;
    a.name = name;
    a.type = type;
    a.value = std::move(value);
    return a;
}

// A stored value (descriptor type numbering of the ASF metadata objects) as an attribute
// value; false when the size does not fit the type. boolSize: 4 in the extended content
// description, 2 in the metadata objects.
bool ConvertValue(uint16_t storedType, const uint8_t* p, size_t n, size_t boolSize, CWMAttribute& a)
{
    switch (storedType) {
    case 0:
        a.type = WMT_TYPE_STRING;
        a.value = StringValue(p, n);
        return true;
    case 1:
        a.type = WMT_TYPE_BINARY;
        a.value.assign(p, p + n);
        return true;
    case 2: {
        if (n != boolSize && n != 4 && n != 2) {
            return false;
        }
        bool v = false;
        for (size_t i = 0; i < n; ++i) {
            v = v || p[i] != 0;
        }
        a.type = WMT_TYPE_BOOL;
        a.value = Le(v ? 1 : 0, 4);
        return true;
    }
    case 3:
        a.type = WMT_TYPE_DWORD;
        break;
    case 4:
        a.type = WMT_TYPE_QWORD;
        break;
    case 5:
        a.type = WMT_TYPE_WORD;
        break;
    case 6:
        a.type = WMT_TYPE_GUID;
        break;
    default:
        return false;
    }
    const size_t want = a.type == WMT_TYPE_DWORD ? 4 : a.type == WMT_TYPE_QWORD ? 8 : a.type == WMT_TYPE_WORD ? 2 : 16;
    if (n != want) {
        return false;
    }
    a.value.assign(p, p + n);
    return true;
}

struct CExtStreamProps {
    uint32_t dataBitrate = 0;
    uint32_t bufferSize = 0;   // milliseconds
    uint32_t maxObjectSize = 0;
    uint64_t avgTimePerFrame = 0;
    uint16_t languageIndex = 0;
    std::wstring name;
};

// Everything the header objects give, before it is put together.
struct CHeaderParts {
    bool haveFileProperties = false;
    CAsfFileProperties file;
    std::vector<CWMStreamData> streams;
    std::map<WORD, CExtStreamProps> ext;
    std::map<WORD, uint32_t> bitrates;
    std::vector<CWMAttribute> description;   // content description
    std::vector<CWMAttribute> extended;      // extended content description
    std::vector<CWMAttribute> metadata;      // metadata and metadata library
    std::vector<CWMCodecInfo> codecs;
    std::vector<CWMScript> scripts;
    std::vector<std::wstring> languages;
    bool isProtected = false;
};

bool ParseObjects(const uint8_t* p, size_t n, CHeaderParts& parts, bool inExtension);

bool ParseFileProperties(CCursor& c, CHeaderParts& parts)
{
    CAsfFileProperties& f = parts.file;
    f.fileId = c.Guid();
    f.fileSize = c.U64();
    c.U64();   // creation date
    f.dataPacketsCount = c.U64();
    f.playDuration = c.U64();
    f.sendDuration = c.U64();
    f.preroll = c.U64();
    f.flags = c.U32();
    f.minPacketSize = c.U32();
    f.maxPacketSize = c.U32();
    f.maxBitrate = c.U32();
    parts.haveFileProperties = c.Ok();
    return c.Ok();
}

bool ParseStreamProperties(CCursor& c, CHeaderParts& parts)
{
    const GUID type = c.Guid();
    const GUID ecType = c.Guid();
    c.U64();   // time offset
    const uint32_t tsdLength = c.U32();
    const uint32_t ecLength = c.U32();
    const uint16_t flags = c.U16();
    c.U32();   // reserved
    const uint8_t* tsd = c.Take(tsdLength);
    const uint8_t* ec = c.Take(ecLength);
    if (!c.Ok()) {
        return false;
    }
    CWMStreamData s;
    s.number = flags & 0x7F;
    if (s.number == 0) {
        return false;
    }
    if ((flags & 0x8000) != 0) {
        parts.isProtected = true;
    }
    if (!MediaTypeFromAsf(type, tsd, tsdLength, s)) {
        return false;
    }
    s.errorCorrectionType = ecType;
    s.errorCorrectionData.assign(ec, ec + ecLength);
    for (const CWMStreamData& other : parts.streams) {
        if (other.number == s.number) {
            return true;   // a second definition of a number is ignored
        }
    }
    parts.streams.push_back(std::move(s));
    return true;
}

bool ParseExtendedStreamProperties(CCursor& c, CHeaderParts& parts)
{
    CExtStreamProps e;
    c.U64();   // start time
    c.U64();   // end time
    e.dataBitrate = c.U32();
    e.bufferSize = c.U32();
    c.U32();   // initial buffer fullness
    c.U32();   // alternate data bitrate
    c.U32();   // alternate buffer size
    c.U32();   // alternate initial buffer fullness
    e.maxObjectSize = c.U32();
    c.U32();   // flags
    const WORD number = c.U16();
    e.languageIndex = c.U16();
    e.avgTimePerFrame = c.U64();
    const uint16_t nameCount = c.U16();
    const uint16_t extensionCount = c.U16();
    for (uint16_t i = 0; i < nameCount && c.Ok(); ++i) {
        c.U16();   // language index
        const uint16_t length = c.U16();
        const uint8_t* name = c.Take(length);
        if (name != nullptr && i == 0) {
            e.name = Utf16LeToWide(name, length);
        }
    }
    for (uint16_t i = 0; i < extensionCount && c.Ok(); ++i) {
        c.Guid();
        c.U16();   // extension data size
        c.Skip(c.U32());
    }
    if (!c.Ok() || number == 0 || number > kMaxStreamNumber) {
        return false;
    }
    parts.ext[number] = e;
    // An embedded stream properties object may follow; an unreadable one is ignored.
    const size_t rest = c.Left();
    if (rest >= kObjectHeaderSize) {
        ParseObjects(c.Take(rest), rest, parts, true);
    }
    return true;
}

bool ParseMetadata(CCursor& c, CHeaderParts& parts, bool library)
{
    const uint16_t count = c.U16();
    for (uint16_t i = 0; i < count && c.Ok(); ++i) {
        const uint16_t language = c.U16();   // reserved in the metadata object
        const WORD stream = c.U16();
        const uint16_t nameLength = c.U16();
        const uint16_t type = c.U16();
        const uint32_t dataLength = c.U32();
        const uint8_t* name = c.Take(nameLength);
        const uint8_t* data = c.Take(dataLength);
        if (!c.Ok()) {
            break;
        }
        CWMAttribute a;
        a.stream = stream;
        a.language = library ? language : 0;
        a.name = Utf16LeToWide(name, nameLength);
        if (!a.name.empty() && stream <= kMaxStreamNumber && ConvertValue(type, data, dataLength, 2, a)) {
            parts.metadata.push_back(std::move(a));
        }
    }
    return true;
}

bool ParseLanguageList(CCursor& c, CHeaderParts& parts)
{
    const uint16_t count = c.U16();
    for (uint16_t i = 0; i < count && c.Ok(); ++i) {
        const uint8_t length = c.U8();
        const uint8_t* text = c.Take(length);
        if (text != nullptr) {
            parts.languages.push_back(Utf16LeToWide(text, length));
        }
    }
    return true;
}

bool ParseHeaderExtension(CCursor& c, CHeaderParts& parts)
{
    c.Guid();
    c.U16();
    const uint32_t size = c.U32();
    const uint8_t* data = c.Take(size);
    if (!c.Ok()) {
        return false;
    }
    return ParseObjects(data, size, parts, true);
}

bool ParseCodecList(CCursor& c, CHeaderParts& parts)
{
    c.Guid();
    const uint32_t count = c.U32();
    for (uint32_t i = 0; i < count && c.Ok(); ++i) {
        CWMCodecInfo info;
        const uint16_t type = c.U16();
        info.type = type == 1 ? WMT_CODECINFO_VIDEO : type == 2 ? WMT_CODECINFO_AUDIO : WMT_CODECINFO_UNKNOWN;
        const uint16_t nameChars = c.U16();
        const uint8_t* name = c.Take(size_t{nameChars} * 2);
        const uint16_t descriptionChars = c.U16();
        const uint8_t* description = c.Take(size_t{descriptionChars} * 2);
        const uint16_t infoLength = c.U16();
        const uint8_t* data = c.Take(infoLength);
        if (!c.Ok()) {
            break;
        }
        info.name = Utf16LeToWide(name, size_t{nameChars} * 2);
        info.description = Utf16LeToWide(description, size_t{descriptionChars} * 2);
        info.info.assign(data, data + infoLength);
        parts.codecs.push_back(std::move(info));
    }
    return true;
}

bool ParseScriptCommands(CCursor& c, CHeaderParts& parts)
{
    c.Guid();
    const uint16_t commandCount = c.U16();
    const uint16_t typeCount = c.U16();
    std::vector<std::wstring> types;
    for (uint16_t i = 0; i < typeCount && c.Ok(); ++i) {
        const uint16_t chars = c.U16();
        const uint8_t* name = c.Take(size_t{chars} * 2);
        if (name != nullptr) {
            types.push_back(Utf16LeToWide(name, size_t{chars} * 2));
        }
    }
    for (uint16_t i = 0; i < commandCount && c.Ok(); ++i) {
        const uint32_t time = c.U32();
        const uint16_t typeIndex = c.U16();
        const uint16_t chars = c.U16();
        const uint8_t* name = c.Take(size_t{chars} * 2);
        if (name == nullptr) {
            break;
        }
        CWMScript s;
        s.time = uint64_t{time} * kHnsPerMs;
        s.type = typeIndex < types.size() ? types[typeIndex] : std::wstring();
        s.command = Utf16LeToWide(name, size_t{chars} * 2);
        parts.scripts.push_back(std::move(s));
    }
    return true;
}

bool ParseContentDescription(CCursor& c, CHeaderParts& parts)
{
    static const wchar_t* const kNames[5] = {g_wszWMTitle, g_wszWMAuthor, g_wszWMCopyright, g_wszWMDescription,
                                             g_wszWMRating};
    uint16_t lengths[5];
    for (uint16_t& l : lengths) {
        l = c.U16();
    }
    for (int i = 0; i < 5 && c.Ok(); ++i) {
        const uint8_t* text = c.Take(lengths[i]);
        if (text != nullptr && lengths[i] > 0) {
            parts.description.push_back(MakeAttribute(0, kNames[i], WMT_TYPE_STRING, StringValue(text, lengths[i])));
        }
    }
    return true;
}

bool ParseExtendedContentDescription(CCursor& c, CHeaderParts& parts)
{
    const uint16_t count = c.U16();
    for (uint16_t i = 0; i < count && c.Ok(); ++i) {
        const uint16_t nameLength = c.U16();
        const uint8_t* name = c.Take(nameLength);
        const uint16_t type = c.U16();
        const uint16_t valueLength = c.U16();
        const uint8_t* value = c.Take(valueLength);
        if (!c.Ok()) {
            break;
        }
        CWMAttribute a;
        a.name = Utf16LeToWide(name, nameLength);
        if (!a.name.empty() && ConvertValue(type, value, valueLength, 4, a)) {
            parts.extended.push_back(std::move(a));
        }
    }
    return true;
}

bool ParseStreamBitrates(CCursor& c, CHeaderParts& parts)
{
    const uint16_t count = c.U16();
    for (uint16_t i = 0; i < count && c.Ok(); ++i) {
        const uint16_t flags = c.U16();
        const uint32_t bitrate = c.U32();
        if (c.Ok()) {
            parts.bitrates[flags & 0x7F] = bitrate;
        }
    }
    return true;
}

// A sequence of objects (GUID, 64-bit size, body). A size that does not fit is fatal; a
// broken body is fatal only for the objects without which the file cannot be read.
bool ParseObjects(const uint8_t* p, size_t n, CHeaderParts& parts, bool inExtension)
{
    CCursor c(p, n);
    while (c.Left() >= kObjectHeaderSize) {
        const GUID id = c.Guid();
        const uint64_t size = c.U64();
        if (size < kObjectHeaderSize || size - kObjectHeaderSize > c.Left()) {
            return false;
        }
        const size_t bodySize = static_cast<size_t>(size - kObjectHeaderSize);
        CCursor body(c.Take(bodySize), bodySize);
        bool ok = true;
        if (id == kFilePropertiesObject && !inExtension) {
            ok = ParseFileProperties(body, parts);
        } else if (id == kStreamPropertiesObject) {
            ok = ParseStreamProperties(body, parts);
        } else if (id == kHeaderExtensionObject && !inExtension) {
            ok = ParseHeaderExtension(body, parts);
        } else if (id == kExtendedStreamPropertiesObject && inExtension) {
            ok = ParseExtendedStreamProperties(body, parts);
        } else if (id == kMetadataObject || id == kMetadataLibraryObject) {
            ParseMetadata(body, parts, id == kMetadataLibraryObject);
        } else if (id == kLanguageListObject) {
            ParseLanguageList(body, parts);
        } else if (id == kCodecListObject) {
            ParseCodecList(body, parts);
        } else if (id == kScriptCommandObject) {
            ParseScriptCommands(body, parts);
        } else if (id == kContentDescriptionObject) {
            ParseContentDescription(body, parts);
        } else if (id == kExtendedContentDescriptionObject) {
            ParseExtendedContentDescription(body, parts);
        } else if (id == kStreamBitratePropertiesObject) {
            ParseStreamBitrates(body, parts);
        } else if (id == kContentEncryptionObject || id == kExtendedContentEncryptionObject) {
            parts.isProtected = true;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsVbrByMetadata(const std::vector<CWMAttribute>& metadata, WORD stream)
{
    for (const CWMAttribute& a : metadata) {
        if (a.stream == stream && a.name == L"IsVBR") {
            return std::any_of(a.value.begin(), a.value.end(), [](uint8_t b) { return b != 0; });
        }
    }
    return false;
}

void Assemble(CHeaderParts& parts, CAsfHeader& h)
{
    h.file = parts.file;
    h.file.preroll = std::min<uint64_t>(h.file.preroll, kMaxPrerollMs);
    h.isProtected = parts.isProtected;
    h.languages = parts.languages;
    bool hasAudio = false;
    bool hasVideo = false;
    bool hasScript = false;
    for (CWMStreamData& s : parts.streams) {
        auto e = parts.ext.find(s.number);
        auto b = parts.bitrates.find(s.number);
        s.bufferWindow = static_cast<DWORD>(std::min<uint64_t>(h.file.preroll, 0xFFFFFFFFu));
        if (e != parts.ext.end()) {
            s.bufferWindow = e->second.bufferSize;
            s.maxObjectSize = e->second.maxObjectSize;
            // A frame longer than any file can last is damage: unknown instead.
            s.avgTimePerFrame = e->second.avgTimePerFrame <= kMaxTimeHns ? e->second.avgTimePerFrame : 0;
            s.languageIndex = e->second.languageIndex;
            s.name = e->second.name;
            s.bitrate = e->second.dataBitrate;
        }
        if (b != parts.bitrates.end()) {
            s.bitrate = b->second;
        }
        if (s.majorType == WMMEDIATYPE_Audio) {
            hasAudio = true;
            if (s.bitrate == 0) {
                s.bitrate = GetLE32(s.format.data() + kWaveFormatAvgBytesOffset) * 8;
            }
        } else if (s.majorType == WMMEDIATYPE_Video) {
            hasVideo = true;
            io::PutLE32(s.format.data() + kVideoInfoBitRateOffset, s.bitrate);
            io::PutLE64(s.format.data() + 40, s.avgTimePerFrame);
        } else if (s.majorType == WMMEDIATYPE_Script) {
            hasScript = true;
        }
        s.SetVbr(IsVbrByMetadata(parts.metadata, s.number));
    }
    h.profile.streams = std::move(parts.streams);

    auto flag = [](bool v) { return Le(v ? 1 : 0, 4); };
    std::vector<CWMAttribute>& out = h.info.attributes;
    out.push_back(MakeAttribute(0, g_wszWMDuration, WMT_TYPE_QWORD, Le(h.DurationHns(), 8)));
    out.push_back(MakeAttribute(0, g_wszWMBitrate, WMT_TYPE_DWORD, Le(h.file.maxBitrate, 4)));
    out.push_back(MakeAttribute(0, g_wszWMSeekable, WMT_TYPE_BOOL, flag((h.file.flags & kFileFlagSeekable) != 0)));
    out.push_back(MakeAttribute(0, g_wszWMStridable, WMT_TYPE_BOOL, flag(false)));
    out.push_back(MakeAttribute(0, g_wszWMBroadcast, WMT_TYPE_BOOL, flag((h.file.flags & kFileFlagBroadcast) != 0)));
    out.push_back(MakeAttribute(0, g_wszWMProtected, WMT_TYPE_BOOL, flag(h.isProtected)));
    out.push_back(MakeAttribute(0, g_wszWMHasAudio, WMT_TYPE_BOOL, flag(hasAudio)));
    out.push_back(MakeAttribute(0, g_wszWMHasVideo, WMT_TYPE_BOOL, flag(hasVideo)));
    out.push_back(MakeAttribute(0, g_wszWMHasScript, WMT_TYPE_BOOL, flag(hasScript)));
    out.push_back(MakeAttribute(0, g_wszWMFileSize, WMT_TYPE_QWORD, Le(h.file.fileSize, 8)));
    for (auto* list : {&parts.description, &parts.extended, &parts.metadata}) {
        for (CWMAttribute& a : *list) {
            if (!IsComputedAttribute(a.name)) {
                out.push_back(std::move(a));
            }
        }
    }
    h.info.codecs = std::move(parts.codecs);
    h.info.scripts = std::move(parts.scripts);
}

} // namespace

bool CAsfMemorySource::ReadAt(int64_t pos, void* buffer, size_t size) const
{
    if (pos < 0 || static_cast<uint64_t>(pos) > m_size || size > m_size - static_cast<size_t>(pos)) {
        return false;
    }
    if (size > 0) {
        std::memcpy(buffer, m_data + pos, size);
    }
    return true;
}

uint64_t CAsfHeader::DurationHns() const
{
    const uint64_t preroll = PrerollHns();
    return file.playDuration > preroll ? std::min(file.playDuration - preroll, kMaxTimeHns) : 0;
}

uint64_t CAsfHeader::PrerollHns() const
{
    return std::min<uint64_t>(file.preroll, kMaxPrerollMs) * kHnsPerMs;
}

uint64_t CAsfHeader::SampleTimeHns(uint32_t presentationMs) const
{
    const uint64_t time = uint64_t{presentationMs} * kHnsPerMs;
    const uint64_t preroll = PrerollHns();
    return time > preroll ? time - preroll : 0;
}

uint32_t CAsfHeader::LargestBufferWindow() const
{
    uint32_t window = 0;
    for (const CWMStreamData& s : profile.streams) {
        window = std::max<uint32_t>(window, s.bufferWindow);
    }
    return window;
}

// ---- CAsfDemuxer -------------------------------------------------------------------------------

struct CAsfDemuxer::CStreamState {
    bool known = false;
    bool active = false;         // a media object is being put together
    bool lossPending = false;    // data was lost since the last sample
    uint32_t number = 0;
    uint32_t size = 0;
    uint32_t presentationTime = 0;
    bool keyFrame = false;
    std::vector<uint8_t> buffer;
    uint32_t avgBytesPerSec = 0; // audio: for sample durations
    bool video = false;
    uint64_t frameDuration = 0;  // video: 100-ns units, from the header
    uint64_t lastStep = 0;       // video: time between its last two samples, 100-ns units
    bool skipCut = false;        // after a seek: parts of an object begun before it are not loss
    uint32_t shiftMs = 0;        // taken from every presentation time (movedStreams)
    // Audio spread: objects of span × packet bytes are stored as a chunk matrix, column by column.
    uint32_t spreadSpan = 0;
    uint32_t spreadPacket = 0;
    uint32_t spreadChunk = 0;
    std::vector<uint8_t> unspread;
};

namespace {

// Puts an audio-spread object back in order: output chunk k (row k / span, column k % span)
// is stored chunk row + column × (packet / chunk). Only objects of exactly span × packet
// bytes are spread.
const uint8_t* Unspread(const uint8_t* data, size_t size, uint32_t span, uint32_t packet, uint32_t chunk,
                        std::vector<uint8_t>& out)
{
    if (span <= 1 || chunk == 0 || packet % chunk != 0 || packet / chunk <= 1 ||
        size != static_cast<size_t>(span) * packet) {
        return data;
    }
    const size_t rows = packet / chunk;
    const size_t chunks = size / chunk;
    out.resize(size);
    for (size_t k = 0; k < chunks; ++k) {
        const size_t source = k / span + (k % span) * rows;
        std::memcpy(out.data() + k * chunk, data + source * chunk, chunk);
    }
    return out.data();
}

} // namespace

CAsfDemuxer::CAsfDemuxer() = default;
CAsfDemuxer::~CAsfDemuxer() = default;

HRESULT CAsfDemuxer::Open(std::unique_ptr<CAsfSource> source)
{
    m_source = std::move(source);
    m_header = CAsfHeader();
    m_windowSize = 0;
    bool sizeValid = false;
    if (!ReadHeaderObject() || !FindDataObject(sizeValid)) {
        return NS_E_INVALID_DATA;
    }
    if (sizeValid) {
        ReadTopLevelIndex();
    }
    SetUpStreams();
    Rewind();
    MoveFarStreams();
    if (m_header.DurationHns() == 0 || !m_header.movedStreams.empty()) {
        MeasurePlayDuration();
    }
    // The reading proper reads the file again: a file that changes after the opening is
    // noticed, not served from what the opening read.
    m_windowSize = 0;
    return S_OK;
}

// The header object and the objects in it, into m_header.
bool CAsfDemuxer::ReadHeaderObject()
{
    const int64_t fileSize = m_source->Size();
    uint8_t top[kHeaderObjectFixedSize];
    if (fileSize < static_cast<int64_t>(kHeaderObjectFixedSize) || !m_source->ReadAt(0, top, sizeof top) ||
        GuidFromBytes(top) != kHeaderObject) {
        return false;
    }
    const uint64_t headerSize = GetLE64(top + 16);
    if (headerSize < kHeaderObjectFixedSize || headerSize > kMaxHeaderSize ||
        headerSize + kDataObjectFixedSize > static_cast<uint64_t>(fileSize)) {
        return false;
    }
    std::vector<uint8_t> header(static_cast<size_t>(headerSize));
    if (!m_source->ReadAt(0, header.data(), header.size())) {
        return false;
    }
    CHeaderParts parts;
    if (!ParseObjects(header.data() + kHeaderObjectFixedSize, header.size() - kHeaderObjectFixedSize, parts, false) ||
        !parts.haveFileProperties || parts.streams.empty()) {
        return false;
    }
    Assemble(parts, m_header);
    m_header.packetsStart = static_cast<int64_t>(headerSize);   // the data object, for FindDataObject
    return true;
}

// The data object after the header: where its packets lie. sizeValid: whether its size can
// be trusted (objects may follow it).
bool CAsfDemuxer::FindDataObject(bool& sizeValid)
{
    const int64_t fileSize = m_source->Size();
    const int64_t dataPos = m_header.packetsStart;
    uint8_t data[kDataObjectFixedSize];
    if (!m_source->ReadAt(dataPos, data, sizeof data) || GuidFromBytes(data) != kDataObject) {
        return false;
    }
    const uint64_t dataSize = GetLE64(data + 16);
    m_header.packetsStart = dataPos + static_cast<int64_t>(kDataObjectFixedSize);
    // A size of 0 (still being written) or beyond the file (truncated): the data runs to the end.
    // So it does in a broadcast file, whose sizes and counts are not valid (a muxer writing
    // for streaming states the bare data object's 50 bytes).
    const bool broadcast = (m_header.file.flags & kFileFlagBroadcast) != 0;
    sizeValid = !broadcast && dataSize >= kDataObjectFixedSize && dataSize <= static_cast<uint64_t>(fileSize - dataPos);
    m_header.packetsEnd = sizeValid ? dataPos + static_cast<int64_t>(dataSize) : fileSize;
    if (m_header.file.minPacketSize != m_header.file.maxPacketSize) {
        // Variable packet sizes: every packet states its length.
        m_header.file.minPacketSize = m_header.file.maxPacketSize = 0;
    }
    return true;
}

// Top-level objects after the data: the simple index.
void CAsfDemuxer::ReadTopLevelIndex()
{
    const int64_t fileSize = m_source->Size();
    int64_t pos = m_header.packetsEnd;
    for (int i = 0; i < 16 && pos + static_cast<int64_t>(kObjectHeaderSize) <= fileSize; ++i) {
        uint8_t oh[kObjectHeaderSize];
        if (!m_source->ReadAt(pos, oh, sizeof oh)) {
            break;
        }
        const uint64_t size = GetLE64(oh + 16);
        if (size < kObjectHeaderSize || size > static_cast<uint64_t>(fileSize - pos)) {
            break;
        }
        if (GuidFromBytes(oh) == kSimpleIndexObject && m_header.simpleIndex.entries.empty() && size >= 56) {
            std::vector<uint8_t> body(std::min<uint64_t>(size, kMaxHeaderSize));
            if (m_source->ReadAt(pos, body.data(), body.size())) {
                CCursor c(body.data() + kObjectHeaderSize, body.size() - kObjectHeaderSize);
                c.Guid();
                m_header.simpleIndex.interval = c.U64();
                c.U32();   // maximum packet count
                const uint32_t count = c.U32();
                for (uint32_t k = 0; k < count && c.Left() >= 6; ++k) {
                    CAsfIndexEntry e;
                    e.packet = c.U32();
                    e.packetCount = c.U16();
                    m_header.simpleIndex.entries.push_back(e);
                }
            }
        }
        pos += static_cast<int64_t>(size);
    }
}

// What the packets' reading keeps of each stream: rates for durations, audio spread.
void CAsfDemuxer::SetUpStreams()
{
    m_states.clear();
    m_states.resize(kMaxStreamNumber + 1);
    for (const CWMStreamData& s : m_header.profile.streams) {
        auto st = std::make_unique<CStreamState>();
        st->known = true;
        if (s.majorType == WMMEDIATYPE_Audio) {
            st->avgBytesPerSec = GetLE32(s.format.data() + kWaveFormatAvgBytesOffset);
            if (s.errorCorrectionType == kAudioSpread && s.errorCorrectionData.size() >= 5) {
                st->spreadSpan = s.errorCorrectionData[0];
                st->spreadPacket = GetLE16(s.errorCorrectionData.data() + 1);
                st->spreadChunk = GetLE16(s.errorCorrectionData.data() + 3);
            }
        } else if (s.majorType == WMMEDIATYPE_Video) {
            st->video = true;
            st->frameDuration = s.avgTimePerFrame;
        }
        m_states[s.number] = std::move(st);
    }
}

// Every stream's first sample, looked for in the first kFarProbeBytes of the data (a muxer
// that orders by time puts a far stream after the others, so in a short file it comes
// late); the reading then starts again at the first packet.
void CAsfDemuxer::MoveFarStreams()
{
    std::map<WORD, uint32_t> first;
    size_t streams = 0;
    for (const auto& st : m_states) {
        streams += st ? 1 : 0;
    }
    CAsfSample s;
    while (first.size() < streams && m_nextPacket - m_header.packetsStart < kFarProbeBytes && NextSample(s) == S_OK) {
        first.try_emplace(s.stream, s.presentationTime);
        RecycleBuffer(std::move(s.data));
    }
    Rewind();
    const uint64_t preroll = m_header.PrerollHns();
    for (const auto& [stream, time] : first) {
        uint64_t others = UINT64_MAX;
        for (const auto& [other, otherTime] : first) {
            others = other != stream ? std::min<uint64_t>(others, otherTime) : others;
        }
        const uint64_t at = uint64_t{time} * kHnsPerMs;
        const uint64_t start = others == UINT64_MAX ? 0 : others * kHnsPerMs;
        if (others != UINT64_MAX && at >= start + kFarHns && at >= preroll + kFarHns) {
            m_header.movedStreams.emplace_back(stream, at - start);
            m_states[stream]->shiftMs = time - static_cast<uint32_t>(others);
        }
    }
}

// A play duration of 0 is what a file written for streaming (or by a muxer that was told no
// length) states: the samples are all there, so their end is the file's length.
void CAsfDemuxer::MeasurePlayDuration()
{
    uint64_t end = 0;
    CAsfSample s;
    while (NextSample(s) == S_OK) {
        end = std::max(end, m_header.SampleTimeHns(s.presentationTime) + s.duration);
        RecycleBuffer(std::move(s.data));
    }
    Rewind();
    end = std::min(end, kMaxTimeHns);
    if (end == 0) {
        return;
    }
    m_header.file.playDuration = end + m_header.PrerollHns();
    for (CWMAttribute& a : m_header.info.attributes) {
        if (a.stream == 0 && a.name == g_wszWMDuration) {
            a.value = Le(m_header.DurationHns(), 8);
        }
    }
}

void CAsfDemuxer::Rewind()
{
    m_nextPacket = m_header.packetsStart;
    m_ended = false;
    m_readError = S_OK;
    m_ready.clear();
    for (auto& st : m_states) {
        if (st) {
            st->active = false;
            st->lossPending = false;
            st->skipCut = false;
            st->lastStep = 0;
            st->buffer.clear();
        }
    }
}

void CAsfDemuxer::SkipCutObjects()
{
    for (auto& st : m_states) {
        if (st) {
            st->skipCut = true;
        }
    }
}

void CAsfDemuxer::SeekToTime(uint64_t time)
{
    Rewind();
    if (!m_header.movedStreams.empty()) {
        return;
    }
    const CAsfSimpleIndex& index = m_header.simpleIndex;
    const uint32_t packetSize = m_header.file.minPacketSize;
    if (index.interval == 0 || index.entries.empty() || packetSize == 0) {
        return;
    }
    // Index times are presentation times with the preroll.
    const uint64_t at = std::min(time, kMaxTimeHns) + m_header.PrerollHns();
    const uint64_t slot = std::min<uint64_t>(at / index.interval, index.entries.size() - 1);
    const uint64_t packet = index.entries[slot].packet;
    if (packet < static_cast<uint64_t>(m_header.packetsEnd - m_header.packetsStart) / packetSize) {
        m_nextPacket = m_header.packetsStart + static_cast<int64_t>(packet * packetSize);
        SkipCutObjects();
    }
}

// The send time of a fixed-size packet, by its number; false when it cannot be read.
bool CAsfDemuxer::SendTimeOf(uint64_t packet, uint32_t& sendTime)
{
    const uint32_t size = m_header.file.minPacketSize;
    const int64_t pos = m_header.packetsStart + static_cast<int64_t>(packet * size);
    const uint8_t* p = Window(pos, size);
    if (p == nullptr) {
        return false;
    }
    CCursor c(p, size);
    uint8_t flags = c.U8();
    if ((flags & 0x80) != 0) {
        c.Skip(flags & 0x0F);
        flags = c.U8();
    }
    c.U8();   // property flags
    c.Var(flags >> 5);
    c.Var(flags >> 1);
    c.Var(flags >> 3);
    sendTime = c.U32();
    return c.Ok();
}

// A payload's send time is never later than its presentation time without the preroll and
// never earlier than that by more than the buffer window (no writer sends an object earlier
// than its buffer can hold it). With W the larger of preroll and largest window, every object
// presented at or after the time t was sent at t − W or later: reading starts at the last
// packet sent before that, which holds the beginnings of every such object.
void CAsfDemuxer::StartNear(uint64_t time)
{
    Rewind();
    if (!m_header.movedStreams.empty()) {
        return;   // the packets' send and index times are those of the unmoved streams
    }
    const uint64_t window = std::max<uint64_t>(m_header.PrerollHns(), uint64_t{m_header.LargestBufferWindow()} * kHnsPerMs);
    const uint64_t target = std::min(time, kMaxTimeHns);
    if (target <= window) {
        return;
    }
    const uint64_t sendLimit = (target - window) / kHnsPerMs;   // milliseconds
    const uint32_t packetSize = m_header.file.minPacketSize;
    if (packetSize == 0) {
        return;   // variable sizes: packets cannot be found without reading them all
    }
    const uint64_t count = static_cast<uint64_t>(m_header.packetsEnd - m_header.packetsStart) / packetSize;
    if (count == 0) {
        return;
    }
    // Send times only grow from packet to packet: the first packet at or past the limit,
    // searched between the start and (with an index) the indexed key frame's packet, whose
    // send time is at most its presentation time.
    uint64_t low = 0;
    uint64_t high = count;   // the answer is in [low, high]; high = count: none
    const CAsfSimpleIndex& index = m_header.simpleIndex;
    if (index.interval > 0 && !index.entries.empty()) {
        const uint64_t slot = std::min<uint64_t>(sendLimit * kHnsPerMs / index.interval, index.entries.size() - 1);
        const uint64_t packet = index.entries[slot].packet;
        uint32_t sendTime = 0;
        if (packet < count && SendTimeOf(packet, sendTime) && sendTime < sendLimit) {
            low = packet;
        }
    }
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        uint32_t sendTime = 0;
        // An unreadable packet counts as late: the start only moves earlier.
        if (SendTimeOf(mid, sendTime) && sendTime < sendLimit) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    m_readError = S_OK;
    if (low <= 1) {
        return;   // from the first packet: nothing is cut
    }
    // The packet before the first one at the limit: its later payloads may be sent after it.
    const uint64_t first = low - 1;
    // A writer that sends objects earlier than the window (one stream's times far from the
    // other's) breaks the rule the start relies on; where the packets at the start or at the
    // beginning of the file show that, the file is read from its first packet.
    const uint64_t windowMs = window / kHnsPerMs;
    const bool ok = SentWithinWindow(0, std::min<uint64_t>(count, kTimingProbePackets), windowMs) &&
                    SentWithinWindow(first, std::min<uint64_t>(count - first, kTimingProbePackets), windowMs);
    m_readError = S_OK;
    m_windowSize = 0;
    if (!ok) {
        return;
    }
    m_nextPacket = m_header.packetsStart + static_cast<int64_t>(first * packetSize);
    SkipCutObjects();
}

// Whether the objects beginning in count fixed-size packets from first were sent no earlier
// than windowMs before their presentation time (without preroll). Unreadable packets pass.
bool CAsfDemuxer::SentWithinWindow(uint64_t first, uint64_t count, uint64_t windowMs)
{
    const uint32_t size = m_header.file.minPacketSize;
    for (uint64_t k = first; k < first + count; ++k) {
        const uint8_t* p = Window(m_header.packetsStart + static_cast<int64_t>(k * size), size);
        int64_t lead = INT64_MIN;
        if (p != nullptr && ParsePacket(p, size, &lead) && lead > static_cast<int64_t>(windowMs)) {
            return false;
        }
    }
    return true;
}

HRESULT CAsfDemuxer::NextSample(CAsfSample& sample)
{
    while (m_ready.empty()) {
        if (m_ended || !ReadNextPacket()) {
            m_ended = true;
            return FAILED(m_readError) ? m_readError : S_FALSE;
        }
    }
    if (m_ready.front().durationOpen) {
        CloseDuration(0);
    }
    sample = std::move(m_ready.front().sample);
    m_ready.pop_front();
    return S_OK;
}

// The duration of a video sample: up to its stream's next sample, read ahead for as far as
// the look-ahead bound allows. The samples passed on the way stay queued in file order.
void CAsfDemuxer::CloseDuration(size_t index)
{
    CQueued& q = m_ready[index];
    CStreamState* st = StateOf(q.sample.stream);
    size_t scanned = index + 1;
    size_t bytes = 0;
    for (;;) {
        for (; scanned < m_ready.size(); ++scanned) {
            const CAsfSample& next = m_ready[scanned].sample;
            if (next.stream == q.sample.stream) {
                break;
            }
            bytes += next.data.size();
        }
        if (scanned < m_ready.size() || m_ended || bytes > kMaxLookAheadBytes ||
            m_ready.size() - index > kMaxLookAheadSamples) {
            break;
        }
        if (!ReadNextPacket()) {
            m_ended = true;
        }
    }
    CQueued& self = m_ready[index];   // the queue may have grown
    self.durationOpen = false;
    uint64_t duration = 0;
    if (scanned < m_ready.size() && m_ready[scanned].sample.presentationTime > self.sample.presentationTime) {
        duration = uint64_t{m_ready[scanned].sample.presentationTime - self.sample.presentationTime} * kHnsPerMs;
        if (st != nullptr) {
            st->lastStep = duration;
        }
    } else if (st != nullptr) {
        duration = st->frameDuration != 0 ? st->frameDuration : st->lastStep;
    }
    self.sample.duration = duration;
}

void CAsfDemuxer::RecycleBuffer(std::vector<uint8_t>&& bytes)
{
    if (bytes.capacity() > 0 && m_spareBuffers.size() < kMaxSpareBuffers) {
        m_spareBuffers.push_back(std::move(bytes));
    }
}

std::vector<uint8_t> CAsfDemuxer::TakeSpareBuffer()
{
    if (m_spareBuffers.empty()) {
        return {};
    }
    std::vector<uint8_t> bytes = std::move(m_spareBuffers.back());
    m_spareBuffers.pop_back();
    bytes.clear();
    return bytes;
}

const uint8_t* CAsfDemuxer::Window(int64_t pos, size_t size)
{
    if (pos >= m_windowPos && pos - m_windowPos + static_cast<int64_t>(size) <= static_cast<int64_t>(m_windowSize)) {
        return m_window.data() + (pos - m_windowPos);
    }
    const int64_t left = m_header.packetsEnd - pos;
    if (left < static_cast<int64_t>(size)) {
        return nullptr;
    }
    const size_t readSize = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(std::max(size, kWindowSize))));
    m_window.resize(readSize);
    m_windowSize = 0;
    if (!m_source->ReadAt(pos, m_window.data(), readSize)) {
        // The bytes were there when the file was opened: it shrank, or the device failed.
        const int err = m_source->LastError();
        m_readError = HresultFromErrno(err != 0 ? err : EIO);
        return nullptr;
    }
    m_windowPos = pos;
    m_windowSize = readSize;
    return m_window.data();
}

bool CAsfDemuxer::ReadNextPacket()
{
    const int64_t left = m_header.packetsEnd - m_nextPacket;
    const uint32_t fixed = m_header.file.minPacketSize;
    if (left <= 0) {
        return false;
    }
    if (fixed > 0) {
        // A packet cut off by the end of the file is not used.
        const uint8_t* p = left >= fixed ? Window(m_nextPacket, fixed) : nullptr;
        if (p == nullptr) {
            return false;
        }
        m_nextPacket += fixed;
        if (!ParsePacket(p, fixed)) {
            MarkLossEverywhere();
        }
        return true;
    }
    // Variable sizes: the packet states its length; without a usable one nothing after it can
    // be found. The length sits in the first 22 bytes at most.
    const size_t head = static_cast<size_t>(std::min<int64_t>(left, 24));
    const uint8_t* p = Window(m_nextPacket, head);
    if (p == nullptr) {
        return false;
    }
    const size_t avail = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kMaxVariablePacket)));
    CCursor c(p, head);
    const uint8_t first = c.U8();
    if ((first & 0x80) != 0) {
        c.Skip(first & 0x0F);
    }
    const uint8_t flags = (first & 0x80) != 0 ? c.U8() : first;
    c.U8();   // property flags
    const uint32_t length = c.Var(flags >> 5);
    if (!c.Ok() || ((flags >> 5) & 3) == 0 || length < c.Pos() || length > avail) {
        return false;
    }
    p = Window(m_nextPacket, length);
    if (p == nullptr) {
        return false;
    }
    m_nextPacket += length;
    if (!ParsePacket(p, length)) {
        MarkLossEverywhere();
    }
    return true;
}

// A packet (or its rest) that cannot be parsed may have held data of any stream.
void CAsfDemuxer::MarkLossEverywhere()
{
    for (auto& st : m_states) {
        if (st) {
            st->active = false;
            st->lossPending = true;
        }
    }
}

namespace {

// The payload parsing information of a packet: where its payloads lie and how they are coded.
struct CPacketLayout {
    uint8_t lengthFlags = 0;
    uint8_t property = 0;
    uint32_t sendTime = 0;
    size_t payloadsAt = 0;   // offset of the first payload (or of the payload flags)
    size_t end = 0;          // where the payloads end: the padding starts there
};

// Error correction data and payload parsing information; false when they do not add up.
bool ParsePacketLayout(const uint8_t* p, size_t size, CPacketLayout& out)
{
    CCursor c(p, size);
    uint8_t flags = c.U8();
    if ((flags & 0x80) != 0) {
        // Error correction data: its length in the low four bits; other length types are not defined.
        if ((flags & 0x60) != 0) {
            return false;
        }
        c.Skip(flags & 0x0F);
        flags = c.U8();
    }
    out.lengthFlags = flags;
    out.property = c.U8();
    const uint32_t packetLength = c.Var(flags >> 5);
    c.Var(flags >> 1);   // sequence
    const uint32_t padding = c.Var(flags >> 3);
    out.sendTime = c.U32();
    c.U16();   // duration
    if (!c.Ok()) {
        return false;
    }
    // Where the payloads end. Writers state the length of a fixed-size packet two ways: the
    // whole packet (padding inside it), or the bytes used, with the padding making up the
    // rest; both end the payloads where the padding starts. A stated length below the packet
    // size without padding leaves the rest as padding. Anything else does not add up.
    size_t end = size;
    if (((flags >> 5) & 3) != 0 && packetLength >= c.Pos() && packetLength < size) {
        if (padding != 0 && packetLength + uint64_t{padding} != size) {
            return false;
        }
        end = packetLength + uint64_t{padding} == size ? size : packetLength;
    }
    if (padding > end - c.Pos()) {
        return false;
    }
    out.payloadsAt = c.Pos();
    out.end = end - padding;
    return true;
}

} // namespace

// One data packet: error correction data, payload parsing information, one or several
// payloads, padding.
bool CAsfDemuxer::ParsePacket(const uint8_t* p, size_t size, int64_t* lead)
{
    CPacketLayout layout;
    if (!ParsePacketLayout(p, size, layout)) {
        return false;
    }
    const uint8_t property = layout.property;
    const unsigned repType = property & 3;
    const unsigned offType = (property >> 2) & 3;
    const unsigned monType = (property >> 4) & 3;
    const unsigned streamType = (property >> 6) & 3;
    CCursor pc(p + layout.payloadsAt, layout.end - layout.payloadsAt);
    const bool multiple = (layout.lengthFlags & 1) != 0;
    unsigned count = 1;
    unsigned lengthType = 0;
    if (multiple) {
        const uint8_t pf = pc.U8();
        count = pf & 0x3F;
        lengthType = (pf >> 6) & 3;
        if (lengthType == 0) {
            return false;
        }
    }
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t sb = static_cast<uint8_t>(pc.Var(streamType == 0 ? 1 : streamType));
        CPayload payload;
        payload.stream = sb & 0x7F;
        payload.key = (sb & 0x80) != 0;
        if (payload.stream == 0) {
            return false;   // no stream has number 0 (a zeroed packet)
        }
        payload.objectNumber = pc.Var(monType);
        payload.offset = pc.Var(offType);
        payload.repLength = pc.Var(repType);
        payload.rep = pc.Take(payload.repLength);
        payload.size = multiple ? pc.Var(lengthType) : static_cast<uint32_t>(pc.Left());
        payload.data = pc.Take(payload.size);
        if (!pc.Ok()) {
            return false;
        }
        if (lead != nullptr) {
            NoteLead(payload, layout.sendTime, *lead);
        } else if (!TakePayload(payload, layout.sendTime)) {
            return false;
        }
    }
    return true;
}

// How far ahead of its presentation time (without preroll) a payload that begins an object
// was sent, in milliseconds: the largest of a packet's.
void CAsfDemuxer::NoteLead(const CPayload& payload, uint32_t sendTime, int64_t& lead) const
{
    const bool begins = payload.repLength == 1 || payload.repLength == 0 || (payload.repLength >= 8 && payload.offset == 0);
    if (!begins) {
        return;
    }
    const uint32_t time = payload.repLength == 1 ? payload.offset : payload.repLength >= 8 ? GetLE32(payload.rep + 4) : sendTime;
    const int64_t ahead = int64_t{time} - static_cast<int64_t>(m_header.file.preroll) - int64_t{sendTime};
    lead = std::max(lead, ahead);
}

// A payload's data into the samples: whole objects of a compressed payload, a part of an
// object, or a whole object without object information.
bool CAsfDemuxer::TakePayload(const CPayload& payload, uint32_t sendTime)
{
    if (payload.repLength == 1) {
        // Compressed payload: the offset field is the presentation time, the one replicated
        // byte the time step; the data is a run of (size byte, whole media object).
        CCursor sc(payload.data, payload.size);
        uint32_t time = payload.offset;
        while (sc.Left() > 0) {
            const uint8_t n = sc.U8();
            const uint8_t* object = sc.Take(n);
            if (object == nullptr) {
                return false;
            }
            Emit(payload.stream, payload.key, time, object, n);
            time += payload.rep[0];
        }
    } else if (payload.repLength >= 8) {
        AddPayload(payload.stream, payload.key, payload.objectNumber, payload.offset, GetLE32(payload.rep),
                   GetLE32(payload.rep + 4), payload.data, payload.size);
    } else if (payload.repLength == 0 && payload.offset == 0) {
        // No object information: the payload is one whole object at the send time.
        Emit(payload.stream, payload.key, sendTime, payload.data, payload.size);
    } else {
        return false;
    }
    return true;
}

CAsfDemuxer::CStreamState* CAsfDemuxer::StateOf(WORD stream)
{
    if (stream >= m_states.size() || !m_states[stream]) {
        return nullptr;
    }
    return m_states[stream].get();
}

void CAsfDemuxer::AddPayload(WORD stream, bool key, uint32_t objectNumber, uint32_t offset, uint32_t objectSize,
                             uint32_t presentationTime, const uint8_t* data, size_t size)
{
    CStreamState* st = StateOf(stream);
    if (st == nullptr) {
        return;   // a stream the header does not declare
    }
    const uint64_t dataBytes = static_cast<uint64_t>(m_header.packetsEnd - m_header.packetsStart);
    if (objectSize == 0 || objectSize > dataBytes || size > objectSize) {
        st->active = false;
        st->lossPending = true;
        return;
    }
    if (offset == 0) {
        st->skipCut = false;
        if (st->active) {
            st->lossPending = true;   // the previous object never completed
        }
        if (size == objectSize) {
            st->active = false;
            Emit(stream, key, presentationTime, data, size);
            return;
        }
        st->active = true;
        st->number = objectNumber;
        st->size = objectSize;
        st->presentationTime = presentationTime;
        st->keyFrame = key;
        // The whole object's room at once (bounded, as the size field is only checked against
        // the data object): the buffer is handed on with the sample, so it starts empty.
        if (st->buffer.capacity() == 0) {
            st->buffer = TakeSpareBuffer();
        }
        st->buffer.clear();
        st->buffer.reserve(std::min<size_t>(objectSize, kMaxObjectReserve));
        st->buffer.assign(data, data + size);
        return;
    }
    if (!st->active && st->skipCut) {
        return;   // the rest of an object that began before the reading started
    }
    if (!st->active || st->number != objectNumber || offset != st->buffer.size() || size > st->size - offset) {
        st->active = false;
        st->lossPending = true;
        return;
    }
    st->buffer.insert(st->buffer.end(), data, data + size);
    if (st->buffer.size() == st->size) {
        st->active = false;
        Emit(stream, st->keyFrame, st->presentationTime, st->buffer.data(), st->buffer.size(), &st->buffer);
    }
}

void CAsfDemuxer::Emit(WORD stream, bool key, uint32_t presentationTime, const uint8_t* data, size_t size,
                       std::vector<uint8_t>* owner)
{
    CStreamState* st = StateOf(stream);
    if (st == nullptr) {
        return;
    }
    CAsfSample s;
    s.stream = stream;
    s.presentationTime = presentationTime > st->shiftMs ? presentationTime - st->shiftMs : 0;
    s.keyFrame = key;
    s.discontinuity = st->lossPending;
    st->lossPending = false;
    if (st->avgBytesPerSec > 0) {
        s.duration = static_cast<uint64_t>(size) * 10000000ull / st->avgBytesPerSec;
    } else if (!st->video) {
        s.duration = st->frameDuration;
    }
    if (s.duration > kMaxTimeHns) {
        s.duration = kMaxTimeHns;
    }
    const uint8_t* ordered = Unspread(data, size, st->spreadSpan, st->spreadPacket, st->spreadChunk, st->unspread);
    if (owner != nullptr && ordered == owner->data()) {
        s.data = std::move(*owner);   // a put-together object goes on as it is, without a copy
        owner->clear();
    } else {
        s.data = TakeSpareBuffer();
        s.data.assign(ordered, ordered + size);
    }
    m_ready.push_back(CQueued{std::move(s), st->video});
}

} // namespace clipwerk::wmf::asf
