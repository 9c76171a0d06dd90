#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "AsfBuilder.h"
#include "wmf/AsfDemuxer.h"
#include "tests/support/Md5.h"
#include "tests/support/MediaProbe.h"

using namespace asftest;
using namespace clipwerk::wmf;
using namespace clipwerk::wmf::asf;

namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return v;
}

struct COpened {
    HRESULT hr = E_FAIL;
    std::unique_ptr<CAsfDemuxer> demuxer;
    std::vector<uint8_t> file;   // kept alive for the memory source
};

COpened OpenBytes(std::vector<uint8_t> file)
{
    COpened o;
    o.file = std::move(file);
    o.demuxer = std::make_unique<CAsfDemuxer>();
    o.hr = o.demuxer->Open(std::make_unique<CAsfMemorySource>(o.file.data(), o.file.size()));
    return o;
}

std::vector<CAsfSample> ReadAll(CAsfDemuxer& d)
{
    std::vector<CAsfSample> out;
    CAsfSample s;
    while (d.NextSample(s) == S_OK) {
        out.push_back(s);
        if (out.size() > 100000) {
            break;
        }
    }
    return out;
}

// Single payloads in packets of every layout: with and without error correction data, fixed
// and variable sizes, with explicit padding.
TEST(AsfDemuxer, ReadsSinglePayloadPacketsOfEveryLayout)
{
    struct Case {
        const char* name;
        uint32_t packetSize;
        bool errorCorrection;
        uint32_t extraPadding;
    };
    const Case cases[] = {
        {"fixed, error correction", 256, true, 0},
        {"fixed, no error correction", 256, false, 0},
        {"variable", 0, true, 0},
        {"variable with padding", 0, false, 17},
    };
    for (const Case& c : cases) {
        CAsfLayout layout;
        layout.packetSize = c.packetSize;
        layout.prerollMs = 500;
        for (uint8_t i = 0; i < 4; ++i) {
            CPacket p;
            p.errorCorrection = c.errorCorrection;
            p.extraPadding = c.extraPadding;
            p.payloads.push_back(Whole(1, i, 500 + i * 40, Bytes(100 + i, i), i == 0));
            layout.packets.push_back(p);
        }
        COpened o = OpenBytes(BuildAsf(layout));
        ASSERT_EQ(o.hr, S_OK) << c.name;
        const auto samples = ReadAll(*o.demuxer);
        ASSERT_EQ(samples.size(), 4u) << c.name;
        for (uint8_t i = 0; i < 4; ++i) {
            EXPECT_EQ(samples[i].data, Bytes(100 + i, i)) << c.name;
            EXPECT_EQ(samples[i].presentationTime, 500u + i * 40) << c.name;
            EXPECT_EQ(samples[i].keyFrame, i == 0) << c.name;
            EXPECT_FALSE(samples[i].discontinuity) << c.name;
        }
    }
}

TEST(AsfDemuxer, ReadsMultiplePayloadsOfSeveralStreamsInOnePacket)
{
    CAsfLayout layout;
    layout.streams = {{1, false}, {2, true}};
    CPacket p;
    p.payloads = {Whole(1, 0, 0, Bytes(50, 1), true), Whole(2, 0, 0, Bytes(30, 2)), Whole(2, 1, 23, Bytes(31, 3))};
    layout.packets = {p};
    COpened o = OpenBytes(BuildAsf(layout));
    ASSERT_EQ(o.hr, S_OK);
    const auto samples = ReadAll(*o.demuxer);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].stream, 1);
    EXPECT_EQ(samples[0].data, Bytes(50, 1));
    EXPECT_TRUE(samples[0].keyFrame);
    EXPECT_EQ(samples[1].stream, 2);
    EXPECT_EQ(samples[1].data, Bytes(30, 2));
    EXPECT_EQ(samples[2].data, Bytes(31, 3));
    EXPECT_EQ(samples[2].presentationTime, 23u);
}

TEST(AsfDemuxer, JoinsAMediaObjectSplitOverPackets)
{
    const std::vector<uint8_t> frame = Bytes(1000, 9);
    CAsfLayout layout;
    layout.streams = {{1, false}, {2, true}};
    // The frame's parts are interleaved with a whole audio object of the other stream.
    layout.packets.push_back({{Part(1, 5, 80, frame, 0, 400, true)}});
    layout.packets.push_back({{Whole(2, 0, 80, Bytes(20, 4)), Part(1, 5, 80, frame, 400, 400, true)}});
    layout.packets.push_back({{Part(1, 5, 80, frame, 800, 200, true)}});
    layout.packetSize = 512;
    COpened o = OpenBytes(BuildAsf(layout));
    ASSERT_EQ(o.hr, S_OK);
    const auto samples = ReadAll(*o.demuxer);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].stream, 2);
    EXPECT_EQ(samples[1].stream, 1);
    EXPECT_EQ(samples[1].data, frame);
    EXPECT_EQ(samples[1].presentationTime, 80u);
    EXPECT_TRUE(samples[1].keyFrame);
}

