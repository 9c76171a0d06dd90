#include "AsfBuilder.h"

#include <stdexcept>

namespace asftest {

using namespace clipwerk::wmf;
using namespace clipwerk::wmf::asf;

CBytes& CBytes::U8(uint32_t v)
{
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
}
CBytes& CBytes::U16(uint32_t v)
{
    return U8(v).U8(v >> 8);
}
CBytes& CBytes::U32(uint32_t v)
{
    return U16(v).U16(v >> 16);
}
CBytes& CBytes::U64(uint64_t v)
{
    return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32));
}
CBytes& CBytes::Id(const GUID& g)
{
    uint8_t b[16];
    GuidToBytes(g, b);
    bytes.insert(bytes.end(), b, b + 16);
    return *this;
}
CBytes& CBytes::Raw(const std::vector<uint8_t>& v)
{
    bytes.insert(bytes.end(), v.begin(), v.end());
    return *this;
}
CBytes& CBytes::Wide(const std::wstring& s, bool terminated)
{
    for (wchar_t c : s) {
        U16(static_cast<uint32_t>(c));
    }
    if (terminated) {
        U16(0);
    }
    return *this;
}

size_t WideBytes(const std::wstring& s)
{
    return s.size() * 2 + 2;
}

std::vector<uint8_t> Text(const std::wstring& s)
{
    return CBytes().Wide(s).bytes;
}

std::vector<uint8_t> Object(const GUID& id, const std::vector<uint8_t>& body)
{
    return CBytes().Id(id).U64(24 + body.size()).Raw(body).bytes;
}

namespace {

std::vector<uint8_t> StreamProperties(const CTestStream& s)
{
    CBytes tsd;
    if (s.audio) {
        // WAVEFORMATEX: format tag 0x161, mono, 44100 Hz, 4000 bytes/s, block 185, 16 bits, 0 extra.
        tsd.U16(0x161).U16(1).U32(44100).U32(4000).U16(185).U16(16).U16(0);
    } else {
        tsd.U32(160).U32(120).U8(2).U16(40);
        tsd.U32(40).U32(160).U32(120).U16(1).U16(24).U32(0x32564D57).U32(160 * 120 * 3).U32(0).U32(0).U32(0).U32(0);
    }
    CBytes b;
    b.Id(s.audio ? kAudioMedia : kVideoMedia).Id(s.spread.empty() ? kNoErrorCorrection : kAudioSpread).U64(0);
    b.U32(static_cast<uint32_t>(tsd.bytes.size())).U32(static_cast<uint32_t>(s.spread.size()));
    b.U16(s.number | (s.encrypted ? 0x8000 : 0)).U32(0).Raw(tsd.bytes).Raw(s.spread);
    return Object(kStreamPropertiesObject, b.bytes);
}

void Payload(CBytes& b, const CPayload& p, bool multiple)
{
    b.U8(p.stream | (p.key ? 0x80 : 0)).U8(p.objectNumber);
    if (p.compressed) {
        b.U32(p.time).U8(1).U8(p.delta);
        CBytes sub;
        for (const auto& o : p.objects) {
            sub.U8(static_cast<uint32_t>(o.size())).Raw(o);
        }
        if (multiple) {
            b.U16(static_cast<uint32_t>(sub.bytes.size()));
        }
        b.Raw(sub.bytes);
        return;
    }
    b.U32(p.offset).U8(8).U32(p.objectSize != 0 ? p.objectSize : static_cast<uint32_t>(p.data.size())).U32(p.time);
    if (multiple) {
        b.U16(static_cast<uint32_t>(p.data.size()));
    }
    b.Raw(p.data);
}

} // namespace

