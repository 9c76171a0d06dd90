/*
 * Loads a whole ASF file into memory and decodes it into one File value. Read takes the header
 * objects first, because the packet size found there is needed to step through the data object,
 * then hands each packet to ReadPacket and finally collects the objects behind the data. Media
 * objects split over packets are joined through a per-stream map that outlives the single packet,
 * so packets must be read in file order. The first failure puts a text in File::error and ends the
 * reading; what was decoded before it stays in the result.
 */
#include "AsfTestReader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace asftest {

namespace {
const Guid kHeader = ParseGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const Guid kData = ParseGuid("75B22636-668E-11CF-A6D9-00AA0062CE6C");
const Guid kFileProperties = ParseGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const Guid kStreamProperties = ParseGuid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const Guid kHeaderExtension = ParseGuid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
const Guid kAudioSpread = ParseGuid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220");

// Bounds-checked reading position. A failed check sticks: ok never returns to true, so a run of
// reads can be tested once at its end.
struct Cursor {
    const std::vector<uint8_t>& d;
    size_t pos;
    size_t end;
    bool ok = true;

    bool Need(size_t n)
    {
        if (!ok || pos + n > end) {
            ok = false;
        }
        return ok;
    }
    // Reads a little-endian field whose width is chosen by the low two bits of type; callers can
    // therefore pass shifted flag bytes unmasked. The result is 0 both for an absent field (type
    // 0) and for a failed read, and only ok tells them apart.
    uint32_t Var(int type)
    {
        static const size_t sizes[4] = {0, 1, 2, 4};
        const size_t n = sizes[type & 3];
        if (!Need(n)) {
            return 0;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            v |= static_cast<uint32_t>(d[pos + i]) << (8 * i);
        }
        pos += n;
        return v;
    }
};

// A media object being put together. The bytes already in sample.data give the offset the next
// fragment must have; size is the total announced by the first fragment.
struct Partial {
    bool active = false;
    uint32_t size = 0;
    Sample sample;
};
} // namespace