TEST(AsfDemuxer, SplitsCompressedPayloadsIntoTimedObjects)
{
    CAsfLayout layout;
    CPayload c;
    c.compressed = true;
    c.time = 1000;
    c.delta = 20;
    c.key = true;
    c.objects = {Bytes(10, 1), Bytes(11, 2), Bytes(12, 3)};
    for (bool multiple : {false, true}) {
        CPacket p;
        p.payloads = {c};
        p.forceMultiple = multiple;
        layout.packets = {p};
        COpened o = OpenBytes(BuildAsf(layout));
        ASSERT_EQ(o.hr, S_OK);
        const auto samples = ReadAll(*o.demuxer);
        ASSERT_EQ(samples.size(), 3u) << multiple;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(samples[i].presentationTime, 1000u + 20 * i);
            EXPECT_EQ(samples[i].data, c.objects[i]);
        }
    }
}

// A lost middle part drops that object only; the next object of the stream is marked.
TEST(AsfDemuxer, DropsAnIncompleteObjectAndMarksTheNextOne)
{
    const std::vector<uint8_t> frame = Bytes(600, 3);
    CAsfLayout layout;
    layout.packets.push_back({{Part(1, 1, 0, frame, 0, 300)}});
    layout.packets.push_back({{Whole(1, 2, 40, Bytes(50, 5))}});   // the frame's second part never came
    layout.packets.push_back({{Whole(1, 3, 80, Bytes(50, 6))}});
    COpened o = OpenBytes(BuildAsf(layout));
    ASSERT_EQ(o.hr, S_OK);
    const auto samples = ReadAll(*o.demuxer);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].data, Bytes(50, 5));
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_FALSE(samples[1].discontinuity);
}

TEST(AsfDemuxer, SkipsABrokenFixedSizePacketAndGoesOn)
{
    CAsfLayout layout;
    layout.packetSize = 256;
    for (uint8_t i = 0; i < 3; ++i) {
        layout.packets.push_back({{Whole(1, i, i * 40u, Bytes(100, i))}});
    }
    std::vector<uint8_t> file = BuildAsf(layout);
    // Second packet: its one payload claims an object of 100 bytes at offset 0x7FFFFFFF.
    const size_t second = file.size() - 2 * 256;
    const size_t offsetField = second + 3 + 2 + 2 + 4 + 2 + 2;   // ec, flags, padding, send time, duration, stream+number
    file[offsetField + 3] = 0x7F;
    COpened o = OpenBytes(file);
    ASSERT_EQ(o.hr, S_OK);
    const auto samples = ReadAll(*o.demuxer);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].data, Bytes(100, 0));
    EXPECT_EQ(samples[1].data, Bytes(100, 2));
}

// Every cut of a small file either fails to open with NS_E_INVALID_DATA or yields a prefix of
// the full file's samples, and always ends.
TEST(AsfDemuxer, TruncatedFilesEndCleanly)
{
    CAsfLayout layout;
    layout.packetSize = 0;   // variable sizes: the hardest to resynchronise
    layout.streams = {{1, false}, {2, true}};
    const std::vector<uint8_t> frame = Bytes(300, 1);
    layout.packets.push_back({{Part(1, 0, 0, frame, 0, 150, true), Whole(2, 0, 0, Bytes(40, 2))}});
    layout.packets.push_back({{Part(1, 0, 0, frame, 150, 150, true)}});
    layout.packets.push_back({{Whole(2, 1, 30, Bytes(40, 3))}});
    const std::vector<uint8_t> full = BuildAsf(layout);
    COpened all = OpenBytes(full);
    ASSERT_EQ(all.hr, S_OK);
    const auto reference = ReadAll(*all.demuxer);
    ASSERT_EQ(reference.size(), 3u);
    int opened = 0;
    for (size_t cut = 0; cut < full.size(); ++cut) {
        COpened o = OpenBytes(std::vector<uint8_t>(full.begin(), full.begin() + cut));
        if (FAILED(o.hr)) {
            EXPECT_EQ(o.hr, NS_E_INVALID_DATA) << cut;
            continue;
        }
        ++opened;
        const auto samples = ReadAll(*o.demuxer);
        ASSERT_LT(samples.size(), reference.size()) << cut;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].data, reference[i].data) << cut;
        }
    }
    EXPECT_GT(opened, 0);
}