std::vector<uint8_t> BuildPacket(const CPacket& packet, uint32_t packetSize)
{
    const bool multiple = packet.payloads.size() > 1 || packet.forceMultiple;
    CBytes payloads;
    if (multiple) {
        payloads.U8(static_cast<uint32_t>(packet.payloads.size()) | 0x80);
    }
    for (const CPayload& p : packet.payloads) {
        Payload(payloads, p, multiple);
    }
    const bool variable = packetSize == 0;
    const bool stated = variable || packet.statedLength != CStatedLength::kNone;
    // Length type flags: multiple payloads (bit 0), padding length as WORD (bits 3-4 = 10),
    // packet length as WORD when stated (bits 5-6 = 10).
    const uint8_t flags = static_cast<uint8_t>((multiple ? 1 : 0) | 0x10 | (stated ? 0x40 : 0));
    // Property flags: replicated data length BYTE, offset DWORD, object number BYTE, stream BYTE.
    const uint8_t property = 0x5D;
    const size_t ecBytes = packet.errorCorrection ? 3 : 0;
    const size_t headerBytes = ecBytes + 2 + (stated ? 2 : 0) + 2 + 4 + 2;
    const size_t used = headerBytes + payloads.bytes.size();
    uint32_t padding = packet.extraPadding;
    uint32_t length = static_cast<uint32_t>(used + padding);
    if (!variable) {
        if (used > packetSize) {
            throw std::length_error("test packet does not fit the packet size");
        }
        padding = static_cast<uint32_t>(packetSize - used);
        length = packet.statedLength == CStatedLength::kUsedBytes ? static_cast<uint32_t>(used) : packetSize;
    }
    CBytes b;
    if (packet.errorCorrection) {
        b.U8(0x82).U8(0).U8(0);
    }
    b.U8(flags).U8(property);
    if (stated) {
        b.U16(length);
    }
    b.U16(static_cast<uint32_t>(static_cast<int64_t>(padding) + packet.paddingFieldError)).U32(packet.sendTime).U16(0);
    b.Raw(payloads.bytes);
    b.bytes.resize(b.bytes.size() + padding, 0);
    return b.bytes;
}

std::vector<uint8_t> BuildAsf(const CAsfLayout& layout)
{
    CBytes packets;
    for (const CPacket& p : layout.packets) {
        packets.Raw(BuildPacket(p, layout.packetSize));
    }
    std::vector<std::vector<uint8_t>> objects;
    CBytes fp;
    fp.Id(GUID_NULL).U64(0).U64(0).U64(layout.packets.size()).U64(layout.playDuration).U64(layout.playDuration);
    fp.U64(layout.prerollMs).U32(kFileFlagSeekable).U32(layout.packetSize).U32(layout.packetSize).U32(64000);
    objects.push_back(Object(kFilePropertiesObject, fp.bytes));
    for (const CTestStream& s : layout.streams) {
        objects.push_back(StreamProperties(s));
    }
    if (!layout.extensionObjects.empty()) {
        CBytes ext;
        for (const auto& o : layout.extensionObjects) {
            ext.Raw(o);
        }
        objects.push_back(Object(kHeaderExtensionObject, CBytes()
                                                             .Id(kHeaderExtensionReserved1)
                                                             .U16(6)
                                                             .U32(static_cast<uint32_t>(ext.bytes.size()))
                                                             .Raw(ext.bytes)
                                                             .bytes));
    }
    for (const auto& o : layout.headerObjects) {
        objects.push_back(o);
    }
    CBytes headerBody;
    headerBody.U32(static_cast<uint32_t>(objects.size())).U8(1).U8(2);
    for (const auto& o : objects) {
        headerBody.Raw(o);
    }
    CBytes file;
    file.Raw(Object(kHeaderObject, headerBody.bytes));
    file.Id(kDataObject).U64(50 + packets.bytes.size()).Id(GUID_NULL).U64(layout.packets.size()).U16(0x0101);
    file.Raw(packets.bytes);
    if (layout.simpleIndex) {
        // One entry per second, every one pointing at packet 0.
        CBytes idx;
        idx.Id(GUID_NULL).U64(10000000).U32(1).U32(2).U32(0).U16(1).U32(0).U16(1);
        file.Raw(Object(kSimpleIndexObject, idx.bytes));
    }
    return file.bytes;
}

CPayload Whole(uint16_t stream, uint8_t number, uint32_t time, std::vector<uint8_t> data, bool key)
{
    CPayload p;
    p.stream = stream;
    p.objectNumber = number;
    p.time = time;
    p.key = key;
    p.data = std::move(data);
    return p;
}

CPayload Part(uint16_t stream, uint8_t number, uint32_t time, const std::vector<uint8_t>& whole, size_t from,
              size_t size, bool key)
{
    CPayload p = Whole(stream, number, time,
                       {whole.begin() + static_cast<std::ptrdiff_t>(from),
                        whole.begin() + static_cast<std::ptrdiff_t>(from + size)},
                       key);
    p.offset = static_cast<uint32_t>(from);
    p.objectSize = static_cast<uint32_t>(whole.size());
    return p;
}

CPacket OnePayload(CPayload payload)
{
    CPacket p;
    p.payloads.push_back(std::move(payload));
    return p;
}