// The array parameter fixes the text at 36 characters plus terminator, so a literal of another
// length does not compile. The digits themselves are not checked.
Guid ParseGuid(const char (&s)[37])
{
    auto hex = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    auto at = [&](int i) { return static_cast<uint8_t>(hex(s[i]) << 4 | hex(s[i + 1])); };
    // Text position of each stored byte's digit pair. The first three groups are stored
    // little-endian, so 75B22630 becomes 30 26 B2 75; the last two keep their text order.
    const int order[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    Guid g{};
    for (int i = 0; i < 16; ++i) {
        g[static_cast<size_t>(i)] = at(order[i]);
    }
    return g;
}

// at() throws std::out_of_range when the buffer is too short; U32 and U64 are built on this and
// behave alike.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); }
uint64_t U64(const std::vector<uint8_t>& b, size_t at) { return U32(b, at) | (static_cast<uint64_t>(U32(b, at + 4)) << 32); }

std::string Narrow(const uint8_t* p, size_t bytes)
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const unsigned c = p[i] | (p[i + 1] << 8);
        if (c == 0) {
            break;
        }
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// The first match wins, and null means none. The pointer leads into headerObjects, so it is valid
// only while this File lives and that vector is unchanged.
const Object* File::FindHeader(const char (&guid)[37]) const
{
    const Guid g = ParseGuid(guid);
    for (const Object& o : headerObjects) {
        if (o.id == g) {
            return &o;
        }
    }
    return nullptr;
}

const Object* File::FindExtension(const char (&guid)[37]) const
{
    const Guid g = ParseGuid(guid);
    for (const Object& o : extensionObjects) {
        if (o.id == g) {
            return &o;
        }
    }
    return nullptr;
}

std::vector<const Object*> File::FindTrailing(const char (&guid)[37]) const
{
    const Guid g = ParseGuid(guid);
    std::vector<const Object*> out;
    for (const Object& o : trailingObjects) {
        if (o.id == g) {
            out.push_back(&o);
        }
    }
    return out;
}

namespace {

// Objects one after another in [pos, end).
bool ReadObjects(const std::vector<uint8_t>& d, size_t pos, size_t end, std::vector<Object>& out)
{
    while (pos + 24 <= end) {
        Object o;
        std::memcpy(o.id.data(), d.data() + pos, 16);
        const uint64_t size = U64(d, pos + 16);
        // The size includes the 24-byte object header; a smaller one, such as 0, would keep the
        // loop from advancing properly. Comparing with end - pos avoids the overflow that pos +
        // size could have.
        if (size < 24 || size > end - pos) {
            return false;
        }
        // Counted from the start of d, which is the extension body rather than the file for nested
        // objects.
        o.offset = pos;
        o.body.assign(d.begin() + static_cast<long>(pos + 24), d.begin() + static_cast<long>(pos + size));
        out.push_back(std::move(o));
        pos += size;
    }
    // One to 23 leftover bytes count as failure, while an empty range succeeds.
    return pos == end;
}

void ReadPacket(const std::vector<uint8_t>& d, size_t start, uint32_t packetSize, uint64_t packetIndex,
                std::map<uint16_t, Partial>& partial, File& f)
{
    Cursor c{d, start, start + packetSize};
    if (!c.Need(1)) {
        f.error = "packet cut short";
        return;
    }
    uint8_t flags = d[c.pos++];
    // With the high bit set, the low four bits give the number of bytes to skip: 0x82 skips two,
    // and the real flags byte follows them.
    if (flags & 0x80) {
        c.pos += flags & 0x0F; // error-correction data
        if (!c.Need(1)) {
            f.error = "packet cut short";
            return;
        }
        flags = d[c.pos++];
    }
    if (!c.Need(1)) {
        f.error = "packet cut short";
        return;
    }
    const uint8_t prop = d[c.pos++];
    // These fields lie back to back without tags, so even unused ones must be read, in this order,
    // to reach the next.
    const uint32_t packetLength = c.Var(flags >> 5);
    c.Var(flags >> 1); // sequence
    const uint32_t padding = c.Var(flags >> 3);
    Packet pk;
    pk.sendMs = c.Var(3);
    c.Var(2); // duration
    const uint32_t length = packetLength != 0 ? packetLength : packetSize;
    if (!c.ok || length > packetSize || padding > length) {
        f.error = "bad packet header";
        return;
    }
    // Payloads stop where the padding begins: with no explicit length, a 3200-byte packet with 200
    // bytes of padding ends them at start + 3000.
    const size_t end = start + length - padding;
    c.end = end;
    int count = 1;
    int lengthType = 0;
    const bool multiple = flags & 1;
    if (multiple) {
        if (!c.Need(1)) {
            f.error = "bad payload flags";
            return;
        }
        // 0x82 means two payloads, each with a two-byte length. Without this byte there is a
        // single payload that fills the rest.
        count = d[c.pos] & 0x3F;
        lengthType = d[c.pos] >> 6;
        ++c.pos;
    }
    for (int i = 0; i < count && c.ok; ++i) {
        if (!c.Need(1)) {
            break;
        }
        const uint8_t sn = d[c.pos++];
        const auto stream = static_cast<uint16_t>(sn & 0x7F);
        const bool key = sn & 0x80;
        // prop packs three width codes: 0x5D gives a one-byte object number, a four-byte offset
        // and a one-byte replicated length.
        c.Var(prop >> 4); // media object number
        const uint32_t offset = c.Var(prop >> 2);
        const uint32_t replicated = c.Var(prop);
        if (replicated == 1) {
            // Compressed payload: several whole small objects, the offset field is the time.
            if (!c.Need(1)) {
                break;
            }
            const uint8_t delta = d[c.pos++];
            const size_t len = multiple ? c.Var(lengthType) : end - c.pos;
            if (!c.Need(len)) {
                break;
            }
            size_t p = c.pos;
            uint32_t time = offset;
            // Each small object is a length byte and its data. With offset 1000 and delta 20 the
            // samples get times 1000, 1020, 1040.
            while (p < c.pos + len) {
                const size_t n = d[p++];
                if (p + n > c.pos + len) {
                    f.error = "bad compressed payload";
                    return;
                }
                Sample s{stream, time, key, packetIndex, std::vector<uint8_t>(d.begin() + static_cast<long>(p),
                                                                               d.begin() + static_cast<long>(p + n))};
                f.samples.push_back(std::move(s));
                p += n;
                time += delta;
            }
            c.pos += len;
            ++pk.payloads;
            continue;
        }
        // The first eight bytes hold object size and presentation time; anything beyond them is
        // skipped.
        if (replicated < 8 || !c.Need(replicated)) {
            f.error = "replicated data too short";
            return;
        }
        const uint32_t objectSize = U32(d, c.pos);
        const uint32_t presMs = U32(d, c.pos + 4);
        c.pos += replicated;
        const size_t len = multiple ? c.Var(lengthType) : end - c.pos;
        if (!c.Need(len)) {
            break;
        }
        // One entry per stream lets objects of different streams interleave. Offset 0 starts
        // afresh and discards an unfinished object.
        Partial& part = partial[stream];
        if (offset == 0) {
            part = Partial{true, objectSize, Sample{stream, presMs, key, packetIndex, {}}};
        }
        // With 600 of 1000 bytes held, only a fragment at offset 600 with at most 400 bytes is
        // accepted. After a drop, the stream's fragments are ignored until the next offset 0,
        // without an error.
        if (part.active && offset == part.sample.data.size() && part.sample.data.size() + len <= part.size) {
            part.sample.data.insert(part.sample.data.end(), d.begin() + static_cast<long>(c.pos),
                                    d.begin() + static_cast<long>(c.pos + len));
            if (part.sample.data.size() == part.size) {
                f.samples.push_back(std::move(part.sample));
                part = Partial{};
            }
        } else {
            part = Partial{}; // a fragment that does not continue the object: drop it
        }
        c.pos += len;
        ++pk.payloads;
    }
    // Every break above follows a failed Need, so all of them end up here.
    if (!c.ok) {
        f.error = "payload runs past the packet";
        return;
    }
    f.packets.push_back(pk);
}

} // namespace

File Read(const std::filesystem::path& path)
{
    File f;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 24 bytes of object header, a four-byte count and two more bytes precede the first nested
    // object. A file that cannot be opened reads as empty and also stops here.
    if (d.size() < 30) {
        f.error = "too short";
        return f;
    }
    f.headerIdPresent = std::memcmp(d.data(), kHeader.data(), 16) == 0;
    f.headerSize = U64(d, 16);
    f.headerObjectCount = U32(d, 24);
    if (f.headerSize < 30 || f.headerSize > d.size() || !ReadObjects(d, 30, f.headerSize, f.headerObjects)) {
        f.error = "bad header";
        return f;
    }
    // Objects of other kinds, or with bodies too short for their fields, are passed over here but
    // remain in headerObjects.
    for (const Object& o : f.headerObjects) {
        const auto& b = o.body;
        if (o.id == kFileProperties && b.size() >= 80) {
            f.fileSizeField = U64(b, 16);
            f.packetCountField = U64(b, 32);
            f.playDuration = U64(b, 40);
            f.sendDuration = U64(b, 48);
            f.prerollMs = U64(b, 56);
            f.flags = U32(b, 64);
            f.minPacketSize = U32(b, 68);
            f.maxPacketSize = U32(b, 72);
            f.maxBitrate = U32(b, 76);
        } else if (o.id == kStreamProperties && b.size() >= 54) {
            Stream s;
            std::memcpy(s.type.data(), b.data(), 16);
            std::memcpy(s.errorCorrection.data(), b.data() + 16, 16);
            const uint32_t tsd = U32(b, 40);
            const uint32_t ec = U32(b, 44);
            s.number = U16(b, 48) & 0x7F;
            // The 64-bit constant keeps the sum of two 32-bit lengths from wrapping.
            if (54ull + tsd + ec > b.size()) {
                f.error = "bad stream properties";
                return f;
            }
            s.typeSpecific.assign(b.begin() + 54, b.begin() + 54 + tsd);
            s.errorCorrectionData.assign(b.begin() + 54 + tsd, b.begin() + 54 + tsd + ec);
            if (s.errorCorrection == kAudioSpread && !s.errorCorrectionData.empty() && s.errorCorrectionData[0] > 1) {
                f.error = "scrambled audio is not handled by this test reader";
                return f;
            }
            f.streams.push_back(std::move(s));
        } else if (o.id == kHeaderExtension && b.size() >= 22) {
            const uint32_t size = U32(b, 18);
            if (22ull + size > b.size() || !ReadObjects(b, 22, 22 + size, f.extensionObjects)) {
                f.error = "bad header extension";
                return f;
            }
        }
    }
    const size_t dataAt = f.headerSize;
    if (d.size() < dataAt + 50 || std::memcmp(d.data() + dataAt, kData.data(), 16) != 0) {
        f.error = "no data object";
        return f;
    }
    f.dataObjectSize = U64(d, dataAt + 16);
    f.dataPacketsField = U64(d, dataAt + 40);
    const uint32_t packetSize = f.minPacketSize;
    // A missing file properties object leaves both sizes 0 and is caught here too; a zero step
    // would never end the packet loop.
    if (packetSize == 0 || packetSize != f.maxPacketSize) {
        f.error = "packets are not of one size";
        return f;
    }
    // If the stated size is below 50 or reaches past the file, everything up to the file's end is
    // taken as packets, and no trailing objects are looked for.
    const size_t dataEnd = f.dataObjectSize >= 50 && dataAt + f.dataObjectSize <= d.size()
                               ? dataAt + f.dataObjectSize
                               : d.size();
    std::map<uint16_t, Partial> partial;
    uint64_t index = 0;
    // A remainder shorter than a packet is ignored, and objects still incomplete after the last
    // packet yield no sample.
    for (size_t p = dataAt + 50; p + packetSize <= dataEnd && f.error.empty(); p += packetSize, ++index) {
        ReadPacket(d, p, packetSize, index, partial, f);
    }
    if (f.error.empty() && dataEnd < d.size() && !ReadObjects(d, dataEnd, d.size(), f.trailingObjects)) {
        f.error = "bad objects after the data";
    }
    return f;
}

} // namespace asftest