TEST(AsfDemuxer, RejectsHeadersThatDoNotHold)
{
    CAsfLayout layout;
    layout.packets.push_back({{Whole(1, 0, 0, Bytes(10, 1))}});
    const std::vector<uint8_t> good = BuildAsf(layout);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"header object id", 0, 0x00},
        {"header size beyond the file", 16 + 5, 0x7F},
        {"file properties size beyond the header", 30 + 16 + 1, 0x7F},
        {"stream number 0", 0, 0},   // patched below
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (std::string(c.name) == "stream number 0") {
            // Stream properties follow the 104-byte file properties object; flags at 72 + 24.
            bad[30 + 104 + 24 + 48] = 0;
        } else {
            bad[c.offset] = c.value;
        }
        COpened o = OpenBytes(bad);
        EXPECT_EQ(o.hr, NS_E_INVALID_DATA) << c.name;
    }
}

TEST(AsfDemuxer, MarksProtectedContent)
{
    CAsfLayout plain;
    plain.packets.push_back({{Whole(1, 0, 0, Bytes(10, 1))}});
    CAsfLayout encryptionObject = plain;
    encryptionObject.headerObjects.push_back(ContentEncryption());
    CAsfLayout encryptedStream = plain;
    encryptedStream.streams = {{1, true, true}};
    for (const auto& [layout, expected] :
         {std::pair{plain, false}, std::pair{encryptionObject, true}, std::pair{encryptedStream, true}}) {
        COpened o = OpenBytes(BuildAsf(layout));
        ASSERT_EQ(o.hr, S_OK);
        EXPECT_EQ(o.demuxer->Header().isProtected, expected);
    }
}

TEST(AsfDemuxer, ReadsTheSimpleIndexAndSeeksWithIt)
{
    CAsfLayout layout;
    layout.simpleIndex = true;
    layout.packetSize = 256;
    for (uint8_t i = 0; i < 3; ++i) {
        layout.packets.push_back({{Whole(1, i, i * 1000u, Bytes(20, i))}});
    }
    COpened o = OpenBytes(BuildAsf(layout));
    ASSERT_EQ(o.hr, S_OK);
    ASSERT_EQ(o.demuxer->Header().simpleIndex.entries.size(), 2u);
    EXPECT_EQ(o.demuxer->Header().simpleIndex.interval, 10000000u);
    o.demuxer->SeekToTime(15000000);
    EXPECT_EQ(ReadAll(*o.demuxer).size(), 3u);   // both entries point at packet 0
    o.demuxer->Rewind();
    EXPECT_EQ(ReadAll(*o.demuxer).size(), 3u);
}

// ffmpeg indexes its files per second of presentation time, preroll included, each entry
// naming the packet where the last key frame before that time starts.
TEST(AsfDemuxer, SeeksToTheIndexedKeyFrameOfARealFile)
{
    auto source = std::make_unique<CAsfFileSource>();
    ASSERT_EQ(source->Open(testsupport::Fixture("wmv/wmv2_wmav2.wmv").wstring()), 0);
    CAsfDemuxer d;
    ASSERT_EQ(d.Open(std::move(source)), S_OK);
    ASSERT_FALSE(d.Header().simpleIndex.entries.empty());
    // Key frames at 46, 1046 and 2046 ms.
    for (const auto& [seconds, key] : {std::pair{0u, 46u}, std::pair{1u, 46u}, std::pair{2u, 1046u}}) {
        d.SeekToTime(uint64_t{seconds} * 10000000);
        CAsfSample s;
        do {
            ASSERT_EQ(d.NextSample(s), S_OK);
        } while (s.stream != 1 || !s.keyFrame);
        EXPECT_EQ(s.presentationTime - d.Header().file.preroll, key) << seconds;
    }
}

TEST(AsfDemuxer, DurationLeavesOutThePreroll)
{
    CAsfLayout layout;
    layout.prerollMs = 3100;
    layout.playDuration = 61000000;
    layout.packets.push_back({{Whole(1, 0, 3100, Bytes(10, 1))}});
    COpened o = OpenBytes(BuildAsf(layout));
    ASSERT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.demuxer->Header().DurationHns(), 30000000u);
    // Shorter than the preroll, or 0 (a file written for streaming): no negative duration,
    // but the end of the last sample (10 bytes of the test stream's sound: 2.5 ms).
    for (uint64_t stated : {uint64_t{1000}, uint64_t{0}}) {
        layout.playDuration = stated;
        COpened shortFile = OpenBytes(BuildAsf(layout));
        ASSERT_EQ(shortFile.hr, S_OK);
        EXPECT_EQ(shortFile.demuxer->Header().DurationHns(), 25000u) << stated;
        CAsfSample s;
        EXPECT_EQ(shortFile.demuxer->NextSample(s), S_OK) << "the measuring read leaves the reading at the start";
    }
}