std::vector<uint8_t> ContentDescription(const std::wstring& title, const std::wstring& author,
                                        const std::wstring& copyright, const std::wstring& description,
                                        const std::wstring& rating)
{
    CBytes b;
    for (const std::wstring* s : {&title, &author, &copyright, &description, &rating}) {
        b.U16(s->empty() ? 0 : static_cast<uint32_t>(WideBytes(*s)));
    }
    for (const std::wstring* s : {&title, &author, &copyright, &description, &rating}) {
        if (!s->empty()) {
            b.Wide(*s);
        }
    }
    return Object(kContentDescriptionObject, b.bytes);
}

std::vector<uint8_t> ExtendedContentDescription(const std::vector<CDescriptor>& items)
{
    CBytes b;
    b.U16(static_cast<uint32_t>(items.size()));
    for (const CDescriptor& d : items) {
        b.U16(static_cast<uint32_t>(WideBytes(d.name))).Wide(d.name);
        b.U16(d.type).U16(static_cast<uint32_t>(d.value.size())).Raw(d.value);
    }
    return Object(kExtendedContentDescriptionObject, b.bytes);
}

std::vector<uint8_t> Metadata(const std::vector<CDescriptor>& items, bool library)
{
    CBytes b;
    b.U16(static_cast<uint32_t>(items.size()));
    for (const CDescriptor& d : items) {
        b.U16(library ? d.language : 0).U16(d.stream).U16(static_cast<uint32_t>(WideBytes(d.name))).U16(d.type);
        b.U32(static_cast<uint32_t>(d.value.size())).Wide(d.name).Raw(d.value);
    }
    return Object(library ? kMetadataLibraryObject : kMetadataObject, b.bytes);
}

std::vector<uint8_t> CodecList(const std::vector<CCodecEntry>& entries)
{
    CBytes b;
    b.Id(kCodecListReserved).U32(static_cast<uint32_t>(entries.size()));
    for (const CCodecEntry& e : entries) {
        b.U16(e.type);
        b.U16(static_cast<uint32_t>(e.name.size() + 1)).Wide(e.name);
        b.U16(static_cast<uint32_t>(e.description.size() + 1)).Wide(e.description);
        b.U16(static_cast<uint32_t>(e.info.size())).Raw(e.info);
    }
    return Object(kCodecListObject, b.bytes);
}

std::vector<uint8_t> ScriptCommands(const std::vector<CScriptEntry>& entries)
{
    std::vector<std::wstring> types;
    for (const CScriptEntry& e : entries) {
        bool found = false;
        for (const auto& t : types) {
            found = found || t == e.type;
        }
        if (!found) {
            types.push_back(e.type);
        }
    }
    CBytes b;
    b.Id(kScriptCommandReserved).U16(static_cast<uint32_t>(entries.size())).U16(static_cast<uint32_t>(types.size()));
    for (const auto& t : types) {
        b.U16(static_cast<uint32_t>(t.size() + 1)).Wide(t);
    }
    for (const CScriptEntry& e : entries) {
        uint32_t index = 0;
        while (types[index] != e.type) {
            ++index;
        }
        b.U32(e.timeMs).U16(index).U16(static_cast<uint32_t>(e.command.size() + 1)).Wide(e.command);
    }
    return Object(kScriptCommandObject, b.bytes);
}

std::vector<uint8_t> ExtendedStreamProperties(uint16_t stream, uint32_t bitrate, uint32_t bufferMs,
                                              uint64_t avgTimePerFrame, const std::wstring& name)
{
    CBytes b;
    b.U64(0).U64(0).U32(bitrate).U32(bufferMs).U32(0).U32(bitrate).U32(bufferMs).U32(0).U32(4096).U32(0);
    b.U16(stream).U16(0).U64(avgTimePerFrame).U16(name.empty() ? 0 : 1).U16(0);
    if (!name.empty()) {
        b.U16(0).U16(static_cast<uint32_t>(WideBytes(name))).Wide(name);
    }
    return Object(kExtendedStreamPropertiesObject, b.bytes);
}

std::vector<uint8_t> StreamBitrates(const std::vector<std::pair<uint16_t, uint32_t>>& rates)
{
    CBytes b;
    b.U16(static_cast<uint32_t>(rates.size()));
    for (const auto& [stream, rate] : rates) {
        b.U16(stream).U32(rate);
    }
    return Object(kStreamBitratePropertiesObject, b.bytes);
}

std::vector<uint8_t> ContentEncryption()
{
    CBytes b;
    b.U32(4).Raw({1, 2, 3, 4}).U32(4).Raw({'D', 'R', 'M', 0}).U32(2).Raw({'k', 0}).U32(2).Raw({'u', 0});
    return Object(kContentEncryptionObject, b.bytes);
}

} // namespace asftest
