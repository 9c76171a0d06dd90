#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wmf/AsfGuids.h"
#include "wmf/WmfCore.h"

// Builds small ASF files byte by byte, so that each packet and header feature can be tried
// on its own: multiple payloads, split media objects, compressed payloads, error correction
// data, padding, variable packet sizes, header objects of every kind.
namespace asftest {

using clipwerk::wmf::GUID;

class CBytes {
public:
    CBytes& U8(uint32_t v);
    CBytes& U16(uint32_t v);
    CBytes& U32(uint32_t v);
    CBytes& U64(uint64_t v);
    CBytes& Id(const GUID& g);
    CBytes& Raw(const std::vector<uint8_t>& v);
    // UTF-16LE, with a 0 character when terminated.
    CBytes& Wide(const std::wstring& s, bool terminated = true);
    std::vector<uint8_t> bytes;
};

// GUID, 64-bit size, body.
std::vector<uint8_t> Object(const GUID& id, const std::vector<uint8_t>& body);
size_t WideBytes(const std::wstring& s);   // UTF-16LE size with terminator

struct CTestStream {
    CTestStream(uint16_t n = 1, bool a = true, bool e = false) : number(n), audio(a), encrypted(e) {}
    uint16_t number;
    bool audio;
    bool encrypted;
    std::vector<uint8_t> spread;   // audio spread error correction data (none when empty)
};

struct CPayload {
    uint16_t stream = 1;
    bool key = false;
    uint8_t objectNumber = 0;
    uint32_t offset = 0;        // into the media object
    uint32_t objectSize = 0;    // 0: the size of data
    uint32_t time = 0;          // presentation time, milliseconds
    std::vector<uint8_t> data;
    // Compressed payload: sub-objects at time, time + delta, …
    bool compressed = false;
    uint8_t delta = 0;
    std::vector<std::vector<uint8_t>> objects;
};

// What a fixed-size packet states as its length: nothing, the packet size (padding inside
// it), or the bytes used (padding after them, as some writers do).
enum class CStatedLength { kNone, kPacketSize, kUsedBytes };

struct CPacket {
    std::vector<CPayload> payloads;   // more than one: multiple payloads
    CStatedLength statedLength = CStatedLength::kNone;   // fixed sizes only
    int32_t paddingFieldError = 0;    // added to the padding length as written
    bool forceMultiple = false;       // multiple-payload layout even for one payload
    bool errorCorrection = true;
    uint32_t extraPadding = 0;        // variable-size packets: padding bytes to add
    uint32_t sendTime = 0;
};

struct CAsfLayout {
    uint32_t packetSize = 512;        // 0: variable packet sizes
    uint64_t prerollMs = 0;
    uint64_t playDuration = 20000000; // 100-ns units, preroll included
    std::vector<CTestStream> streams{{1, true}};
    std::vector<std::vector<uint8_t>> headerObjects;      // appended to the header
    std::vector<std::vector<uint8_t>> extensionObjects;   // inside a header extension
    std::vector<CPacket> packets;
    bool simpleIndex = false;
};

std::vector<uint8_t> BuildAsf(const CAsfLayout& layout);
// A payload holding a whole media object, and one holding size bytes of whole from offset from.
CPayload Whole(uint16_t stream, uint8_t number, uint32_t time, std::vector<uint8_t> data, bool key = false);
CPayload Part(uint16_t stream, uint8_t number, uint32_t time, const std::vector<uint8_t>& whole, size_t from,
              size_t size, bool key = false);
// A packet with one payload.
CPacket OnePayload(CPayload payload);
// Encodes one data packet (fixed size: padded to it).
std::vector<uint8_t> BuildPacket(const CPacket& packet, uint32_t packetSize);

// Header objects.
std::vector<uint8_t> ContentDescription(const std::wstring& title, const std::wstring& author,
                                        const std::wstring& copyright, const std::wstring& description,
                                        const std::wstring& rating);
struct CDescriptor {
    std::wstring name;
    uint16_t type = 0;   // stored type numbers: 0 text, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD, 5 WORD, 6 GUID
    std::vector<uint8_t> value;
    uint16_t stream = 0;     // metadata objects only
    uint16_t language = 0;   // metadata library only
};
std::vector<uint8_t> ExtendedContentDescription(const std::vector<CDescriptor>& items);
std::vector<uint8_t> Metadata(const std::vector<CDescriptor>& items, bool library);
struct CCodecEntry {
    uint16_t type = 1;   // 1 video, 2 audio
    std::wstring name;
    std::wstring description;
    std::vector<uint8_t> info;
};
std::vector<uint8_t> CodecList(const std::vector<CCodecEntry>& entries);
struct CScriptEntry {
    std::wstring type;
    std::wstring command;
    uint32_t timeMs = 0;
};
std::vector<uint8_t> ScriptCommands(const std::vector<CScriptEntry>& entries);
std::vector<uint8_t> ExtendedStreamProperties(uint16_t stream, uint32_t bitrate, uint32_t bufferMs,
                                              uint64_t avgTimePerFrame, const std::wstring& name);
std::vector<uint8_t> StreamBitrates(const std::vector<std::pair<uint16_t, uint32_t>>& rates);
std::vector<uint8_t> ContentEncryption();
std::vector<uint8_t> Text(const std::wstring& s);   // a text value as stored (UTF-16LE + 0)

} // namespace asftest