// Audio spread with a span of 2: the stored object is a chunk matrix written column by column.
TEST(AsfDemuxer, PutsSpreadAudioBackInOrder)
{
    CAsfLayout layout;
    CTestStream audio(1, true);
    audio.spread = {2, 4, 0, 2, 0, 1, 0, 0};   // span 2, packet 4 bytes, chunk 2 bytes, 1 byte of silence
    layout.streams = {audio};
    layout.packets.push_back(OnePayload(Whole(1, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7})));
    layout.packets.push_back(OnePayload(Whole(1, 1, 40, {9, 9, 9})));   // not span × packet bytes: as stored
    COpened o = OpenBytes(BuildAsf(layout));
    ASSERT_EQ(o.hr, S_OK);
    const auto samples = ReadAll(*o.demuxer);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].data, (std::vector<uint8_t>{0, 1, 4, 5, 2, 3, 6, 7}));
    EXPECT_EQ(samples[1].data, (std::vector<uint8_t>{9, 9, 9}));
}

// The hand-built layouts, judged by ffmpeg: the same packets, bytes and times.
TEST(AsfDemuxer, HandBuiltLayoutsReadAsFfmpegReadsThem)
{
    std::vector<std::pair<std::string, CAsfLayout>> layouts;
    {
        CAsfLayout s;
        s.packetSize = 1024;
        s.streams = {{1, false}, {2, true}};
        s.prerollMs = 200;
        const std::vector<uint8_t> frame = Bytes(900, 4);
        s.packets.push_back(OnePayload(Part(1, 0, 200, frame, 0, 450, true)));
        CPacket p;
        p.payloads = {Whole(2, 0, 200, Bytes(40, 1)), Part(1, 0, 200, frame, 450, 450, true), Whole(2, 1, 223, Bytes(41, 2))};
        s.packets.push_back(p);
        layouts.emplace_back("split and multiple", s);
    }
    {
        CAsfLayout s;
        CPayload c;
        c.compressed = true;
        c.time = 0;
        c.delta = 25;
        c.objects = {Bytes(30, 1), Bytes(31, 2), Bytes(32, 3)};
        s.packets = {OnePayload(c)};
        layouts.emplace_back("compressed", s);
    }
    {
        CAsfLayout s;
        s.packetSize = 0;
        for (uint8_t i = 0; i < 3; ++i) {
            CPacket p = OnePayload(Whole(1, i, i * 30u, Bytes(70 + i, i)));
            p.extraPadding = 5 * i;   // (ffmpeg finds packets by their error correction bytes)
            s.packets.push_back(p);
        }
        layouts.emplace_back("variable sizes and padding", s);
    }
    {
        CAsfLayout s;
        CTestStream audio(1, true);
        audio.spread = {2, 4, 0, 2, 0, 1, 0, 0};
        s.streams = {audio};
        s.packets.push_back(OnePayload(Whole(1, 0, 0, Bytes(8, 3))));
        layouts.emplace_back("audio spread", s);
    }
    const std::filesystem::path dir = testsupport::TempDir("asf_demuxer_oracle");
    int index = 0;
    for (const auto& [name, layout] : layouts) {
        const std::filesystem::path path = dir / ("case" + std::to_string(index++) + ".asf");
        const std::vector<uint8_t> file = BuildAsf(layout);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const auto packets = testsupport::Packets(path);
        ASSERT_FALSE(packets.empty()) << name;
        COpened o = OpenBytes(file);
        ASSERT_EQ(o.hr, S_OK) << name;
        const auto samples = ReadAll(*o.demuxer);
        ASSERT_EQ(samples.size(), packets.size()) << name;
        // Per stream: the order across streams is not part of the format.
        std::map<uint16_t, std::vector<std::pair<std::string, long long>>> ours, theirs;
        const auto& streams = o.demuxer->Header().profile.streams;
        for (const auto& p : packets) {
            theirs[streams.at(static_cast<size_t>(p.stream)).number].emplace_back(p.md5, p.pts);
        }
        for (const auto& sample : samples) {
            ours[sample.stream].emplace_back(testsupport::Md5Hex(sample.data.data(), sample.data.size()),
                                             static_cast<long long>(sample.presentationTime) -
                                                 static_cast<long long>(layout.prerollMs));
        }
        EXPECT_EQ(ours, theirs) << name;
    }
}

// The objects a read yields, as (stream, bytes, loss mark) in file order.
struct CObject {
    uint16_t stream;
    std::vector<uint8_t> data;
    bool discontinuity;
    bool operator==(const CObject&) const = default;
};

void PrintTo(const CObject& o, std::ostream* out)
{
    *out << "{stream " << o.stream << ", " << o.data.size() << " bytes "
         << testsupport::Md5Hex(o.data.data(), o.data.size()).substr(0, 8) << (o.discontinuity ? ", lost before" : "")
         << "}";
}

std::vector<CObject> Objects(const std::vector<CAsfSample>& samples)
{
    std::vector<CObject> out;
    for (const CAsfSample& s : samples) {
        out.push_back({s.stream, s.data, s.discontinuity});
    }
    return out;
}

// Fixed-size packets may state their length as the whole packet (padding inside it) or as
// the bytes used (padding after them): both are read whole. A length and padding that do
// not add up reject the packet, and the next sample of every stream says data was lost,
// also on a stream that had no object in progress.
TEST(AsfDemuxer, PacketLengthAndPaddingAsStated)
{
    // Packet i: a video object and a sound object.
    auto packet = [](uint8_t i, CStatedLength stated, int32_t paddingError = 0) {
        CPacket p;
        p.payloads = {Whole(1, i, 40u * i, Bytes(60, i), true), Whole(2, i, 40u * i, Bytes(30, 100 + i))};
        p.statedLength = stated;
        p.paddingFieldError = paddingError;
        return p;
    };
    auto objectsOf = [](uint8_t i, bool lossBefore = false) {
        return std::vector<CObject>{{1, Bytes(60, i), lossBefore}, {2, Bytes(30, 100 + i), lossBefore}};
    };
    auto join = [](std::initializer_list<std::vector<CObject>> parts) {
        std::vector<CObject> all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    CPacket single;   // ten small objects in the file's one packet
    single.statedLength = CStatedLength::kUsedBytes;
    std::vector<CObject> singleObjects;
    for (uint8_t i = 0; i < 10; ++i) {
        single.payloads.push_back(Whole(1, i, 40u * i, Bytes(20 + i, i), i == 0));
        singleObjects.push_back({1, Bytes(20 + i, i), false});
    }
    using L = CStatedLength;
    struct Case {
        const char* name;
        uint32_t packetSize;
        std::vector<CPacket> packets;
        std::vector<CObject> expected;
    };
    const Case cases[] = {
        {"no stated length", 256, {packet(0, L::kNone), packet(1, L::kNone)}, join({objectsOf(0), objectsOf(1)})},
        {"length = packet size, padding inside",
         256,
         {packet(0, L::kPacketSize), packet(1, L::kPacketSize), packet(2, L::kPacketSize)},
         join({objectsOf(0), objectsOf(1), objectsOf(2)})},
        {"length + padding = packet size",
         256,
         {packet(0, L::kUsedBytes), packet(1, L::kUsedBytes), packet(2, L::kUsedBytes)},
         join({objectsOf(0), objectsOf(1), objectsOf(2)})},
        {"length + padding one short",
         256,
         {packet(0, L::kUsedBytes), packet(1, L::kUsedBytes, -1), packet(2, L::kUsedBytes)},
         join({objectsOf(0), objectsOf(2, true)})},
        {"length + padding one over",
         256,
         {packet(0, L::kUsedBytes), packet(1, L::kUsedBytes, 1), packet(2, L::kUsedBytes)},
         join({objectsOf(0), objectsOf(2, true)})},
        {"length = packet size, padding one over",
         256,
         {packet(0, L::kPacketSize), packet(1, L::kPacketSize, 1), packet(2, L::kPacketSize)},
         // (found only at the payload that does not fit: the one before it is whole)
         join({objectsOf(0), {{1, Bytes(60, 1), false}}, objectsOf(2, true)})},
        {"a file in one packet", 1024, {single}, singleObjects},
    };
    for (const Case& c : cases) {
        CAsfLayout layout;
        layout.packetSize = c.packetSize;
        layout.streams = {{1, false}, {2, true}};
        layout.packets = c.packets;
        COpened o = OpenBytes(BuildAsf(layout));
        ASSERT_EQ(o.hr, S_OK) << c.name;
        EXPECT_EQ(Objects(ReadAll(*o.demuxer)), c.expected) << c.name;
    }
}

// A packet of zeros (a file overwritten while it is read) is no packet of any stream.
TEST(AsfDemuxer, AZeroedPacketMarksTheLoss)
{
    CAsfLayout layout;
    layout.packetSize = 256;
    for (uint8_t i = 0; i < 3; ++i) {
        layout.packets.push_back({{Whole(1, i, i * 40u, Bytes(100, i))}});
    }
    std::vector<uint8_t> file = BuildAsf(layout);
    std::fill(file.end() - 2 * 256, file.end() - 256, 0);
    COpened o = OpenBytes(file);
    ASSERT_EQ(o.hr, S_OK);
    EXPECT_EQ(Objects(ReadAll(*o.demuxer)), (std::vector<CObject>{{1, Bytes(100, 0), false}, {1, Bytes(100, 2), true}}));
}

// Memory that stops being readable past a point once the file is open: the file shrank
// under the reader, or the device failed.
class CShrinkingSource final : public CAsfSource {
public:
    CShrinkingSource(const std::vector<uint8_t>& bytes, int64_t* readableEnd) : m_bytes(bytes), m_end(readableEnd) {}
    int64_t Size() const override { return static_cast<int64_t>(m_bytes.size()); }
    bool ReadAt(int64_t pos, void* buffer, size_t size) const override
    {
        if (pos < 0 || pos + static_cast<int64_t>(size) > std::min<int64_t>(*m_end, Size())) {
            return false;
        }
        std::memcpy(buffer, m_bytes.data() + pos, size);
        return true;
    }
    int LastError() const override { return EIO; }

private:
    const std::vector<uint8_t>& m_bytes;
    int64_t* m_end;
};

TEST(AsfDemuxer, DataGoneAfterOpeningIsAReadFailure)
{
    CAsfLayout layout;
    layout.packetSize = 256;
    for (uint8_t i = 0; i < 3; ++i) {
        layout.packets.push_back({{Whole(1, i, i * 40u, Bytes(100, i))}});
    }
    const std::vector<uint8_t> file = BuildAsf(layout);
    int64_t readable = static_cast<int64_t>(file.size());
    CAsfDemuxer d;
    ASSERT_EQ(d.Open(std::make_unique<CShrinkingSource>(file, &readable)), S_OK);
    readable = static_cast<int64_t>(file.size()) - 256;   // the last packet is gone
    CAsfSample s;
    HRESULT hr = S_OK;
    int samples = 0;
    while ((hr = d.NextSample(s)) == S_OK) {
        ++samples;
    }
    EXPECT_EQ(hr, HresultFromErrno(EIO));
    EXPECT_EQ(samples, 0);   // the data is read ahead in one block, which could not be read
    EXPECT_EQ(d.NextSample(s), HresultFromErrno(EIO));   // and stays failed
    // Read again once the bytes are back: the end of the data as usual.
    readable = static_cast<int64_t>(file.size());
    d.Rewind();
    EXPECT_EQ(ReadAll(d).size(), 3u);
    EXPECT_EQ(d.NextSample(s), S_FALSE);
}

// Video samples last until the stream's next sample; the last one for the header's frame
// duration, or without one as long as the step before it. Sound keeps its byte-rate duration.
TEST(AsfDemuxer, VideoSamplesLastUntilTheirStreamsNextSample)
{
    struct Case {
        const char* name;
        uint64_t avgTimePerFrame;   // 0: no extended stream properties
        std::vector<uint32_t> times;
        std::vector<uint64_t> durations;
    };
    const Case cases[] = {
        {"frame duration in the header", 400000, {0, 40, 80, 200}, {400000, 400000, 1200000, 400000}},
        {"no frame duration", 0, {0, 40, 80, 200}, {400000, 400000, 1200000, 1200000}},
        {"a time that goes back", 333333, {0, 40, 30, 70}, {400000, 333333, 400000, 333333}},
        {"one sample", 0, {500}, {0}},
    };
    for (const Case& c : cases) {
        CAsfLayout layout;
        layout.packetSize = 512;
        layout.streams = {{1, false}, {2, true}};
        if (c.avgTimePerFrame != 0) {
            layout.extensionObjects.push_back(ExtendedStreamProperties(1, 100000, 0, c.avgTimePerFrame, L""));
        }
        for (size_t i = 0; i < c.times.size(); ++i) {
            // Sound objects between the frames: the look-ahead passes them and keeps their order.
            layout.packets.push_back(
                {{Whole(1, static_cast<uint8_t>(i), c.times[i], Bytes(50, static_cast<uint8_t>(i)), i == 0),
                  Whole(2, static_cast<uint8_t>(i), c.times[i], Bytes(40, 9))}});
        }
        COpened o = OpenBytes(BuildAsf(layout));
        ASSERT_EQ(o.hr, S_OK) << c.name;
        std::vector<uint64_t> video;
        std::vector<uint16_t> order;
        for (const CAsfSample& s : ReadAll(*o.demuxer)) {
            order.push_back(s.stream);
            if (s.stream == 1) {
                video.push_back(s.duration);
            } else {
                EXPECT_EQ(s.duration, 40u * 10000000 / 4000) << c.name;
            }
        }
        EXPECT_EQ(video, c.durations) << c.name;
        std::vector<uint16_t> fileOrder;
        for (size_t i = 0; i < c.times.size(); ++i) {
            fileOrder.insert(fileOrder.end(), {1, 2});
        }
        EXPECT_EQ(order, fileOrder) << c.name;
    }
}

// GStreamer's files (tests/data/make-asf-gst-fixtures.sh): every buffer its muxer was given
// comes back whole and in order, nothing is marked lost, and the frames of 25 frames a
// second each last 40 ms, the last one too.
TEST(AsfDemuxer, ReadsEveryBufferOfGStreamerFiles)
{
    for (const char* name : {"wmv/gst_video.wmv", "wmv/gst_av.wmv", "wmv/gst_audio.wma", "wmv/gst_one_packet.wmv"}) {
        const std::filesystem::path path = testsupport::Fixture(name);
        std::map<std::string, std::vector<std::pair<size_t, std::string>>> theirs, ours;
        std::ifstream list(path.string() + ".buffers");
        std::string kind, md5;
        size_t bytes = 0;
        while (list >> kind >> bytes >> md5) {
            theirs[kind].emplace_back(bytes, md5);
        }
        ASSERT_FALSE(theirs.empty()) << name;
        auto source = std::make_unique<CAsfFileSource>();
        ASSERT_EQ(source->Open(path.wstring()), 0) << name;
        CAsfDemuxer d;
        ASSERT_EQ(d.Open(std::move(source)), S_OK) << name;
        for (const CAsfSample& s : ReadAll(d)) {
            const CWMStreamData* stream = d.Header().profile.FindStream(s.stream);
            ASSERT_NE(stream, nullptr) << name;
            const bool video = stream->majorType == WMMEDIATYPE_Video;
            ours[video ? "video" : "audio"].emplace_back(s.data.size(), testsupport::Md5Hex(s.data.data(), s.data.size()));
            EXPECT_FALSE(s.discontinuity) << name;
            if (video) {
                EXPECT_EQ(s.duration, 400000u) << name;
            }
        }
        EXPECT_EQ(ours, theirs) << name;
    }
}

// Time fields no file can hold (a damaged header) are cut to what the 32-bit millisecond
// times of the packets can reach, so that nothing computed from them overflows; an index
// naming packets beyond the data is not followed.
TEST(AsfDemuxer, TimeFieldsBeyondAnyFileAreCut)
{
    struct Case {
        const char* name;
        uint64_t playDuration;
        uint64_t prerollMs;
        uint64_t avgTimePerFrame;
        uint64_t indexInterval;
        uint64_t duration;        // expected DurationHns
        uint64_t frameDuration;   // expected of the video stream
    };
    const Case cases[] = {
        {"all at their largest", UINT64_MAX, UINT64_MAX, UINT64_MAX, 1, kMaxTimeHns, 0},
        {"huge duration", UINT64_MAX, 100, 400000, UINT64_MAX, kMaxTimeHns, 400000},
        {"huge frame duration", 20000000, 0, kMaxTimeHns + 1, 10000000, 20000000, 0},
        {"largest that fits", kMaxTimeHns, 0, kMaxTimeHns, 10000000, kMaxTimeHns, kMaxTimeHns},
    };
    for (const Case& c : cases) {
        CAsfLayout layout;
        layout.playDuration = c.playDuration;
        layout.prerollMs = c.prerollMs;
        layout.streams = {{1, false}};
        layout.extensionObjects.push_back(ExtendedStreamProperties(1, 100000, 0, c.avgTimePerFrame, L""));
        layout.packets.push_back(OnePayload(Whole(1, 0, 0xFFFFFFF0u, Bytes(30, 1), true)));
        layout.packets.push_back(OnePayload(Whole(1, 1, 0xFFFFFFFFu, Bytes(30, 2))));
        std::vector<uint8_t> file = BuildAsf(layout);
        CBytes index;
        index.Id(GUID_NULL).U64(c.indexInterval).U32(1).U32(2).U32(0xFFFFFFFFu).U16(1).U32(1).U16(1);
        const std::vector<uint8_t> object = Object(kSimpleIndexObject, index.bytes);
        file.insert(file.end(), object.begin(), object.end());
        COpened o = OpenBytes(file);
        ASSERT_EQ(o.hr, S_OK) << c.name;
        const CAsfHeader& h = o.demuxer->Header();
        EXPECT_EQ(h.DurationHns(), c.duration) << c.name;
        EXPECT_LE(h.PrerollHns(), kMaxTimeHns) << c.name;
        EXPECT_EQ(h.profile.streams.at(0).avgTimePerFrame, c.frameDuration) << c.name;
        const auto samples = ReadAll(*o.demuxer);
        ASSERT_EQ(samples.size(), 2u) << c.name;
        EXPECT_LE(samples[1].duration, kMaxTimeHns) << c.name;
        for (uint64_t time : {uint64_t{0}, uint64_t{10000000}, kMaxTimeHns, UINT64_MAX}) {
            o.demuxer->SeekToTime(time);
            EXPECT_LE(ReadAll(*o.demuxer).size(), 2u) << c.name;
            o.demuxer->StartNear(time);
            EXPECT_LE(ReadAll(*o.demuxer).size(), 2u) << c.name;
        }
    }
}

// The samples from a start near a time are, from that time on, those of a read from the
// first packet: same order, bytes, times, durations and marks. Sound is sent ahead of its
// video and frames are split over packets, so the start has to reach back.
TEST(AsfDemuxer, StartNearATimeDeliversWhatAFullReadDeliversFromThere)
{
    // videoLeadMs: how much earlier than its presentation a frame is sent. Beyond the
    // 100 ms window it breaks the rule a late start relies on, which the start has to notice.
    for (uint32_t videoLeadMs : {0u, 2000u}) {
        CAsfLayout layout;
        layout.packetSize = 300;
        layout.prerollMs = 100;
        layout.streams = {{1, false}, {2, true}};
        layout.extensionObjects.push_back(ExtendedStreamProperties(1, 100000, 100, 400000, L""));
        layout.extensionObjects.push_back(ExtendedStreamProperties(2, 32000, 100, 0, L""));
        // 200 frames of 40 ms, each 500 bytes over two or three packets; the sound object for
        // a frame's time goes out 60 ms before the frame. Packets in send order.
        std::vector<CPacket> packets;
        for (uint32_t i = 0; i < 200; ++i) {
            const uint32_t ms = 100 + 40 * i;
            CPacket a = OnePayload(Whole(2, static_cast<uint8_t>(i), ms + 60, Bytes(40, static_cast<uint8_t>(i + 1))));
            a.sendTime = ms - 100;
            packets.push_back(a);
            const std::vector<uint8_t> frame = Bytes(500, static_cast<uint8_t>(i));
            for (size_t from = 0; from < frame.size(); from += 240) {
                CPacket v = OnePayload(Part(1, static_cast<uint8_t>(i), ms, frame, from,
                                            std::min<size_t>(240, frame.size() - from), i % 10 == 0));
                v.sendTime = ms - 100 > videoLeadMs ? ms - 100 - videoLeadMs : 0;
                packets.push_back(v);
            }
        }
        std::stable_sort(packets.begin(), packets.end(),
                         [](const CPacket& a, const CPacket& b) { return a.sendTime < b.sendTime; });
        layout.packets = packets;
        COpened o = OpenBytes(BuildAsf(layout));
        ASSERT_EQ(o.hr, S_OK);
        const auto full = ReadAll(*o.demuxer);
        ASSERT_EQ(full.size(), 400u);
        auto from = [&](const std::vector<CAsfSample>& samples, uint64_t time) {
            std::vector<std::tuple<uint16_t, uint32_t, uint64_t, bool, bool, std::vector<uint8_t>>> out;
            for (const CAsfSample& s : samples) {
                if (uint64_t{s.presentationTime - 100u} * 10000 >= time) {
                    out.emplace_back(s.stream, s.presentationTime, s.duration, s.keyFrame, s.discontinuity, s.data);
                }
            }
            return out;
        };
        for (uint64_t ms : {0u, 1u, 150u, 1000u, 4020u, 7900u, 7960u, 9000u}) {
            const uint64_t time = ms * 10000;
            o.demuxer->StartNear(time);
            const auto near = ReadAll(*o.demuxer);
            EXPECT_EQ(from(near, time), from(full, time)) << videoLeadMs << " " << ms;
            for (const CAsfSample& s : near) {
                EXPECT_FALSE(s.discontinuity) << videoLeadMs << " " << ms;   // a cut object is no loss
            }
            if (ms >= 1000 && videoLeadMs == 0) {
                EXPECT_LT(near.size(), full.size() - (ms - 1000) / 40) << ms;   // it did start late
            }
        }
    }
}

// The same on files of other writers, with their own indexes and send times. GStreamer's
// file with sound sends its video (stored at 1000 hours) beside sound at 0 s, far earlier
// than any buffer window: a start near its video times has to see that.
TEST(AsfDemuxer, StartNearATimeMatchesAFullReadOnRealFiles)
{
    std::vector<uint64_t> times;
    for (uint64_t ms = 0; ms <= 5000; ms += 250) {
        times.push_back(ms);
    }
    for (uint64_t ms : {3600000000ull, 3600000500ull, 3600001000ull, 3600001900ull}) {
        times.push_back(ms);
    }
    for (const char* name : {"wmv/wmv2_wmav2.wmv", "wmv/gst_av.wmv", "wmv/wmav2_only.wma"}) {
        auto open = [&](CAsfDemuxer& d) {
            auto source = std::make_unique<CAsfFileSource>();
            ASSERT_EQ(source->Open(testsupport::Fixture(name).wstring()), 0);
            ASSERT_EQ(d.Open(std::move(source)), S_OK);
        };
        CAsfDemuxer d;
        open(d);
        const auto full = ReadAll(d);
        const uint64_t preroll = d.Header().file.preroll;
        auto from = [&](const std::vector<CAsfSample>& samples, uint64_t time) {
            std::vector<std::tuple<uint16_t, uint32_t, uint64_t, bool, std::string>> out;
            for (const CAsfSample& s : samples) {
                if (s.presentationTime >= preroll && (s.presentationTime - preroll) * 10000 >= time) {
                    out.emplace_back(s.stream, s.presentationTime, s.duration, s.discontinuity,
                                     testsupport::Md5Hex(s.data.data(), s.data.size()));
                }
            }
            return out;
        };
        for (uint64_t ms : times) {
            d.StartNear(ms * 10000);
            EXPECT_EQ(from(ReadAll(d), ms * 10000), from(full, ms * 10000)) << name << " " << ms;
        }
    }
}

} // namespace
